"""Field plots of a reading log: the CSV that `zelprobe read --csv` (or
`python -m zelprobe read --csv`) writes. matplotlib is needed only here."""

import csv
import datetime
import math
import os
from dataclasses import dataclass, field
from typing import Any, Dict, List, Optional, Sequence

REQUIRED = ("time", "x", "y", "z", "combined", "units")
AXES = (("x", "X"), ("y", "Y"), ("z", "Z"), ("combined", "combined"))
# A log of several probes names each row's probe in one of these columns.
PROBE_COLUMNS = ("probe", "connection")
# A venv sees Debian's python3-matplotlib only when made to see the system's
# packages, so the hint names that venv too.
MATPLOTLIB_HINT = ("plotting needs matplotlib, which this Python does not see: pip install 'zelprobe[plot]' "
                   "(or, on Debian, apt-get install python3-matplotlib, and in a venv make it with "
                   "python3 -m venv --system-site-packages)")


class LogError(Exception):
    """A log that cannot be plotted; the text is one line naming the row and column."""


# Statuses that still come with a reading (conditions); any other status in
# a log's status column is a failed reading, logged with empty values.
USABLE_STATUSES = (0, 10, 26, 27, 30)


@dataclass
class Series:
    """The readings of one probe in a log."""

    times: List[datetime.datetime] = field(default_factory=list)
    values: Dict[str, List[float]] = field(default_factory=lambda: {k: [] for k, _ in AXES})
    units: List[str] = field(default_factory=list)
    gaps: List[datetime.datetime] = field(default_factory=list)  # times of failed readings


@dataclass
class Log:
    """The readings of one or more log files, one Series per probe: a probe
    is a value of the log's probe column, else a file (by its name)."""

    paths: List[str]
    series: Dict[str, Series]
    start: datetime.datetime

    @property
    def title(self) -> str:
        return ", ".join(os.path.basename(p) for p in self.paths)

    def seconds(self, name: str) -> List[float]:
        return [(t - self.start).total_seconds() for t in self.series[name].times]


def _time(text: str) -> datetime.datetime:
    stamp = text.strip()
    if stamp.endswith("Z"):
        stamp = stamp[:-1] + "+00:00"
    moment = datetime.datetime.fromisoformat(stamp)
    if moment.tzinfo is None:
        moment = moment.replace(tzinfo=datetime.timezone.utc)
    return moment


def _read_file(path: str, probe_name: str, series: Dict[str, Series]) -> None:
    name = os.fspath(path)
    try:
        with open(name, newline="", encoding="utf-8", errors="replace") as f:
            rows = list(csv.reader(f))
    except OSError as error:
        raise LogError("%s: cannot be read: %s" % (name, error.strerror or error)) from None
    except csv.Error as error:
        raise LogError("%s: not a CSV file: %s" % (name, error)) from None
    if not rows or not any(cell.strip() for cell in rows[0]):
        raise LogError("%s: row 1: the file is empty (a header row is needed: %s)" % (name, ",".join(REQUIRED)))
    header = [cell.strip() for cell in rows[0]]
    for column in REQUIRED:
        if column not in header:
            raise LogError("%s: row 1, column '%s': missing from the header" % (name, column))
    index = {column: header.index(column) for column in header}
    probe_column = next((c for c in PROBE_COLUMNS if c in index), None)

    readings = 0
    for number, row in enumerate(rows[1:], start=2):
        if not any(cell.strip() for cell in row):
            continue  # a blank line, as an editor may leave at the end

        def cell(column: str) -> str:
            if index[column] >= len(row):
                raise LogError("%s: row %d, column '%s': missing (the row has %d fields, the header %d)"
                               % (name, number, column, len(row), len(header)))
            return row[index[column]]

        try:
            moment = _time(cell("time"))
        except ValueError:
            raise LogError("%s: row %d, column 'time': '%s' is not a time such as 2026-01-31T12:00:00.000Z"
                           % (name, number, cell("time"))) from None
        # A short row is reported by the value it lacks first, below.
        status_text = row[index["status"]].strip() if "status" in index and index["status"] < len(row) else "0"
        try:
            status = int(status_text)
        except ValueError:
            raise LogError("%s: row %d, column 'status': '%s' is not a status code" % (name, number, status_text)) \
                from None
        if status not in USABLE_STATUSES:
            # A failed reading: a gap for the running average, no point to draw.
            probe = cell(probe_column).strip() if probe_column else probe_name
            series.setdefault(probe, Series()).gaps.append(moment)
            readings += 1
            continue
        values = {}
        for column, _ in AXES:
            text = cell(column)
            try:
                value = float(text)
            except ValueError:
                value = math.nan
            if not math.isfinite(value):
                raise LogError("%s: row %d, column '%s': '%s' is not a number" % (name, number, column, text))
            values[column] = value
        probe = cell(probe_column).strip() if probe_column else probe_name
        s = series.setdefault(probe, Series())
        readings += 1
        s.times.append(moment)
        for column, value in values.items():
            s.values[column].append(value)
        units = cell("units").strip()
        if units not in s.units:
            s.units.append(units)
    if not readings:
        raise LogError("%s: row 2: no readings after the header" % name)


