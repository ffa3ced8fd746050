"""zelprobe.exposure: the library's exposure exports from Python (the figures
come from the library; these tests check the wrapper hands them over in the
right units and raises the library's reasons)."""

import math

import pytest

import support  # noqa: F401  (puts the package on the path)
from zelprobe import exposure


def test_every_standard_is_listed_with_its_title():
    ids = [i for i, _ in exposure.standards()]
    assert ids == ["icnirp-1998-public", "icnirp-1998-occupational", "icnirp-2020-public",
                   "icnirp-2020-occupational", "icnirp-2020-local-public", "icnirp-2020-local-occupational",
                   "fcc-public", "fcc-occupational"]
    assert dict(exposure.standards())["fcc-public"] == "47 CFR 1.1310, general population/uncontrolled"


LEVELS = [
    # standard, quantity or units, frequency, level, units, minutes, plane wave
    ("icnirp-2020-public", "V/m", "900MHz", 41.25, "V/m", 30, False),
    ("icnirp-2020-public", exposure.Quantity.S, 900e6, 4.5, "W/m2", 30, False),
    ("icnirp-1998-occupational", "A/m", "1.8 GHz", 0.008 * math.sqrt(1800), "A/m", 6, False),
    ("fcc-public", "mW/cm2", "2.45GHz", 10.0, "W/m2", 30, False),
    ("fcc-public", "V/m", "900MHz", math.sqrt(6.0 * 120 * math.pi), "V/m", 30, True),
]


@pytest.mark.parametrize("standard, quantity, frequency, level, units, minutes, plane", LEVELS)
def test_reference_levels_come_from_the_library(standard, quantity, frequency, level, units, minutes, plane):
    found = exposure.reference_level(standard, quantity, frequency)
    assert found.value == pytest.approx(level, rel=1e-9)
    assert found.units == units
    assert found.averaging_seconds == pytest.approx(minutes * 60)
    assert found.plane_wave is plane
    assert found.source.startswith(("ICNIRP", "47 CFR"))


@pytest.mark.parametrize("call, says", [
    (lambda: exposure.reference_level("icnirp-2021", "V/m", "900MHz"), 'no exposure standard "icnirp-2021"'),
    (lambda: exposure.reference_level("icnirp-2020-public", "V/m", "50kHz"), "lies outside the bands"),
    (lambda: exposure.reference_level("icnirp-2020-public", "mA", "900MHz"), 'the units "mA"'),
    (lambda: exposure.parse_frequency("quick"), '"quick" is not a frequency'),
    (lambda: exposure.Assessment.for_standard("fcc-public", "%", "900MHz"), 'the units "%"'),
])
def test_refusals_carry_the_library_reason(call, says):
    with pytest.raises(exposure.ExposureError) as raised:
        call()
    assert says in str(raised.value)


def test_an_assessment_of_a_step_in_probe_units():
    # 1 mW/cm2 for three minutes, then 4 mW/cm2 for three: a mean of 2.5 mW/cm2 = 25 W/m2.
    with exposure.Assessment.for_standard("fcc-occupational", "mW/cm2", "2.45GHz") as a:
        assert a.window_seconds == 360 and a.reference == pytest.approx(50.0)
        for s in range(0, 180):
            a.add(s, 1.0)
        for s in range(180, 361):
            a.add(s, 4.0)
        now = a.average(360)
        assert now.value == pytest.approx(2.5)
        assert now.coverage == pytest.approx(1.0) and not now.partial
        assert now.percent == pytest.approx(50.0)
        assert now.ratio == pytest.approx(0.5)
        assert a.percent(5.0) == (pytest.approx(100.0), pytest.approx(1.0))  # 5 mW/cm2 = 50 W/m2
        a.add(361, float("nan"))
        assert a.maximum().instant == pytest.approx(4.0)
        assert a.totals() == (362, 1, 0.0, 361.0)
        with pytest.raises(exposure.ExposureError):
            a.add(10, 1.0)
    with pytest.raises(exposure.ExposureError, match="closed"):
        a.average(400)


# Readings at 60 s between 20 V/m at 0 s and at 120 s, in a 120 s window: the
# average over the window and its coverage. 60 V/m held for the second minute
# gives sqrt((400 + 3600) / 2) = 44.72 V/m; a value that is no field leaves a
# gap there, and the average is the first minute's 20 V/m.
AT_ONE_TIME = [
    pytest.param([(10.0, True), (60.0, True)], math.sqrt(2000), 1.0, id="the higher of two holds"),
    pytest.param([(60.0, True), (10.0, True)], math.sqrt(2000), 1.0, id="whatever their order"),
    pytest.param([(60.0, True), (0.0, False)], math.sqrt(2000), 1.0, id="a failed one never hides it"),
    pytest.param([(-60.0, True)], 20.0, 0.5, id="a negative value is a gap"),
    pytest.param([(1e200, True)], 20.0, 0.5, id="a value whose square no sum holds is a gap"),
    pytest.param([(float("inf"), True)], 20.0, 0.5, id="an infinite value is a gap"),
]


@pytest.mark.parametrize("readings, value, coverage", AT_ONE_TIME)
def test_what_holds_after_readings_at_one_time(readings, value, coverage):
    with exposure.Assessment(exposure.Quantity.E, 41.25, 120) as a:
        a.add(0, 20.0)
        for reading, valid in readings:
            a.add(60, reading, valid)
        a.add(120, 20.0)
        now = a.average(120)
        assert now.value == pytest.approx(value) and now.coverage == pytest.approx(coverage)
        assert a.totals().covered == pytest.approx(120 * coverage)


def test_an_empty_window_has_no_average():
    with exposure.Assessment(exposure.Quantity.E, 41.25, 360) as a:
        first = a.average(0)
        assert first.coverage == 0 and math.isnan(first.value) and math.isnan(first.percent)


