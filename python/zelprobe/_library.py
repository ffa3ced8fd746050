"""Finding and loading the ZELProbe library, and declaring its exports."""

import ctypes
import ctypes.util
import os
import sys
from typing import Any, Iterator, List, Optional, Tuple, Type

_IS_WINDOWS = sys.platform.startswith("win") or sys.platform == "cygwin"
_POINTER_BITS = ctypes.sizeof(ctypes.c_void_p) * 8
_DLL = "ZELProbe.dll"
_POSIX_NAMES = ("libZELProbe.so", "libZELProbe.so.1")
# The Windows release package keeps one DLL per machine in these folders.
_MACHINE_FOLDERS = {32: "x86", 64: "x64"}
# Where a build of the repository leaves the library, relative to python/.
if _IS_WINDOWS:
    _BUILD_FOLDERS = ("build-win",) if _POINTER_BITS == 32 else ("build-win64",)
else:
    _BUILD_FOLDERS = ("build",)

ProbeHandle = ctypes.c_void_p


class LibraryError(OSError):
    """The library could not be found or loaded; the text names the path and why."""


class CorrectionRow(ctypes.Structure):
    """One row of frequency-correction data, 16 bytes as the library takes it."""

    _fields_ = [
        ("Frequency", ctypes.c_float),
        ("FactorX", ctypes.c_float),
        ("FactorY", ctypes.c_float),
        ("FactorZ", ctypes.c_float),
    ]


def loader_name(windows: bool = _IS_WINDOWS, pointer_bits: int = _POINTER_BITS) -> str:
    """The ctypes loader for the library: only the 32-bit Windows DLL uses
    stdcall (WinDLL); the 64-bit DLL and the POSIX library use the C convention."""
    return "WinDLL" if windows and pointer_bits == 32 else "CDLL"


def library_in_folder(folder: str, windows: bool = _IS_WINDOWS,
                      pointer_bits: int = _POINTER_BITS) -> Optional[str]:
    """The library file in folder for this interpreter, or None.

    On Windows a folder laid out as the release package (x86/ and x64/, each
    with its DLL) gives the DLL of the interpreter's machine; a DLL directly
    in the folder comes next. A layout holding only the other machine's DLL
    is an error, since loading it could only fail."""
    if windows:
        own = os.path.join(folder, _MACHINE_FOLDERS.get(pointer_bits, "x64"), _DLL)
        if os.path.isfile(own):
            return own
        flat = os.path.join(folder, _DLL)
        if os.path.isfile(flat):
            return flat
        for bits, sub in _MACHINE_FOLDERS.items():
            other = os.path.join(folder, sub, _DLL)
            if bits != pointer_bits and os.path.isfile(other):
                raise LibraryError("%s holds only %s, which a %d-bit Python cannot load; it needs %s"
                                   % (folder, other, pointer_bits, own))
        return None
    for name in _POSIX_NAMES:
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            return path
    return None


def _repository_build_folders(package: str) -> List[str]:
    repository = os.path.dirname(os.path.dirname(package))
    # Only a checkout has its build folders beside python/; an installed copy does not.
    if not os.path.isfile(os.path.join(repository, "CMakeLists.txt")):
        return []
    return [os.path.join(repository, folder) for folder in _BUILD_FOLDERS]


def candidate_paths(windows: bool = _IS_WINDOWS, pointer_bits: int = _POINTER_BITS) -> Iterator[str]:
    """The library files tried, in order: $ZELPROBE_LIBRARY (a file, or a
    folder such as the unpacked Windows package), the package's own folder,
    the repository's build folders; the system's search comes last."""
    env = os.environ.get("ZELPROBE_LIBRARY")
    if env:
        if os.path.isdir(env):
            found = library_in_folder(env, windows, pointer_bits)
            yield found or os.path.join(env, _DLL if windows else _POSIX_NAMES[0])
        else:
            yield env
    here = os.path.dirname(os.path.abspath(__file__))
    # On Windows the package may be copied into the unpacked release archive,
    # beside its x86/ and x64/ folders.
    above = [os.path.dirname(here)] if windows else []
    for folder in [here] + above + _repository_build_folders(here):
        found = library_in_folder(folder, windows, pointer_bits)
        yield found or os.path.join(folder, _DLL if windows else _POSIX_NAMES[0])


