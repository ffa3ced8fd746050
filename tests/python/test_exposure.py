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


def test_an_empty_window_has_no_average():
    with exposure.Assessment(exposure.Quantity.E, 41.25, 360) as a:
        first = a.average(0)
        assert first.coverage == 0 and math.isnan(first.value) and math.isnan(first.percent)


def test_spatial_average():
    assert exposure.spatial_average("V/m", [10, 20, 30, 40]) == pytest.approx(math.sqrt(750))
    assert exposure.spatial_average(exposure.Quantity.S, [1, 2, 6]) == pytest.approx(3)
    with pytest.raises(exposure.ExposureError):
        exposure.spatial_average("V/m", [])