def test_spatial_average():
    assert exposure.spatial_average("V/m", [10, 20, 30, 40]) == pytest.approx(math.sqrt(750))
    assert exposure.spatial_average(exposure.Quantity.S, [1, 2, 6]) == pytest.approx(3)
    with pytest.raises(exposure.ExposureError):
        exposure.spatial_average("V/m", [])


RANGES = [
    # standard, units, range, level, where reached, averaging minutes (worked out by hand from the bands)
    # 1.375 * sqrt(400) = 27.5 V/m just above 400 MHz, below the 27.7 of >30-400 MHz.
    ("icnirp-2020-public", "V/m", "80MHz-6GHz", 27.5, 400e6, 30),
    # 0.073 A/m from 30 to 400 MHz; 0.0037 * sqrt(400) = 0.074 above.
    ("icnirp-2020-public", "A/m", "80 MHz - 6 GHz", 0.073, 80e6, 30),
    # 41.25 V/m at 900 MHz; ICNIRP 1998 averages over 68 / 30^1.05 = 1.913 min at 30 GHz.
    ("icnirp-1998-public", "V/m", (900e6, 30e9), 41.25, 900e6, 68 / 30 ** 1.05),
    # One frequency is a range of one.
    ("icnirp-2020-public", "V/m", "900MHz", 41.25, 900e6, 30),
]


@pytest.mark.parametrize("standard, units, frequency, level, at, minutes", RANGES)
def test_a_range_takes_its_lowest_level_and_says_where(standard, units, frequency, level, at, minutes):
    found = exposure.reference_level(standard, units, frequency)
    assert found.value == pytest.approx(level, rel=1e-9)
    assert found.at_hertz == pytest.approx(at, rel=1e-12)
    assert found.averaging_seconds == pytest.approx(minutes * 60, rel=1e-9)
    if isinstance(frequency, str) and "-" in frequency:
        assert "lowest over" in found.source
    with exposure.Assessment.for_standard(standard, units, frequency) as a:
        assert a.reference == pytest.approx(level, rel=1e-9)


def test_a_range_leaving_the_bands_is_refused_naming_them():
    with pytest.raises(exposure.ExposureError) as raised:
        exposure.reference_level("icnirp-2020-public", "V/m", "50kHz-6GHz")
    assert "leaves the bands of icnirp-2020-public (100 kHz to 300 GHz)" in str(raised.value)
    with pytest.raises(exposure.ExposureError) as raised:
        exposure.parse_frequency_range("6GHz-80MHz")
    assert "starts above its end" in str(raised.value)


DECISIONS = [
    # units, value, limit, uncertainty, rule, statement, lower, upper (by hand: 2 dB is 10^0.1 = 1.258925 on a
    # field strength and 10^0.2 = 1.584893 on a power density)
    ("V/m", 85.0, 100.0, "2dB", None, "conditionally within", 85 / 1.258925, 85 * 1.258925),
    ("V/m", 85.0, 100.0, "2dB", "guard-band", "exceeds", 85 / 1.258925, 85 * 1.258925),
    ("V/m", 85.0, 100.0, "2dB", "simple", "within", 85 / 1.258925, 85 * 1.258925),
    ("V/m", 110.0, 100.0, 2.0, None, "conditionally exceeds", 110 / 1.258925, 110 * 1.258925),
    ("W/m2", 70.0, 100.0, "2 dB", None, "conditionally within", 70 / 1.584893, 70 * 1.584893),
    ("V/m", 70.0, 100.0, "2dB", None, "within", 70 / 1.258925, 70 * 1.258925),
    ("V/m", 130.0, 100.0, "2dB", None, "exceeds", 130 / 1.258925, 130 * 1.258925),
    # 25 % is 20 log10(1.25) = 1.9382 dB: the bounds are 85 / 1.25 and 85 * 1.25.
    ("V/m", 85.0, 100.0, "25%", None, "conditionally within", 68.0, 106.25),
    ("V/m", 85.0, 100.0, None, None, "within", 85.0, 85.0),
]


@pytest.mark.parametrize("units, value, limit, uncertainty, rule, words, lower, upper", DECISIONS)
def test_decisions_come_from_the_library(units, value, limit, uncertainty, rule, words, lower, upper):
    d = exposure.decide(units, value, limit, uncertainty=uncertainty, rule=rule)
    assert d.words == words
    assert d.lower == pytest.approx(lower, rel=1e-6)
    assert d.upper == pytest.approx(upper, rel=1e-6)
    assert d.rule == (exposure._rule(rule) if rule else
                      exposure.Rule.SIMPLE if uncertainty is None else exposure.Rule.NON_BINARY)


def test_nothing_measured_is_not_decided_and_ratios_widen_as_powers():
    d = exposure.decide("V/m", math.nan, 100.0, uncertainty="2dB")
    assert d.statement is exposure.Statement.NOT_DECIDED
    assert d.guidance == "no statement"
    assert math.isnan(d.lower) and math.isnan(d.upper)
    # 0.6 * 10^0.3 = 1.197 passes a ratio of 1 though 0.6 * 10^0.15 = 0.85 would not.
    d = exposure.decide("V/m", 0.6, 1.0, uncertainty="3dB", ratio=True)
    assert d.statement is exposure.Statement.CONDITIONALLY_WITHIN
    assert d.guidance == "conditional pass"
    assert [i for i, _ in exposure.rules()] == ["simple", "guard-band", "non-binary"]
    with pytest.raises(exposure.ExposureError):
        exposure.parse_uncertainty("2")
    with pytest.raises(exposure.ExposureError):
        exposure.decide("V/m", 1.0, 1.0, rule="strict")
