"""Exposure assessment through the library's ZELX_Exposure functions: the
guidelines' reference levels, and time-averaged fields as a percentage of
them, computed by the library exactly as `zelprobe exposure` computes them.

    from zelprobe import exposure
    level = exposure.reference_level("icnirp-2020-public", "V/m", "900MHz")
    print(level.value, level.units, level.source)            # 41.25 V/m ICNIRP 2020, Table 5; ...
    with exposure.Assessment.for_standard("icnirp-2020-public", "V/m", "900MHz") as a:
        for seconds, volts_per_metre in readings:
            a.add(seconds, volts_per_metre)
        print(a.average(seconds).percent, a.maximum().average)

Values are in the units the assessment was made for (for_standard) or in SI
units (V/m, A/m, W/m2); times in seconds on any fixed scale; frequencies in
hertz or as text with a suffix ("2.45GHz"), or for a broadband probe a range
("80MHz-6GHz", or a (low, high) pair of hertz) whose strictest level applies.
A statement of compliance with the measurement uncertainty comes from the
library as well:

    d = exposure.decide("V/m", 85.0, 100.0, uncertainty="2dB")
    print(d.words, d.lower, d.upper)                          # conditionally within 67.5 107.0

docs/exposure.md explains the standards, the averaging and the decision rules.
"""

import ctypes
import enum
import math
from typing import Iterable, List, NamedTuple, Optional, Tuple, Union

__all__ = ["Quantity", "ExposureError", "Level", "Average", "Maximum", "Totals", "Assessment", "standards",
           "parse_frequency", "parse_frequency_range", "quantity_of_units", "reference_level", "explain",
           "spatial_average", "Rule", "Statement", "Decision", "rules", "parse_uncertainty", "decide"]


class Quantity(enum.IntEnum):
    """The quantities reference levels are given for, numbered as the library numbers them."""

    E = 1  # electric field strength, V/m
    H = 2  # magnetic field strength, A/m
    S = 3  # power density, W/m2

    @property
    def units(self) -> str:
        return ("V/m", "A/m", "W/m2")[self - 1]


class ExposureError(ValueError):
    """A refused standard, units, frequency or reading; the text is the library's reason."""


class Level(NamedTuple):
    value: float  # in units
    units: str  # the SI units of the quantity
    quantity: Quantity
    averaging_seconds: float
    plane_wave: bool  # derived from another quantity of the standard's band
    source: str  # the publication's table and band (and, for a range, where its lowest level is)
    at_hertz: float = math.nan  # the frequency of the level: for a range, the lowest where it is reached


class Rule(enum.IntEnum):
    """The decision rules, numbered as the library numbers them; the guard band is as wide as the uncertainty."""

    SIMPLE = 0  # within when the value is at or below the limit
    GUARD_BAND = 1  # within only when the upper bound is at or below it
    NON_BINARY = 2  # within, exceeds, or conditionally either


class Statement(enum.IntEnum):
    """The statements of a decision, numbered as the library numbers them."""

    WITHIN = 0
    EXCEEDS = 1
    CONDITIONALLY_WITHIN = 2
    CONDITIONALLY_EXCEEDS = 3
    NOT_DECIDED = 4  # nothing was measured


class Decision(NamedTuple):
    statement: Statement
    words: str  # "conditionally within"
    guidance: str  # ILAC-G8's term: "conditional pass"
    lower: float  # the value's bounds (NaN when not decided)
    upper: float
    rule: Rule
    decibels: float  # the expanded uncertainty the bounds used


class Average(NamedTuple):
    value: float  # NaN when nothing covers the window
    coverage: float  # share 0..1 of the window covered by valid readings
    percent: float
    ratio: float

    @property
    def partial(self) -> bool:
        return self.coverage < 1.0


class Maximum(NamedTuple):
    instant: float
    instant_at: float
    average: float
    average_at: float  # the end of the window with the highest average
    average_coverage: float  # 1 for a fully covered window


class Totals(NamedTuple):
    readings: int
    gaps: int
    time_above: float  # seconds a reading above the reference level held
    covered: float  # seconds valid readings held


def _lib() -> ctypes.CDLL:
    from . import _get
    return _get()


def _text(value: Optional[Union[str, bytes]]) -> Optional[bytes]:
    if value is None or isinstance(value, bytes):
        return value
    return value.encode("cp1252", errors="replace")


