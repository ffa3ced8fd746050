"""Finding and loading the ZELProbe library, and declaring its exports."""

import ctypes
import ctypes.util
import os
import sys

_IS_WINDOWS = sys.platform.startswith("win") or sys.platform == "cygwin"
_FILE_NAMES = ("ZELProbe.dll",) if _IS_WINDOWS else ("libZELProbe.so", "libZELProbe.so.1")
# Where a build of the repository leaves the library, relative to python/.
_BUILD_FOLDERS = ("build",)

ProbeHandle = ctypes.c_void_p


class CorrectionRow(ctypes.Structure):
    """One row of frequency-correction data, 16 bytes as the library takes it."""

    _fields_ = [
        ("Frequency", ctypes.c_float),
        ("FactorX", ctypes.c_float),
        ("FactorY", ctypes.c_float),
        ("FactorZ", ctypes.c_float),
    ]


def candidate_paths():
    """The library files tried, in order: $ZELPROBE_LIBRARY, next to the
    package, the repository's build folders; the system's search comes last."""
    env = os.environ.get("ZELPROBE_LIBRARY")
    if env:
        yield env
    here = os.path.dirname(os.path.abspath(__file__))
    for name in _FILE_NAMES:
        yield os.path.join(here, name)
    repository = os.path.dirname(os.path.dirname(here))
    for folder in _BUILD_FOLDERS:
        for name in _FILE_NAMES:
            yield os.path.join(repository, folder, name)


def _open(path):
    # 32-bit Windows exports are stdcall; WinDLL is ctypes' name for that.
    return ctypes.WinDLL(path) if _IS_WINDOWS else ctypes.CDLL(path)


def load():
    tried = []
    explicit = os.environ.get("ZELPROBE_LIBRARY")
    for path in candidate_paths():
        if os.path.exists(path):
            return _declare(_open(path)), path
        tried.append(path)
        if explicit and path == explicit:
            raise OSError("ZELPROBE_LIBRARY names %r, which does not exist" % path)
    found = ctypes.util.find_library("ZELProbe")
    for name in ([found] if found else []) + list(_FILE_NAMES):
        try:
            return _declare(_open(name)), name
        except OSError:
            tried.append(name)
    raise OSError("the ZELProbe library was not found; tried: " + ", ".join(tried)
                  + " (set ZELPROBE_LIBRARY to its path)")


PROMPT_HANDLER = (ctypes.WINFUNCTYPE if _IS_WINDOWS else ctypes.CFUNCTYPE)(
    ctypes.c_int, ctypes.c_char_p, ctypes.c_char_p)

_int, _float, _text = ctypes.c_int, ctypes.c_float, ctypes.c_char_p
_pint, _pfloat, _buf = ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_float), ctypes.c_char_p

_SIGNATURES = {
    "ZEL_Version": (_int, [_buf, _int]),
    "ZEL_GetErrorDescription": (_int, [_int, _buf, _int]),
    "ZEL_CreateProbe": (_int, [_text, ctypes.POINTER(ProbeHandle), _text, _text]),
    "ZEL_RemoveProbe": (_int, [ProbeHandle]),
    "ZEL_FindProbeHandleGivenName": (ProbeHandle, [_text]),
    "ZEL_IsOperationComplete": (_int, [ProbeHandle]),
    "ZEL_ProbeStatus": (_int, [ProbeHandle]),
    "ZEL_InitiateReadField": (_int, [ProbeHandle]),
    "ZEL_ReadFieldSynchronous": (_int, [ProbeHandle, _pfloat, _pfloat, _pfloat, _pfloat]),
    "ZEL_Field": (_int, [ProbeHandle, _pfloat, _pfloat, _pfloat, _pfloat]),
    "ZEL_CombinedField": (_int, [ProbeHandle, _pfloat]),
    "ZEL_InitiateReadBattery": (_int, [ProbeHandle]),
    "ZEL_ReadBatterySynchronous": (_int, [ProbeHandle, _pint]),
    "ZEL_Battery": (_int, [ProbeHandle, _pint]),
    "ZEL_InitiateReadTemperature": (_int, [ProbeHandle]),
    "ZEL_ReadTemperatureSynchronous": (_int, [ProbeHandle, _pint]),
    "ZEL_TemperatureC": (_int, [ProbeHandle, _pint]),
    "ZEL_AnalogConverter": (_int, [ProbeHandle, _pint, _pint, _pint]),
    "ZEL_Gain": (_int, [ProbeHandle, _pint, _pint, _pint]),
    "ZEL_CalculateField": (_int, [ProbeHandle, _int, _int, _int, _pfloat]),
    "ZEL_SupplyVoltage": (_int, [ProbeHandle, _pfloat]),
    "ZEL_LaserCurrent": (_int, [ProbeHandle, _pfloat]),
    "ZEL_LaserTemperature": (_int, [ProbeHandle, _pfloat]),
    "ZEL_Model": (_int, [ProbeHandle, _buf, _int]),
    "ZEL_SerialNumber": (_int, [ProbeHandle, _buf, _int]),
    "ZEL_CalibrationDate": (_int, [ProbeHandle, _buf, _int]),
    "ZEL_Firmware": (_int, [ProbeHandle, _buf, _int]),
    "ZEL_ProbeName": (_int, [ProbeHandle, _buf, _int]),
    "ZEL_GetUnitsString": (_int, [ProbeHandle, _buf, _int]),
    "ZEL_GetProbeResponses": (_int, [ProbeHandle, _buf, _int]),
    "ZEL_SetRange": (_int, [ProbeHandle, _int]),
    "ZEL_SetUnits": (_int, [ProbeHandle, _int]),
    "ZEL_QueryRange": (_int, [ProbeHandle, _pint, _pint, _pint, _pint]),
    "ZEL_ZeroProbe": (_int, [ProbeHandle]),
    "ZEL_AxisEnable": (_int, [ProbeHandle, _int]),
    "ZEL_AxisEnableStatus": (_int, [ProbeHandle, _pint]),
    "ZEL_FindPeakedAxis": (_int, [ProbeHandle, _pint]),
    "ZEL_WriteCoefficientsToProbe": (_int, [ProbeHandle, _text]),
    "ZEL_AreCoefficientsLoadedCorrectly": (_int, [ProbeHandle, _text]),
    "ZEL_UseFileCoefficients": (_int, [ProbeHandle, _text]),
    "ZEL_LoadCorrectionFactors": (_int, [ProbeHandle, ctypes.POINTER(CorrectionRow), _int]),
    "ZEL_CorrectionFrequency": (_int, [ProbeHandle, _float]),
    "ZEL_WriteString": (_int, [ProbeHandle, _text]),
    "ZEL_ReadString": (_int, [ProbeHandle, _buf, _int]),
    "ZEL_ReadStringSynchronous": (_int, [ProbeHandle, _buf, _int, _int]),
    "ZEL_LastProbeResponse": (_int, [ProbeHandle, _buf, _int]),
    "ZELX_SetPromptHandler": (_int, [PROMPT_HANDLER]),
    "ZELX_SetTrace": (_int, [_text]),
    "ZELX_SetPortLockScope": (_int, [_int]),
    "ZELX_GetPortLockScope": (_int, [_pint]),
}

EXPORTS = tuple(name for name in _SIGNATURES if name.startswith("ZEL_"))


def _declare(lib):
    for name, (restype, argtypes) in _SIGNATURES.items():
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes
    return lib
