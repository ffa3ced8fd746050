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
import threading
from collections import namedtuple

from . import _library

__all__ = ["Probe", "Reading", "ZelProbeError", "version", "describe", "library_path",
           "set_trace", "set_prompt_handler", "CorrectionRow", "MODEL_LABELS"]

_lib, _path = None, None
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

Reading = namedtuple("Reading", "x y z combined units")
Reading.__doc__ = "One field reading: the three axes, the combined field and the units text."


def _get():
    global _lib, _path
    with _load_lock:
        if _lib is None:
            _lib, _path = _library.load()
    return _lib


def library_path():
    """The file (or name) the library was loaded from."""
    _get()
    return _path


def _encode(text):
    if isinstance(text, bytes):
        return text
    return text.encode(_ENCODING)


def _decode(raw):
    return raw.decode(_ENCODING, errors="replace")


def describe(code):
    """The library's own description of a status code ("OK" for 0)."""
    buffer = ctypes.create_string_buffer(256)
    _get().ZEL_GetErrorDescription(int(code), buffer, len(buffer))
    return _decode(buffer.value)


class ZelProbeError(Exception):
    """A status other than 0 from the library; code and text are the library's."""

    def __init__(self, code, text=None):
        self.code = int(code)
        self.text = describe(code) if text is None else text
        super().__init__(self.code, self.text)

    def __str__(self):
        return self.text


def _check(code):
    if code != 0:
        raise ZelProbeError(code)
    return code


def version():
    """The library's version text, for example "1.3.3"."""
    buffer = ctypes.create_string_buffer(32)
    _check(_get().ZEL_Version(buffer, len(buffer)))
    return _decode(buffer.value)


def set_trace(path):
    """Log every line sent and received on every probe line to path; None stops."""
    _check(_get().ZELX_SetTrace(None if path is None else _encode(str(path))))


_LOCK_SCOPES = ("process", "port")


def set_port_lock_scope(scope):
    """Which lock a port's writes and line reads hold: "process", one lock for
    every port (the library's default), or "port", a lock per port so that
    probes on different ports read in parallel. Choose before the first
    Probe; while any probe exists the library refuses (ZelProbeError 7)."""
    if scope not in _LOCK_SCOPES:
        raise ValueError("scope is \"process\" or \"port\", not %r" % (scope,))
    _check(_get().ZELX_SetPortLockScope(_LOCK_SCOPES.index(scope)))


def port_lock_scope():
    """The port lock scope in force: "process" or "port"."""
    value = ctypes.c_int(0)
    _check(_get().ZELX_GetPortLockScope(ctypes.byref(value)))
    return _LOCK_SCOPES[value.value]


__all__ += ["set_port_lock_scope", "port_lock_scope"]

_prompt_callback = None


def set_prompt_handler(handler):
    """handler(caption, text) -> bool answers the coefficient comparison's
    confirmation (True: go on). None restores the library's default. The
    handler runs on the probe's worker thread."""
    global _prompt_callback
    if handler is None:
        _prompt_callback = None
        _check(_get().ZELX_SetPromptHandler(ctypes.cast(None, _library.PROMPT_HANDLER)))
        return

    def trampoline(caption, text):
        try:
            return 1 if handler(_decode(caption or b""), _decode(text or b"")) else 0
        except Exception:  # an exception must not unwind into the library
            return 0

    callback = _library.PROMPT_HANDLER(trampoline)
    _check(_get().ZELX_SetPromptHandler(callback))
    _prompt_callback = callback  # the library keeps the pointer; keep the object alive