def explain(standard: Optional[str] = None, units: Optional[str] = None,
            frequency: Optional[Union[str, float]] = None) -> str:
    """Why the library refuses this combination, or "" when it is fine."""
    if isinstance(frequency, (int, float)):
        frequency = repr(float(frequency))
    buffer = ctypes.create_string_buffer(512)
    _lib().ZELX_ExposureExplain(_text(standard), _text(units), _text(frequency), buffer, len(buffer))
    return buffer.value.decode("cp1252", errors="replace")


def _refuse(fallback: str, **given: Optional[str]) -> ExposureError:
    return ExposureError(explain(**given) or fallback)


def standards() -> List[Tuple[str, str]]:
    """Every standard the library knows: (id, title), in the library's order."""
    out: List[Tuple[str, str]] = []
    ident, title = ctypes.create_string_buffer(64), ctypes.create_string_buffer(256)
    while _lib().ZELX_ExposureStandard(len(out), ident, len(ident), title, len(title)) == 0:
        out.append((ident.value.decode("ascii"), title.value.decode("cp1252")))
    return out


def parse_frequency(frequency: Union[str, float]) -> float:
    """Hertz from a number of hertz or a text such as "900MHz" or "2.45 GHz"."""
    if isinstance(frequency, (int, float)) and not isinstance(frequency, bool):
        if not math.isfinite(frequency) or frequency <= 0:
            raise ExposureError("the frequency %r is not above zero" % (frequency,))
        return float(frequency)
    hertz = ctypes.c_double(0)
    if _lib().ZELX_ExposureParseFrequency(_text(str(frequency)), ctypes.byref(hertz)) != 0:
        raise _refuse("%r is not a frequency" % (frequency,), frequency=str(frequency))
    return hertz.value


FrequencyRange = Union[str, float, Tuple[float, float]]


def parse_frequency_range(frequency: FrequencyRange) -> Tuple[float, float]:
    """(low, high) in hertz from "80MHz-6GHz", "400-2000MHz", one frequency
    (low == high) or a (low, high) pair of hertz."""
    if isinstance(frequency, tuple):
        first, last = (parse_frequency(f) for f in frequency)
        if first > last:
            raise ExposureError("the frequency range starts above its end (%g Hz > %g Hz)" % (first, last))
        return first, last
    if isinstance(frequency, (int, float)):
        hertz = parse_frequency(frequency)
        return hertz, hertz
    low, high = ctypes.c_double(0), ctypes.c_double(0)
    if _lib().ZELX_ExposureParseFrequencyRange(_text(frequency), ctypes.byref(low), ctypes.byref(high)) != 0:
        raise _refuse("%r is not a frequency range" % (frequency,), frequency=str(frequency))
    return low.value, high.value


def quantity_of_units(units: str) -> Tuple[Quantity, float]:
    """The quantity a probe's units text measures and its factor to SI units."""
    quantity, to_si = ctypes.c_int(0), ctypes.c_double(0)
    if _lib().ZELX_ExposureUnits(_text(units), ctypes.byref(quantity), ctypes.byref(to_si)) != 0:
        raise _refuse("the units %r are not a field strength or a power density" % (units,), units=units)
    return Quantity(quantity.value), to_si.value


def _quantity(quantity_or_units: Union[Quantity, int, str]) -> Quantity:
    if isinstance(quantity_or_units, str):
        return quantity_of_units(quantity_or_units)[0]
    return Quantity(int(quantity_or_units))


def reference_level(standard: str, quantity: Union[Quantity, int, str], frequency: FrequencyRange) -> Level:
    """The reference level of standard for a quantity (or a units text) at a
    frequency; over a range ("80MHz-6GHz"), the lowest level of the range with
    its shortest averaging time, at_hertz naming where it is reached."""
    q = _quantity(quantity)
    low, high = parse_frequency_range(frequency)
    level, seconds, plane, at = ctypes.c_double(0), ctypes.c_double(0), ctypes.c_int(0), ctypes.c_double(0)
    if _lib().ZELX_ExposureReferenceLevelOver(_text(standard), int(q), low, high, ctypes.byref(level),
                                              ctypes.byref(seconds), ctypes.byref(plane), ctypes.byref(at)) != 0:
        text = "%r" % low if low == high else "%r-%r" % (low, high)
        raise _refuse("%s gives no level for %s at %s Hz" % (standard, q.name, text), standard=standard,
                      units=q.units, frequency=text)
    source = ctypes.create_string_buffer(512)
    _lib().ZELX_ExposureSourceOver(_text(standard), int(q), low, high, source, len(source))
    return Level(level.value, q.units, q, seconds.value, bool(plane.value), source.value.decode("cp1252"), at.value)


