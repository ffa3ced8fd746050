"""The serial ports a probe may be on, named as the library names them."""

import os
import re
import sys
from typing import Any, Dict, List

from ._records import Port

_COM_OVERRIDE = re.compile(r"ZELPROBE_COM([0-9]+)$")


def _listing(folder: str, prefix: str = "") -> List[str]:
    try:
        names = os.listdir(folder)
    except OSError:
        return []
    return sorted(os.path.join(folder, n) for n in names if n.startswith(prefix) and not n.startswith("."))


def _tty_s_index(device: str) -> int:
    digits = device[len("/dev/ttyS"):] if device.startswith("/dev/ttyS") else ""
    return int(digits) if digits.isdigit() else -1


def _has_uart(device: str) -> bool:
    # The kernel makes every ttyS node; only those with a UART behind them are ports.
    try:
        with open("/sys/class/tty/%s/type" % os.path.basename(device)) as f:
            return int(f.read().split()[0]) != 0
    except (OSError, ValueError, IndexError):
        return False


def _posix_ports(everything: bool) -> List[Port]:
    devices: Dict[str, Dict[str, Any]] = {}

    def entry(path: str) -> Dict[str, Any]:
        real = os.path.realpath(path)
        return devices.setdefault(real, {"device": real, "com_name": None, "stable_names": [], "note": ""})

    for folder in ("/dev/serial/by-id", "/dev/serial/by-path"):
        for link in _listing(folder):
            entry(link)["stable_names"].append(link)
    for prefix in ("ttyUSB", "ttyACM", "ttyAMA", "rfcomm"):
        for device in _listing("/dev", prefix):
            entry(device)
    for device in _listing("/dev", "ttyS"):
        if _tty_s_index(device) >= 0 and (everything or _has_uart(device)):
            entry(device)

    # Default names first, so that an override is what the listing shows.
    for port in devices.values():
        index = _tty_s_index(port["device"])
        if index >= 0:
            port["com_name"] = "COM%d" % (index + 1)
    for variable, path in os.environ.items():
        match = _COM_OVERRIDE.match(variable)
        if not match or int(match.group(1)) == 0 or not path:
            continue
        com = "COM%d" % int(match.group(1))
        for port in devices.values():
            if port["com_name"] == com:
                port["com_name"] = None
        port = entry(path)
        port["com_name"], port["note"] = com, variable

    listed = [devices[key] for key in sorted(devices)]
    # COM1, COM2, ..., COM10 in number order; devices without a COM name last.
    listed.sort(key=lambda p: int(p["com_name"][3:]) if p["com_name"] else 1 << 30)
    return [Port(p["device"], p["com_name"], tuple(p["stable_names"]), p["note"]) for p in listed]


def _windows_ports() -> List[Port]:
    if sys.platform != "win32":
        return []
    import winreg

    found = []
    try:
        key = winreg.OpenKey(winreg.HKEY_LOCAL_MACHINE, r"HARDWARE\DEVICEMAP\SERIALCOMM")
    except OSError:
        return []
    with key:
        index = 0
        while True:
            try:
                driver, com, _ = winreg.EnumValue(key, index)
            except OSError:
                break
            found.append(Port("\\\\.\\" + str(com), str(com), (), str(driver)))
            index += 1
    found.sort(key=lambda p: int(p.com_name[3:]) if p.com_name and p.com_name[3:].isdigit() else 1 << 30)
    return found


def ports(everything: bool = False) -> List[Port]:
    """The serial devices of this machine with the COM name that reaches each
    (COMn is /dev/ttyS(n-1) on Linux; ZELPROBE_COMn=/path points COMn at any
    device). everything also lists ttyS nodes without a UART behind them."""
    if sys.platform == "win32":
        return _windows_ports()
    return _posix_ports(everything)