def _open(path: str) -> ctypes.CDLL:
    try:
        loader: Type[ctypes.CDLL] = getattr(ctypes, loader_name())
        return loader(path)
    except OSError as error:
        hint = ""
        if getattr(error, "winerror", None) == 193 or "wrong ELF class" in str(error):
            hint = " (a library for another machine: this Python is %d-bit)" % _POINTER_BITS
        raise LibraryError("cannot load %s: %s%s" % (path, error, hint)) from error


def load() -> Tuple[ctypes.CDLL, str]:
    tried = []
    explicit = os.environ.get("ZELPROBE_LIBRARY")
    for path in candidate_paths():
        if os.path.exists(path):
            return _declare(_open(path)), path
        tried.append(path)
        if explicit and len(tried) == 1:
            raise LibraryError("ZELPROBE_LIBRARY names %r, which does not exist" % path)
    found = ctypes.util.find_library("ZELProbe")
    for name in ([found] if found else []) + ([_DLL] if _IS_WINDOWS else list(_POSIX_NAMES)):
        try:
            loader: Type[ctypes.CDLL] = getattr(ctypes, loader_name())
            return _declare(loader(name)), name
        except OSError:
            tried.append(name)
    raise LibraryError("the ZELProbe library was not found; tried: " + ", ".join(tried)
                       + " (set ZELPROBE_LIBRARY to its path)")


if sys.platform == "win32" and _POINTER_BITS == 32:
    PROMPT_HANDLER = ctypes.WINFUNCTYPE(ctypes.c_int, ctypes.c_char_p, ctypes.c_char_p)
else:
    PROMPT_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_char_p, ctypes.c_char_p)

_int, _float, _text = ctypes.c_int, ctypes.c_float, ctypes.c_char_p
_pint, _pfloat, _buf = ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_float), ctypes.c_char_p
_double, _pdouble, _handle = ctypes.c_double, ctypes.POINTER(ctypes.c_double), ctypes.c_void_p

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
    "ZELX_LastErrorDetail": (_int, [_buf, _int]),
    "ZELX_SetPortLockScope": (_int, [_int]),
    "ZELX_GetPortLockScope": (_int, [_pint]),
    "ZELX_ExposureStandard": (_int, [_int, _buf, _int, _buf, _int]),
    "ZELX_ExposureParseFrequency": (_int, [_text, _pdouble]),
    "ZELX_ExposureUnits": (_int, [_text, _pint, _pdouble]),
    "ZELX_ExposureReferenceLevel": (_int, [_text, _int, _double, _pdouble, _pdouble, _pint]),
    "ZELX_ExposureSource": (_int, [_text, _int, _double, _buf, _int]),
    "ZELX_ExposureExplain": (_int, [_text, _text, _text, _buf, _int]),
    "ZELX_ExposureCreate": (_int, [_int, _double, _double, ctypes.POINTER(_handle)]),
    "ZELX_ExposureAdd": (_int, [_handle, _double, _double, _int]),
    "ZELX_ExposureAverage": (_int, [_handle, _double, _pdouble, _pdouble, _pdouble, _pdouble]),
    "ZELX_ExposureMaximum": (_int, [_handle, _pdouble, _pdouble, _pdouble, _pdouble, _pdouble]),
    "ZELX_ExposurePercent": (_int, [_handle, _double, _pdouble, _pdouble]),
    "ZELX_ExposureTotals": (_int, [_handle, _pint, _pint, _pdouble, _pdouble]),
    "ZELX_ExposureDestroy": (_int, [_handle]),
    "ZELX_ExposureSpatialAverage": (_int, [_int, _pdouble, _int, _pdouble]),
    "ZELX_ExposureParseFrequencyRange": (_int, [_text, _pdouble, _pdouble]),
    "ZELX_ExposureReferenceLevelOver": (_int, [_text, _int, _double, _double, _pdouble, _pdouble, _pint, _pdouble]),
    "ZELX_ExposureSourceOver": (_int, [_text, _int, _double, _double, _buf, _int]),
    "ZELX_ExposureParseUncertainty": (_int, [_text, _pdouble, _pdouble]),
    "ZELX_ExposureRule": (_int, [_int, _buf, _int, _buf, _int]),
    "ZELX_ExposureStatement": (_int, [_int, _buf, _int, _buf, _int]),
    "ZELX_ExposureDecide": (_int, [_int, _double, _double, _double, _int, _pint, _pdouble, _pdouble]),
}

EXPORTS = tuple(name for name in _SIGNATURES if name.startswith("ZEL_"))


def _declare(lib: ctypes.CDLL) -> ctypes.CDLL:
    for name, (restype, argtypes) in _SIGNATURES.items():
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes
    return lib