def rules() -> List[Tuple[str, str]]:
    """The decision rules: (id, title as ILAC-G8 names it), in the library's order."""
    out: List[Tuple[str, str]] = []
    ident, title = ctypes.create_string_buffer(32), ctypes.create_string_buffer(128)
    while _lib().ZELX_ExposureRule(len(out), ident, len(ident), title, len(title)) == 0:
        out.append((ident.value.decode("ascii"), title.value.decode("ascii")))
    return out


def parse_uncertainty(uncertainty: Union[str, float]) -> float:
    """The expanded uncertainty (k = 2) in dB from "2dB" or "25%" (20 log10(1 +
    U/100) dB), or a number already in dB."""
    if isinstance(uncertainty, (int, float)) and not isinstance(uncertainty, bool):
        if not math.isfinite(uncertainty) or uncertainty < 0:
            raise ExposureError("the uncertainty %r dB is not 0 or more" % (uncertainty,))
        return float(uncertainty)
    decibels = ctypes.c_double(0)
    if _lib().ZELX_ExposureParseUncertainty(_text(str(uncertainty)), ctypes.byref(decibels), None) != 0:
        raise ExposureError("%r is not an uncertainty (write it in dB, as 2dB, or in percent of the field, as 25%%)"
                            % (uncertainty,))
    return decibels.value


def _rule(rule: Union[Rule, int, str]) -> Rule:
    if isinstance(rule, str):
        for number, (ident, _) in enumerate(rules()):
            if ident == rule.lower():
                return Rule(number)
        raise ExposureError("the decision rule %r is none of %s" % (rule, ", ".join(i for i, _ in rules())))
    return Rule(int(rule))


def decide(quantity: Union[Quantity, int, str], value: float, limit: float,
           uncertainty: Optional[Union[str, float]] = None, rule: Optional[Union[Rule, int, str]] = None,
           ratio: bool = False) -> Decision:
    """Whether value lies within limit, decided by the library. quantity (or a
    units text) says how the uncertainty widens it: E and H (and their percent
    of a level) by 10^(U/20), S (and its percent) by 10^(U/10); ratio True for
    an exposure ratio, widened as a power. Without an uncertainty the rule is
    simple acceptance, with one non-binary, unless rule says otherwise. A NaN
    value (nothing measured) is not decided."""
    decibels = 0.0 if uncertainty is None else parse_uncertainty(uncertainty)
    chosen = _rule(rule) if rule is not None else (Rule.SIMPLE if uncertainty is None else Rule.NON_BINARY)
    code = 4 if ratio else int(_quantity(quantity))
    statement, lower, upper = ctypes.c_int(0), ctypes.c_double(0), ctypes.c_double(0)
    if _lib().ZELX_ExposureDecide(code, float(value), float(limit), decibels, int(chosen), ctypes.byref(statement),
                                  ctypes.byref(lower), ctypes.byref(upper)) != 0:
        raise ExposureError("a decision needs a limit above 0 and a value that is finite or NaN")
    words, guidance = ctypes.create_string_buffer(32), ctypes.create_string_buffer(32)
    _lib().ZELX_ExposureStatement(statement.value, words, len(words), guidance, len(guidance))
    return Decision(Statement(statement.value), words.value.decode("ascii"), guidance.value.decode("ascii"),
                    lower.value, upper.value, chosen, decibels)


def spatial_average(quantity: Union[Quantity, int, str], values: Iterable[float]) -> float:
    """One value per measurement point: the root of the mean of the squares for
    E and H, the mean for S."""
    points = [float(v) for v in values]
    array = (ctypes.c_double * max(len(points), 1))(*points)
    average = ctypes.c_double(0)
    if _lib().ZELX_ExposureSpatialAverage(int(_quantity(quantity)), array, len(points), ctypes.byref(average)) != 0:
        raise ExposureError("a spatial average needs at least one finite value")
    return average.value


