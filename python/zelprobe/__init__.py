"""Python access to ZELProbe, the driver library for electromagnetic field probes.

Pure ctypes over the shared library (libZELProbe.so, or ZELProbe.dll on
Windows). The library is looked up in $ZELPROBE_LIBRARY, next to this
package, in the repository's build folder, and then where the system finds
libraries.

    import zelprobe
    with zelprobe.Probe() as probe:          # the simulated probe
        print(probe.model, probe.read())
"""

import ctypes
import datetime
import functools
import importlib
import os
import re
import threading
import time as _time
from typing import Any, Callable, Iterable, Iterator, List, Optional, Sequence, Tuple, TypeVar, Union, cast

from . import _library
from ._errors import (BatteryError, BusyError, CorrectionError, NotAvailableError, NotConnectedError,
                      OutOfRangeError, ProbeTimeoutError, ZelProbeError, READING_CONDITIONS)
from ._library import LibraryError
from ._ports import ports
from ._records import Detection, Port, Reading

__all__ = ["Probe", "Reading", "ZelProbeError", "version", "describe", "library_path",
           "set_trace", "set_prompt_handler", "CorrectionRow", "MODEL_LABELS"]
__all__ += ["__version__", "BusyError", "ProbeTimeoutError", "NotConnectedError", "OutOfRangeError",
            "BatteryError", "CorrectionError", "NotAvailableError", "LibraryError", "Port", "Detection",
            "ports", "detect"]


def _project_version() -> str:
    try:
        written = importlib.import_module(__name__ + "._version")  # written into the package by its build
        return str(getattr(written, "__version__"))
    except ImportError:
        pass
    # Run from a checkout: the version in the project's CMakeLists.txt.
    top = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                       "CMakeLists.txt")
    try:
        with open(top, encoding="utf-8") as f:
            match = re.search(r"project\s*\(\s*ZELProbe\s+VERSION\s+([0-9.]+)", f.read())
        return match.group(1) if match else "0+unknown"
    except OSError:
        return "0+unknown"


__version__ = _project_version()

_lib: Optional[ctypes.CDLL] = None
_path: Optional[str] = None
_load_lock = threading.Lock()

CorrectionRow = _library.CorrectionRow

MODEL_LABELS = (
    "QV-Any", "QL-Any", "QV-8310", "QV-8310 ZEL-CAL", "QV-8310 MS", "QV-8310 HS", "QV-71xx",
    "QV-71xx MS", "Laser", "Laser ZEL-CAL", "Laser HS", "QV-5800 ZEL-CAL", "QV-5800D",
    "QV-5800C", "QV-1960", "QV-1975", "QV-7106", "QL2400", "ComPort 9600,o,7,1",
    "ComPort 115200,n,8,1", "Virtual",
)

# Library texts are 8-bit Windows ANSI (units may hold 0xB2, superscript two).
_ENCODING = "cp1252"


def _get() -> ctypes.CDLL:
    global _lib, _path
    with _load_lock:
        if _lib is None:
            _lib, _path = _library.load()
        return _lib


def library_path() -> str:
    """The file (or name) the library was loaded from."""
    _get()
    assert _path is not None  # set together with the library
    return _path


def _encode(text: Union[str, bytes]) -> bytes:
    if isinstance(text, bytes):
        return text
    return text.encode(_ENCODING)


def _decode(raw: bytes) -> str:
    return raw.decode(_ENCODING, errors="replace")


def describe(code: int) -> str:
    """The library's own description of a status code ("OK" for 0)."""
    buffer = ctypes.create_string_buffer(256)
    _get().ZEL_GetErrorDescription(int(code), buffer, len(buffer))
    return _decode(buffer.value)


def last_error_detail() -> str:
    """The detail of the calling thread's last failed library call
    (ZELX_LastErrorDetail): the export, the port tried, what it stands for
    on this machine and the system's reason; "" before the thread's first
    failure. The exceptions carry it as their detail attribute."""
    buffer = ctypes.create_string_buffer(1024)
    if _get().ZELX_LastErrorDetail(buffer, len(buffer)) != 0:
        return ""
    return _decode(buffer.value)


__all__ += ["last_error_detail"]


def _check(code: Any, probe: str = "", detail: bool = False) -> int:
    """Raises for a status other than 0; with detail, the library's detail of
    the call, which only the exports that act on a probe leave (a stored
    status, or a call without a probe, would find some other call's)."""
    if code != 0:
        raise ZelProbeError(code, detail=last_error_detail() if detail else "", probe=probe)
    return 0