class Probe:
    """A probe object of the library: created on construction, removed by
    close() or at the end of a with block.

    model:      a model label, one of MODEL_LABELS ("Virtual" is the simulated probe).
    connection: "COM3", "ASRL3::INSTR" or "SIMULATED".
    name:       the probe's name inside the library.
    The probe's own model text is the property model once it is created.
    """

    TEXT_SIZE = 1024

    def __init__(self, model="Virtual", connection="SIMULATED", name="python"):
        self._lib = _get()
        self._handle = None
        self.model_label = model
        self.connection = connection
        handle = _library.ProbeHandle()
        code = self._lib.ZEL_CreateProbe(_encode(name), ctypes.byref(handle), _encode(connection),
                                         _encode(model))
        if code != 0:
            # A detected probe whose initialisation failed is handed back registered.
            if handle.value:
                self._lib.ZEL_RemoveProbe(handle)
            raise ZelProbeError(code)
        self._handle = handle

    # ---- life -------------------------------------------------------------

    def close(self):
        """Removes the probe (after a running operation ends) and frees its line."""
        if self._handle is not None:
            handle, self._handle = self._handle, None
            _check(self._lib.ZEL_RemoveProbe(handle))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def __del__(self):
        try:
            self.close()
        except Exception:
            pass

    def __repr__(self):
        state = "closed" if self._handle is None else "open"
        return "<zelprobe.Probe %r on %r, %s>" % (self.model_label, self.connection, state)

    @property
    def handle(self):
        if self._handle is None:
            raise ValueError("the probe is closed")
        return self._handle

    # ---- texts ------------------------------------------------------------

    def _text(self, function, size=None):
        size = size or self.TEXT_SIZE
        buffer = ctypes.create_string_buffer(size)
        code = function(self.handle, buffer, size)
        return code, _decode(buffer.value)

    def _stored_text(self, function):
        code, text = self._text(function)
        _check(code)
        return text

    @property
    def model(self):
        return self._stored_text(self._lib.ZEL_Model)

    @property
    def serial_number(self):
        return self._stored_text(self._lib.ZEL_SerialNumber)

    @property
    def firmware(self):
        return self._stored_text(self._lib.ZEL_Firmware)

    @property
    def calibration_date(self):
        return self._stored_text(self._lib.ZEL_CalibrationDate)

    @property
    def units(self):
        return self._stored_text(self._lib.ZEL_GetUnitsString)

    @property
    def name(self):
        return self._stored_text(self._lib.ZEL_ProbeName)

    @property
    def responses(self):
        """The raw replies the probe collected (identification and some operations)."""
        return self._stored_text(self._lib.ZEL_GetProbeResponses)

    @property
    def status(self):
        """The status code of the probe's last operation."""
        return self._lib.ZEL_ProbeStatus(self.handle)

    # ---- measurements -----------------------------------------------------

    def read(self):
        """Reads the field and waits: Reading(x, y, z, combined, units).
        Raises ZelProbeError for any status other than 0; the error's
        reading attribute holds the stored values (for example when over range)."""
        x, y, z, c = ctypes.c_float(), ctypes.c_float(), ctypes.c_float(), ctypes.c_float()
        code = self._lib.ZEL_ReadFieldSynchronous(self.handle, ctypes.byref(x), ctypes.byref(y),
                                                  ctypes.byref(z), ctypes.byref(c))
        reading = Reading(x.value, y.value, z.value, c.value, self.units)
        if code != 0:
            error = ZelProbeError(code)
            error.reading = reading
            raise error
        return reading

    def start_read(self):
        """Starts a field reading on the probe's worker thread and returns at once."""
        _check(self._lib.ZEL_InitiateReadField(self.handle))

    def is_complete(self):
        """True while no operation runs on the probe."""
        return self._lib.ZEL_IsOperationComplete(self.handle) == 1

    def field(self):
        """The stored field of the last reading, without reading again."""
        x, y, z, c = ctypes.c_float(), ctypes.c_float(), ctypes.c_float(), ctypes.c_float()
        _check(self._lib.ZEL_Field(self.handle, ctypes.byref(x), ctypes.byref(y), ctypes.byref(z),
                                   ctypes.byref(c)))
        return Reading(x.value, y.value, z.value, c.value, self.units)

    def battery(self):
        """Reads the battery charge and waits: percent."""
        value = ctypes.c_int()
        _check(self._lib.ZEL_ReadBatterySynchronous(self.handle, ctypes.byref(value)))
        return value.value

    def temperature(self):
        """Reads the probe's temperature and waits: degrees Celsius."""
        value = ctypes.c_int()
        _check(self._lib.ZEL_ReadTemperatureSynchronous(self.handle, ctypes.byref(value)))
        return value.value

    def _float(self, function):
        value = ctypes.c_float()
        _check(function(self.handle, ctypes.byref(value)))
        return value.value

    def supply_voltage(self):
        return self._float(self._lib.ZEL_SupplyVoltage)

    def laser_current(self):
        return self._float(self._lib.ZEL_LaserCurrent)

    def laser_temperature(self):
        return self._float(self._lib.ZEL_LaserTemperature)

    def _three(self, function):
        x, y, z = ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
        _check(function(self.handle, ctypes.byref(x), ctypes.byref(y), ctypes.byref(z)))
        return x.value, y.value, z.value

    def analog_converter(self):
        """Converter counts (x, y, z) of the last reading."""
        return self._three(self._lib.ZEL_AnalogConverter)

    def gain(self):
        """Gain settings (x, y, z) of the last reading."""
        return self._three(self._lib.ZEL_Gain)

    def calculate_field(self, reading, gain, axis):
        """The field a converter reading at a gain code on axis 1..3 stands for."""
        value = ctypes.c_float()
        _check(self._lib.ZEL_CalculateField(self.handle, int(reading), int(gain), int(axis),
                                            ctypes.byref(value)))
        return value.value

    # ---- settings ---------------------------------------------------------

    def set_range(self, range_number):
        """0 automatic, 1.. fixed (1 most sensitive)."""
        _check(self._lib.ZEL_SetRange(self.handle, int(range_number)))

    def set_units(self, units_code):
        """Units by the probe family's code."""
        _check(self._lib.ZEL_SetUnits(self.handle, int(units_code)))

    def query_range(self):
        """(range_x, range_y, range_z, automatic)."""
        values = [ctypes.c_int() for _ in range(4)]
        _check(self._lib.ZEL_QueryRange(self.handle, *[ctypes.byref(v) for v in values]))
        x, y, z, automatic = (v.value for v in values)
        return x, y, z, bool(automatic)

    def zero(self):
        _check(self._lib.ZEL_ZeroProbe(self.handle))

    AXIS_X, AXIS_Y, AXIS_Z = 4, 2, 1

    def axis_enable(self, mask):
        """Enables axes by mask: AXIS_X | AXIS_Y | AXIS_Z (0..7)."""
        _check(self._lib.ZEL_AxisEnable(self.handle, int(mask)))

    def axis_enable_status(self):
        value = ctypes.c_int()
        _check(self._lib.ZEL_AxisEnableStatus(self.handle, ctypes.byref(value)))
        return value.value

    def peaked_axis(self):
        """1 X, 2 Y, 3 Z: the axis with the largest field."""
        value = ctypes.c_int()
        _check(self._lib.ZEL_FindPeakedAxis(self.handle, ctypes.byref(value)))
        return value.value

    # ---- coefficients and correction ----------------------------------------

    def use_file_coefficients(self, path):
        _check(self._lib.ZEL_UseFileCoefficients(self.handle, _encode(str(path))))

    def write_coefficients(self, path):
        _check(self._lib.ZEL_WriteCoefficientsToProbe(self.handle, _encode(str(path))))

    def check_coefficients(self, path):
        """True when the probe holds the file's coefficients, False when they
        differ (24); other statuses raise."""
        code = self._lib.ZEL_AreCoefficientsLoadedCorrectly(self.handle, _encode(str(path)))
        if code == 24:
            return False
        _check(code)
        return True

    def load_correction(self, rows):
        """rows: (frequency, fx, fy, fz) tuples. The library sorts them and
        writes SORTED.txt in the current directory."""
        rows = list(rows)
        array = (CorrectionRow * max(len(rows), 1))(*[CorrectionRow(*map(float, r)) for r in rows])
        _check(self._lib.ZEL_LoadCorrectionFactors(self.handle, array, len(rows)))

    def correction_frequency(self, frequency):
        _check(self._lib.ZEL_CorrectionFrequency(self.handle, float(frequency)))

    # ---- the probe's line -----------------------------------------------------

    def write(self, text):
        """Sends text unchanged (add the terminator yourself, for example "I\\r")."""
        _check(self._lib.ZEL_WriteString(self.handle, _encode(text)))

    def read_line(self, timeout_ms=1000):
        """Waits up to timeout_ms for one reply line and returns it."""
        buffer = ctypes.create_string_buffer(self.TEXT_SIZE)
        _check(self._lib.ZEL_ReadStringSynchronous(self.handle, buffer, len(buffer), int(timeout_ms)))
        return _decode(buffer.value)

    def last_response(self):
        return self._stored_text(self._lib.ZEL_LastProbeResponse)
