"""The exceptions: one base carrying the library's status code and text, and a
subclass for each condition a host handles in its own way."""

from typing import Any, ClassVar, Dict, Optional, Tuple, Type


class ZelProbeError(Exception):
    """A status other than 0 from the library; code and text are the library's.

    ZelProbeError(code) gives the subclass of that code's condition, so
    `except zelprobe.BusyError` catches what the library reported as 7."""

    code: int
    text: str
    detail: str  # the library's detail of the failed call (ZELX_LastErrorDetail), or ""
    probe: str  # "label on connection" of the probe the call concerned, or ""
    reading: Any  # the stored Reading, when a field reading ended with this status
    codes: ClassVar[Tuple[int, ...]] = ()

    def __new__(cls, code: int, text: Optional[str] = None, detail: str = "",
                probe: str = "") -> "ZelProbeError":
        if cls is ZelProbeError:
            cls = _BY_CODE.get(int(code), ZelProbeError)
        return super().__new__(cls)  # __init__ sets the arguments

    def __init__(self, code: int, text: Optional[str] = None, detail: str = "",
                 probe: str = "") -> None:
        self.code = int(code)
        if text is None:
            from . import describe
            text = describe(self.code)
        self.text = text
        self.detail = detail
        self.probe = probe
        self.reading = None
        super().__init__(self.code, self.text)

    def __str__(self) -> str:
        """The library's text; with a probe or a detail, the text without its
        blanks and then both in brackets."""
        about = [part for part in (self.probe, self.detail) if part]
        # A creation's detail names its probe already.
        if self.probe and self.probe in self.detail:
            about = [self.detail]
        if not about:
            return self.text
        return "%s (%s)" % (self.text.strip(), ": ".join(about))


class BusyError(ZelProbeError):
    """An operation is still running on the probe (7): wait for it, then retry."""
    codes = (7,)


class ProbeTimeoutError(ZelProbeError):
    """The probe did not answer in time (6) or at all (9)."""
    codes = (6, 9)


class NotConnectedError(ZelProbeError):
    """The port cannot be opened or used (3, 13 to 17), or the probe has no line (4)."""
    codes = (3, 4, 13, 14, 15, 16, 17)


class OutOfRangeError(ZelProbeError):
    """The field lies outside the probe's range (10) or the range in use (26 over, 27 under).
    The reading attribute holds what the probe reported."""
    codes = (10, 26, 27)


class BatteryError(ZelProbeError):
    """The probe's battery is low (30, a warning) or exhausted (29)."""
    codes = (29, 30)


class CorrectionError(ZelProbeError):
    """Frequency correction: no data loaded (31), frequency outside it (32), or
    none for this model (33)."""
    codes = (31, 32, 33)


class NotAvailableError(ZelProbeError):
    """The probe family cannot do this: a setting (21) or a function (28)."""
    codes = (21, 28)


_BY_CODE: Dict[int, Type[ZelProbeError]] = {
    code: cls
    for cls in (BusyError, ProbeTimeoutError, NotConnectedError, OutOfRangeError, BatteryError,
                CorrectionError, NotAvailableError)
    for code in cls.codes
}

# Statuses that come with a usable reading: the value is there, with a condition.
READING_CONDITIONS = (10, 26, 27, 30)