def version() -> str:
    """The library's version text, for example "1.3.3"."""
    buffer = ctypes.create_string_buffer(32)
    _check(_get().ZEL_Version(buffer, len(buffer)))
    return _decode(buffer.value)


def set_trace(path: Optional[Union[str, "os.PathLike[str]"]]) -> None:
    """Log every line sent and received on every probe line to path; None stops."""
    _check(_get().ZELX_SetTrace(None if path is None else _encode(str(path))))


_LOCK_SCOPES = ("process", "port")


def set_port_lock_scope(scope: str) -> None:
    """Which lock a port's writes and line reads hold: "process", one lock for
    every port (the library's default), or "port", a lock per port so that
    probes on different ports read in parallel. Choose before the first
    Probe; while any probe exists the library refuses (ZelProbeError 7)."""
    if scope not in _LOCK_SCOPES:
        raise ValueError("scope is \"process\" or \"port\", not %r" % (scope,))
    _check(_get().ZELX_SetPortLockScope(_LOCK_SCOPES.index(scope)))


def port_lock_scope() -> str:
    """The port lock scope in force: "process" or "port"."""
    value = ctypes.c_int(0)
    _check(_get().ZELX_GetPortLockScope(ctypes.byref(value)))
    return _LOCK_SCOPES[value.value]


__all__ += ["set_port_lock_scope", "port_lock_scope"]

_prompt_callback: Optional[Any] = None  # the ctypes callback object the library points at


def set_prompt_handler(handler: Optional[Callable[[str, str], bool]]) -> None:
    """handler(caption, text) -> bool answers the coefficient comparison's
    confirmation (True: go on). None restores the library's default. The
    handler runs on the probe's worker thread."""
    global _prompt_callback
    if handler is None:
        _prompt_callback = None
        _check(_get().ZELX_SetPromptHandler(_library.PROMPT_HANDLER(0)))  # a null pointer
        return

    answer = handler

    def trampoline(caption: Optional[bytes], text: Optional[bytes]) -> int:
        try:
            return 1 if answer(_decode(caption or b""), _decode(text or b"")) else 0
        except Exception:  # an exception must not unwind into the library
            return 0

    callback = _library.PROMPT_HANDLER(trampoline)
    _check(_get().ZELX_SetPromptHandler(callback))
    _prompt_callback = callback  # the library keeps the pointer; keep the object alive


_Method = TypeVar("_Method", bound=Callable[..., Any])

# Statuses with which the library writes no reading: an unknown handle, a busy
# probe, no probe created yet, a bad argument.
_UNWRITTEN = (1, 7, 8, 11)


def _one_at_a_time(method: _Method) -> _Method:
    """Runs method under the probe's lock, so that calls on one Probe from
    several threads wait for each other instead of meeting the library's
    busy status (7)."""
    @functools.wraps(method)
    def locked(self: "Probe", *args: Any, **kwargs: Any) -> Any:
        with self._lock:
            return method(self, *args, **kwargs)
    return cast(_Method, locked)