def load_log(*paths: str) -> Log:
    """Reads one or more logs into one Series per probe; raises LogError
    naming the file, row and column of the first fault."""
    if not paths:
        raise LogError("no log given")
    names = [os.fspath(p) for p in paths]
    stems = [os.path.splitext(os.path.basename(n))[0] for n in names]
    series: Dict[str, Series] = {}
    for name, stem in zip(names, stems):
        # One file is one probe unless it says otherwise; several are told apart by name.
        label = "" if len(names) == 1 else (stem if stems.count(stem) == 1 else name)
        _read_file(name, label, series)
    start = min(min(s.times + s.gaps) for s in series.values())
    return Log(names, series, start)


@dataclass
class Exposure:
    """A probe's running average against a standard's reference level, in the
    probe's own units, computed by the library (zelprobe.exposure)."""

    seconds: List[float]
    average: List[float]
    reference: float
    label: str  # the reference level, its standard and source


def exposure(log: Log, name: str, standard: str, frequency: str) -> Exposure:
    """The running average of a probe's combined field at each of its
    readings; raises LogError with the library's reason when the standard,
    the frequency or the probe's units do not fit."""
    from . import exposure as library

    s = log.series[name]
    if len(s.units) != 1:
        raise LogError("%s: the probe's readings have %s units; one is needed for its average"
                       % (name or log.title, "several" if s.units else "no"))
    try:
        assessment = library.Assessment.for_standard(standard, s.units[0], frequency)
    except library.ExposureError as error:
        raise LogError("%s: %s" % (name or log.title, error)) from None
    with assessment:
        events = [(t, v, True) for t, v in zip(s.times, s.values["combined"])] + [(t, math.nan, False)
                                                                                   for t in s.gaps]
        events.sort(key=lambda e: e[0])
        seconds, average = [], []
        for moment, value, valid in events:
            at = (moment - log.start).total_seconds()
            assessment.add(at, value, valid)
            now = assessment.average(at)
            seconds.append(at)
            average.append(now.value)
        level = assessment.level
        assert level is not None  # for_standard sets it
        reference = level.value / assessment.scale
        label = "%s reference level %.4g %s%s (%s)" % (standard, reference, s.units[0],
                                                        ", plane-wave equivalent" if level.plane_wave else "",
                                                        level.source)
        return Exposure(seconds, average, reference, label)


def figure(log: Log, fig: Any = None, standard: Optional[str] = None, frequency: Optional[str] = None) -> Any:
    """Draws the log into fig (a new matplotlib Figure when None): one panel
    per axis and one for the combined field, one line per probe, against
    seconds since the log's first reading. With a standard and a frequency,
    the combined panel also shows each probe's running average and the
    reference level."""
    assessed = {}
    if standard:
        assessed = {probe: exposure(log, probe, standard, frequency or "") for probe in log.series}
    if fig is None:
        from matplotlib.figure import Figure  # type: ignore[import]

        fig = Figure(figsize=(9, 8))
    panels = fig.subplots(len(AXES), 1, sharex=True)
    several = len(log.series) > 1
    for panel, (column, title) in zip(panels, AXES):
        units: List[str] = []
        for probe, s in log.series.items():
            panel.plot(log.seconds(probe), s.values[column], marker=".", label=probe or "field")
            units += [u for u in s.units if u not in units]
        if column == "combined":
            for probe, e in assessed.items():
                panel.plot(e.seconds, e.average, linestyle="--",
                           label="%srunning average" % (probe + " " if probe else ""))
                panel.axhline(e.reference, color="red", linewidth=1.2, label=e.label)
        panel.set_ylabel("%s (%s)" % (title, ", ".join(u or "no units" for u in units)))
        panel.grid(True, alpha=0.3)
        if several or (assessed and column == "combined"):
            panel.legend(loc="upper right", fontsize="small")
    panels[-1].set_xlabel("seconds since %s UTC" % log.start.strftime("%Y-%m-%d %H:%M:%S"))
    fig.suptitle(log.title)
    fig.tight_layout()
    return fig


def plot(paths: Sequence[str], output: Optional[str] = None, show: bool = False, standard: Optional[str] = None,
         frequency: Optional[str] = None) -> Any:
    """Draws the logs; writes the figure to output (its format from the file's
    suffix) and, with show, opens a window. Returns the figure."""
    log = load_log(*([paths] if isinstance(paths, (str, os.PathLike)) else paths))
    if not show:
        drawn = figure(log, standard=standard, frequency=frequency)  # no pyplot: no window system is touched
        if output:
            drawn.savefig(output)
        return drawn
    import matplotlib.pyplot as pyplot  # type: ignore[import]

    drawn = figure(log, pyplot.figure(figsize=(9, 8)), standard, frequency)
    if output:
        drawn.savefig(output)
    pyplot.show()
    return drawn
