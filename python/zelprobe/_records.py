"""The small immutable records the package returns."""

import datetime
from dataclasses import dataclass, field
from typing import ClassVar, Iterator, Optional, Tuple, Union


@dataclass(frozen=True)
class Reading:
    """One field reading: the three axes, the combined field, the units text,
    when it was taken (UTC) and the status it came with (0, or a condition
    such as 26 over range when asked to keep those).

    It unpacks as the five values x, y, z, combined, units; equality compares
    the values and the status, not the time."""

    x: float
    y: float
    z: float
    combined: float
    units: str
    time: Optional[datetime.datetime] = field(default=None, compare=False)
    status: int = 0

    _fields: ClassVar[Tuple[str, ...]] = ("x", "y", "z", "combined", "units")

    def __iter__(self) -> Iterator[Union[float, str]]:
        values: Tuple[Union[float, str], ...] = (self.x, self.y, self.z, self.combined, self.units)
        return iter(values)

    def __len__(self) -> int:
        return 5

    def __getitem__(self, index: int) -> Union[float, str]:
        return tuple(self)[index]

    def __str__(self) -> str:
        return "X %.3f  Y %.3f  Z %.3f  combined %.3f %s" % (self.x, self.y, self.z, self.combined, self.units)


@dataclass(frozen=True)
class Port:
    """A serial device: its path, the COM name the library reaches it by (None
    when it has none), its stable names, and a note (the override that maps it)."""

    device: str
    com_name: Optional[str]
    stable_names: Tuple[str, ...] = ()
    note: str = ""


@dataclass(frozen=True)
class Detection:
    """A probe that answered detection on a connection: the label that found it,
    its identity texts, and the status of its initialisation (0 when complete)."""

    connection: str
    label: str
    model: str
    serial_number: str
    firmware: str
    calibration_date: str
    status: int = 0