class Probe:
    """A probe object of the library: created on construction, removed by
    close() or at the end of a with block.

    Threads: the calls on one Probe wait for each other (a lock per Probe),
    so it may be shared between threads; probes of their own on different
    ports read in parallel (with set_port_lock_scope("port")). start_read()
    returns while the reading runs on: until it ends, other calls on that
    probe raise BusyError, as the library answers them.

    model:      a model label, one of MODEL_LABELS ("Virtual" is the simulated probe).
    connection: "COM3", "ASRL3::INSTR" or "SIMULATED".
    name:       the probe's name inside the library.
    The probe's own model text is the property model once it is created.
    """

    TEXT_SIZE = 1024

    def __init__(self, model: str = "Virtual", connection: str = "SIMULATED", name: str = "python") -> None:
        self._lock = threading.RLock()  # reentrant: read() asks for the units text
        self._handle: Optional[_library.ProbeHandle] = None
        self._lib = _get()
        self.model_label = model
        self.connection = connection
        handle = _library.ProbeHandle()
        code = self._lib.ZEL_CreateProbe(_encode(name), ctypes.byref(handle), _encode(connection),
                                         _encode(model))
        if code != 0:
            # A detected probe whose initialisation failed is handed back registered.
            detail = last_error_detail()  # before the removal, a call of its own
            if handle.value:
                self._lib.ZEL_RemoveProbe(handle)
            raise ZelProbeError(code, detail=detail, probe=self._about())
        self._handle = handle

    # ---- life -------------------------------------------------------------

    @_one_at_a_time
    def close(self) -> None:
        """Removes the probe (after a running operation ends) and frees its line."""
        if self._handle is not None:
            handle, self._handle = self._handle, None
            self._check(self._lib.ZEL_RemoveProbe(handle))

    def __enter__(self) -> "Probe":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __del__(self) -> None:
        try:
            self.close()
        except Exception:
            pass

    def __repr__(self) -> str:
        state = "closed" if self._handle is None else "open"
        return "<zelprobe.Probe %r on %r, %s>" % (self.model_label, self.connection, state)

    def _about(self) -> str:
        return "%s on %s" % (self.model_label, self.connection)

    def _check(self, code: Any) -> int:
        return _check(code, self._about(), detail=True)

    def _check_stored(self, code: Any) -> int:
        return _check(code, self._about())

    @property
    def handle(self) -> _library.ProbeHandle:
        if self._handle is None:
            raise ValueError("the probe is closed")
        return self._handle

    # ---- texts ------------------------------------------------------------

    @_one_at_a_time
    def _text(self, function: Callable[..., int], size: Optional[int] = None) -> Tuple[int, str]:
        size = size or self.TEXT_SIZE
        buffer = ctypes.create_string_buffer(size)
        code = function(self.handle, buffer, size)
        return code, _decode(buffer.value)

    @_one_at_a_time
    def _stored_text(self, function: Callable[..., int]) -> str:
        code, text = self._text(function)
        # Only ZEL_GetProbeResponses answers other than 0: its stored status.
        self._check_stored(code)
        return text

    @property
    def model(self) -> str:
        return self._stored_text(self._lib.ZEL_Model)

    @property
    def serial_number(self) -> str:
        return self._stored_text(self._lib.ZEL_SerialNumber)

    @property
    def firmware(self) -> str:
        return self._stored_text(self._lib.ZEL_Firmware)

    @property
    def calibration_date(self) -> str:
        return self._stored_text(self._lib.ZEL_CalibrationDate)

    @property
    def units(self) -> str:
        return self._stored_text(self._lib.ZEL_GetUnitsString)

    @property
    def name(self) -> str:
        return self._stored_text(self._lib.ZEL_ProbeName)

    @property
    def responses(self) -> str:
        """The raw replies the probe collected (identification and some operations)."""
        return self._stored_text(self._lib.ZEL_GetProbeResponses)

    @property
    def status(self) -> int:
        """The status code of the probe's last operation."""
        with self._lock:
            return int(self._lib.ZEL_ProbeStatus(self.handle))

    # ---- measurements -----------------------------------------------------

    @_one_at_a_time
    def read(self, conditions: bool = False) -> Reading:
        """Reads the field and waits: a Reading with the time it was taken.
        Raises ZelProbeError (its subclass for the condition) for any status
        other than 0; the error's reading attribute holds the stored values.
        With conditions=True a reading that comes with a condition (10, 26, 27
        over or under range, 30 battery warning) is returned with that status."""
        x, y, z, c = ctypes.c_float(), ctypes.c_float(), ctypes.c_float(), ctypes.c_float()
        code = self._lib.ZEL_ReadFieldSynchronous(self.handle, ctypes.byref(x), ctypes.byref(y),
                                                  ctypes.byref(z), ctypes.byref(c))
        taken = datetime.datetime.now(datetime.timezone.utc)
        reading = Reading(x.value, y.value, z.value, c.value, self.units, taken, code)
        if code != 0 and not (conditions and code in READING_CONDITIONS):
            error = ZelProbeError(code, detail=last_error_detail(), probe=self._about())
            # With these the library wrote nothing: no reading to give.
            error.reading = None if code in _UNWRITTEN else reading
            raise error
        return reading

    def stream(self, interval: float, count: Optional[int] = None,
               conditions: bool = False) -> Iterator[Reading]:
        """Yields readings started every interval seconds (count of them, or
        until the loop stops when count is None). Readings keep to a fixed
        grid, so a slow one does not shift the rest; a reading that overruns
        its slot is followed by the next at once. A status other than 0 raises
        as read() does (conditions=True yields those readings instead)."""
        if interval < 0:
            raise ValueError("interval must be 0 or more seconds")
        if count is not None and count < 0:
            raise ValueError("count must be 0 or more (None for no end)")
        start = _time.monotonic()
        index = 0
        while count is None or index < count:
            left = start + index * interval - _time.monotonic()
            if left > 0:
                _time.sleep(left)
            yield self.read(conditions)
            index += 1

    @_one_at_a_time
    def start_read(self) -> None:
        """Starts a field reading on the probe's worker thread and returns at
        once. Raises BusyError while an operation runs, which the library's
        call would answer with 0 while starting nothing: field() would then
        give that other operation's result."""
        if self._lib.ZEL_IsOperationComplete(self.handle) != 1:
            raise ZelProbeError(7, detail="an operation still runs on the probe", probe=self._about())
        self._check(self._lib.ZEL_InitiateReadField(self.handle))

    def is_complete(self) -> bool:
        """True while no operation runs on the probe."""
        with self._lock:
            return bool(self._lib.ZEL_IsOperationComplete(self.handle) == 1)

    @_one_at_a_time
    def field(self) -> Reading:
        """The stored field of the last reading, without reading again (its
        time is when it was fetched)."""
        x, y, z, c = ctypes.c_float(), ctypes.c_float(), ctypes.c_float(), ctypes.c_float()
        self._check_stored(self._lib.ZEL_Field(self.handle, ctypes.byref(x), ctypes.byref(y), ctypes.byref(z),
                                   ctypes.byref(c)))
        return Reading(x.value, y.value, z.value, c.value, self.units,
                       datetime.datetime.now(datetime.timezone.utc))

    @_one_at_a_time
    def battery(self) -> int:
        """Reads the battery charge and waits: percent."""
        value = ctypes.c_int()
        self._check(self._lib.ZEL_ReadBatterySynchronous(self.handle, ctypes.byref(value)))
        return value.value

    @_one_at_a_time
    def temperature(self) -> int:
        """Reads the probe's temperature and waits: degrees Celsius."""
        value = ctypes.c_int()
        self._check(self._lib.ZEL_ReadTemperatureSynchronous(self.handle, ctypes.byref(value)))
        return value.value

    @_one_at_a_time
    def _float(self, function: Callable[..., int]) -> float:
        value = ctypes.c_float()
        self._check(function(self.handle, ctypes.byref(value)))
        return value.value

    def supply_voltage(self) -> float:
        return self._float(self._lib.ZEL_SupplyVoltage)

    def laser_current(self) -> float:
        return self._float(self._lib.ZEL_LaserCurrent)

    def laser_temperature(self) -> float:
        return self._float(self._lib.ZEL_LaserTemperature)

    @_one_at_a_time
    def _three(self, function: Callable[..., int]) -> Tuple[int, int, int]:
        x, y, z = ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
        self._check(function(self.handle, ctypes.byref(x), ctypes.byref(y), ctypes.byref(z)))
        return x.value, y.value, z.value

    def analog_converter(self) -> Tuple[int, int, int]:
        """Converter counts (x, y, z) of the last reading."""
        return self._three(self._lib.ZEL_AnalogConverter)

    def gain(self) -> Tuple[int, int, int]:
        """Gain settings (x, y, z) of the last reading."""
        return self._three(self._lib.ZEL_Gain)

    @_one_at_a_time
    def calculate_field(self, reading: int, gain: int, axis: int) -> float:
        """The field a converter reading at a gain code on axis 1..3 stands for."""
        value = ctypes.c_float()
        self._check(self._lib.ZEL_CalculateField(self.handle, int(reading), int(gain), int(axis),
                                            ctypes.byref(value)))
        return value.value

    # ---- settings ---------------------------------------------------------

    @_one_at_a_time
    def set_range(self, range_number: int) -> None:
        """0 automatic, 1.. fixed (1 most sensitive)."""
        self._check(self._lib.ZEL_SetRange(self.handle, int(range_number)))

    @_one_at_a_time
    def set_units(self, units_code: int) -> None:
        """Units by the probe family's code."""
        self._check(self._lib.ZEL_SetUnits(self.handle, int(units_code)))

    @_one_at_a_time
    def query_range(self) -> Tuple[int, int, int, bool]:
        """(range_x, range_y, range_z, automatic)."""
        values = [ctypes.c_int() for _ in range(4)]
        self._check(self._lib.ZEL_QueryRange(self.handle, *[ctypes.byref(v) for v in values]))
        x, y, z, automatic = (v.value for v in values)
        return x, y, z, bool(automatic)

    @_one_at_a_time
    def zero(self) -> None:
        self._check(self._lib.ZEL_ZeroProbe(self.handle))

    AXIS_X, AXIS_Y, AXIS_Z = 4, 2, 1

    @_one_at_a_time
    def axis_enable(self, mask: int) -> None:
        """Enables axes by mask: AXIS_X | AXIS_Y | AXIS_Z (0..7)."""
        self._check(self._lib.ZEL_AxisEnable(self.handle, int(mask)))

    @_one_at_a_time
    def axis_enable_status(self) -> int:
        value = ctypes.c_int()
        self._check(self._lib.ZEL_AxisEnableStatus(self.handle, ctypes.byref(value)))
        return value.value

    @_one_at_a_time
    def peaked_axis(self) -> int:
        """1 X, 2 Y, 3 Z: the axis with the largest field."""
        value = ctypes.c_int()
        self._check(self._lib.ZEL_FindPeakedAxis(self.handle, ctypes.byref(value)))
        return value.value

    # ---- coefficients and correction ----------------------------------------

    @_one_at_a_time
    def use_file_coefficients(self, path: Union[str, "os.PathLike[str]"]) -> None:
        self._check(self._lib.ZEL_UseFileCoefficients(self.handle, _encode(str(path))))

    @_one_at_a_time
    def write_coefficients(self, path: Union[str, "os.PathLike[str]"]) -> None:
        self._check(self._lib.ZEL_WriteCoefficientsToProbe(self.handle, _encode(str(path))))

    @_one_at_a_time
    def check_coefficients(self, path: Union[str, "os.PathLike[str]"]) -> bool:
        """True when the probe holds the file's coefficients, False when they
        differ (24); other statuses raise."""
        code = self._lib.ZEL_AreCoefficientsLoadedCorrectly(self.handle, _encode(str(path)))
        if code == 24:
            return False
        self._check(code)
        return True

    @_one_at_a_time
    def load_correction(self, rows: Iterable[Sequence[float]]) -> None:
        """rows: (frequency, fx, fy, fz) tuples. The library sorts them and
        writes SORTED.txt in the current directory."""
        rows = list(rows)
        array = (CorrectionRow * max(len(rows), 1))(*[CorrectionRow(*map(float, r)) for r in rows])
        self._check(self._lib.ZEL_LoadCorrectionFactors(self.handle, array, len(rows)))

    @_one_at_a_time
    def correction_frequency(self, frequency: float) -> None:
        self._check(self._lib.ZEL_CorrectionFrequency(self.handle, float(frequency)))

    # ---- the probe's line -----------------------------------------------------

    @_one_at_a_time
    def write(self, text: str) -> None:
        """Sends text unchanged (add the terminator yourself, for example "I\\r")."""
        self._check(self._lib.ZEL_WriteString(self.handle, _encode(text)))

    @_one_at_a_time
    def read_line(self, timeout_ms: int = 1000) -> str:
        """Waits up to timeout_ms for one reply line and returns it."""
        buffer = ctypes.create_string_buffer(self.TEXT_SIZE)
        self._check(self._lib.ZEL_ReadStringSynchronous(self.handle, buffer, len(buffer), int(timeout_ms)))
        return _decode(buffer.value)

    def last_response(self) -> str:
        return self._stored_text(self._lib.ZEL_LastProbeResponse)