class Assessment:
    """A sliding average and the figures of a series of readings against a
    reference level, kept by the library. Use it from one thread at a time,
    or from several: the library serialises the calls."""

    def __init__(self, quantity: Union[Quantity, int, str], reference: float = 0.0, window_seconds: float = 360.0,
                 scale: float = 1.0):
        self.quantity = _quantity(quantity)
        self.reference = float(reference)
        self.window_seconds = float(window_seconds)
        self.scale = float(scale)  # readings are multiplied by it on the way in
        self.level: Optional[Level] = None
        handle = ctypes.c_void_p()
        if _lib().ZELX_ExposureCreate(int(self.quantity), self.reference, self.window_seconds,
                                      ctypes.byref(handle)) != 0:
            raise ExposureError("an assessment needs a window above 0 s and a reference level of 0 or more")
        self._handle: Optional[ctypes.c_void_p] = handle

    @classmethod
    def for_standard(cls, standard: str, units: str, frequency: FrequencyRange) -> "Assessment":
        """An assessment of readings in units (a probe's units text) against the
        standard's level and averaging time at frequency (or the strictest over
        a range). Readings go in and averages come out in those units."""
        quantity, to_si = quantity_of_units(units)
        level = reference_level(standard, quantity, frequency)
        made = cls(quantity, level.value, level.averaging_seconds, to_si)
        made.level = level
        return made

    def _live(self) -> ctypes.c_void_p:
        if self._handle is None:
            raise ExposureError("the assessment is closed")
        return self._handle

    def add(self, seconds: float, value: float, valid: bool = True) -> None:
        """A reading at seconds (never decreasing); it holds until the next
        (of readings at one time, the highest). valid False, or a value that
        is no measured field (not finite, negative, or above 1e150 in SI
        units), leaves a gap: it neither lowers the average nor counts as
        covered."""
        value = float(value)
        if _lib().ZELX_ExposureAdd(self._live(), float(seconds), value * self.scale if math.isfinite(value) else value,
                                   1 if valid else 0) != 0:
            raise ExposureError("a reading at %r s comes before the last reading or query" % (seconds,))

    def average(self, seconds: float) -> Average:
        """The average of the window ending at seconds, in the readings' units."""
        out = [ctypes.c_double(0) for _ in range(4)]
        if _lib().ZELX_ExposureAverage(self._live(), float(seconds), *[ctypes.byref(v) for v in out]) != 0:
            raise ExposureError("an average at %r s comes before the last reading or query" % (seconds,))
        value, coverage, percent, ratio = (v.value for v in out)
        return Average(value / self.scale, coverage, percent, ratio)

    def maximum(self) -> Maximum:
        out = [ctypes.c_double(0) for _ in range(5)]
        if _lib().ZELX_ExposureMaximum(self._live(), *[ctypes.byref(v) for v in out]) != 0:
            raise ExposureError("the assessment is not the library's")
        instant, instant_at, average, average_at, coverage = (v.value for v in out)
        return Maximum(instant / self.scale, instant_at, average / self.scale, average_at, coverage)

    def totals(self) -> Totals:
        readings, gaps = ctypes.c_int(0), ctypes.c_int(0)
        above, covered = ctypes.c_double(0), ctypes.c_double(0)
        if _lib().ZELX_ExposureTotals(self._live(), ctypes.byref(readings), ctypes.byref(gaps), ctypes.byref(above),
                                      ctypes.byref(covered)) != 0:
            raise ExposureError("the assessment is not the library's")
        return Totals(readings.value, gaps.value, above.value, covered.value)

    def percent(self, value: float) -> Tuple[float, float]:
        """The percent of the reference level and the exposure ratio of a value
        in the readings' units (a maximum, a spatial average), from the library."""
        percent, ratio = ctypes.c_double(0), ctypes.c_double(0)
        if _lib().ZELX_ExposurePercent(self._live(), float(value) * self.scale, ctypes.byref(percent),
                                       ctypes.byref(ratio)) != 0:
            raise ExposureError("the assessment is not the library's")
        return percent.value, ratio.value

    def close(self) -> None:
        if self._handle is not None:
            _lib().ZELX_ExposureDestroy(self._handle)
            self._handle = None

    def __enter__(self) -> "Assessment":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __del__(self) -> None:
        try:
            self.close()
        except Exception:  # interpreter shutdown: the library may be gone
            pass