def detect(connections: Optional[Iterable[str]] = None,
           labels: Sequence[str] = ("QV-Any", "QL-Any"), name: str = "detect") -> List[Detection]:
    """Asks each connection (default: every port of ports() that has a COM
    name) which probe is attached, trying each label in turn until one
    answers. Returns one Detection per connection where a probe answered,
    in the order given; every probe made for the question is removed."""
    lib = _get()
    if connections is None:
        connections = [p.com_name for p in ports() if p.com_name]
    found: List[Detection] = []
    for connection in connections:
        for label in labels:
            handle = _library.ProbeHandle()
            code = lib.ZEL_CreateProbe(_encode(name), ctypes.byref(handle), _encode(connection),
                                       _encode(label))
            if not handle.value:
                continue
            try:
                texts: List[str] = []
                for function in (lib.ZEL_Model, lib.ZEL_SerialNumber, lib.ZEL_Firmware,
                                 lib.ZEL_CalibrationDate):
                    buffer = ctypes.create_string_buffer(Probe.TEXT_SIZE)
                    function(handle, buffer, len(buffer))
                    texts.append(_decode(buffer.value))
            finally:
                lib.ZEL_RemoveProbe(handle)
            model, serial_number, firmware, calibration_date = texts
            found.append(Detection(connection, label, model, serial_number, firmware, calibration_date,
                                   status=int(code)))
            break
    return found
