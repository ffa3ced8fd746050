"""python -m zelprobe: readings of a probe (the simulated one by default), and
plots of a reading log.

    python -m zelprobe                               five readings of the simulated probe
    python -m zelprobe read --model QV-71xx --connection COM3 --count 10 --csv log.csv
    python -m zelprobe plot log.csv -o field.png     needs matplotlib (zelprobe[plot])
    python -m zelprobe plot a.csv b.csv --show       one line per probe, in a window
    python -m zelprobe plot log.csv -o e.png --standard icnirp-2020-public --frequency 900MHz
                                                     and the running average against the reference level
"""

import argparse
import datetime
import os
import sys
import time
from typing import List, NoReturn, Optional

import zelprobe

# As the zelprobe program: 1 a wrong command line, 2 a library status, 3 a file.
# plot gives 3 for a log it cannot read or a figure it cannot write, 1 when it
# cannot draw at all (no matplotlib, no display).
EXIT_OK, EXIT_USAGE, EXIT_STATUS, EXIT_FILE = 0, 1, 2, 3
CSV_HEADER = "time,elapsed_s,x,y,z,combined,units,status\n"


def _csv_field(text: str) -> str:
    if not any(c in text for c in ',"\r\n'):
        return text
    return '"' + text.replace('"', '""') + '"'


def _utc(moment: datetime.datetime) -> str:
    return moment.strftime("%Y-%m-%dT%H:%M:%S.") + "%03dZ" % (moment.microsecond // 1000)


def run_read(args: argparse.Namespace) -> int:
    log = None
    if args.csv:
        try:
            log = open(args.csv, "w", encoding="utf-8", newline="")
        except OSError as error:
            print("zelprobe: %s: cannot be created: %s" % (args.csv, error.strerror), file=sys.stderr)
            return EXIT_FILE
    try:
        with zelprobe.Probe(args.model, args.connection) as probe:
            print("%s, serial number %s" % (probe.model, probe.serial_number))
            if log:
                log.write(CSV_HEADER)
            start = time.monotonic()
            for reading in probe.stream(args.interval, args.count or None, conditions=True):
                line = str(reading)
                if reading.status:
                    line += "  (%s)" % zelprobe.describe(reading.status).strip()
                print(line, flush=True)
                if log:
                    taken = reading.time or datetime.datetime.now(datetime.timezone.utc)
                    log.write(",".join([_utc(taken), "%.3f" % (time.monotonic() - start)]
                                       + ["%.7g" % v for v in (reading.x, reading.y, reading.z, reading.combined)]
                                       + [_csv_field(reading.units), str(reading.status)]) + "\n")
    except zelprobe.ZelProbeError as error:
        print("zelprobe: %s" % error.text, file=sys.stderr)
        return EXIT_STATUS
    except OSError as error:  # the library itself, or the log file
        print("zelprobe: %s" % error, file=sys.stderr)
        return EXIT_FILE
    except KeyboardInterrupt:
        pass
    finally:
        if log:
            log.close()
    return EXIT_OK


def run_plot(args: argparse.Namespace) -> int:
    if not args.output and not args.show:
        print("zelprobe plot: give -o FILE, --show, or both", file=sys.stderr)
        return EXIT_USAGE
    if bool(args.standard) != bool(args.frequency):
        print("zelprobe plot: --standard and --frequency go together", file=sys.stderr)
        return EXIT_USAGE
    from . import _plot

    if args.standard:
        from . import exposure

        # The standard and the frequency are the command line's; the units are the log's.
        refused = exposure.explain(args.standard, None, args.frequency)
        if refused:
            print("zelprobe plot: %s" % refused, file=sys.stderr)
            return EXIT_USAGE
    try:
        log = _plot.load_log(*args.log)
        if args.standard:
            # Refusals (standard, frequency, units) come before any drawing.
            for name in log.series:
                _plot.exposure(log, name, args.standard, args.frequency)
    except _plot.LogError as error:
        print("zelprobe plot: %s" % error, file=sys.stderr)
        return EXIT_FILE
    try:
        import matplotlib  # type: ignore[import]
    except ImportError:
        print("zelprobe plot: %s" % _plot.MATPLOTLIB_HINT, file=sys.stderr)
        return 1
    if args.show and not sys.platform.startswith("win") and sys.platform != "darwin" \
            and not (os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY")):
        print("zelprobe plot: --show needs a display (DISPLAY is not set); use -o FILE", file=sys.stderr)
        return 1
    if not args.show:
        matplotlib.use("Agg")
    try:
        _plot.plot(args.log, args.output, args.show, args.standard, args.frequency)
    except OSError as error:  # an output file that cannot be written
        print("zelprobe plot: %s: %s" % (args.output, error), file=sys.stderr)
        return EXIT_FILE
    except ValueError as error:  # a suffix that names no format
        print("zelprobe plot: %s: %s" % (args.output, error), file=sys.stderr)
        return EXIT_USAGE
    if args.output:
        probes = len(log.series)
        readings = sum(len(s.times) for s in log.series.values())
        print("%s: %d reading%s of %d probe%s" % (args.output, readings, "" if readings == 1 else "s",
                                                   probes, "" if probes == 1 else "s"))
    return EXIT_OK


class _Parser(argparse.ArgumentParser):
    """argparse's parser with the command line's exit code for a wrong command line."""

    def error(self, message: str) -> NoReturn:
        self.print_usage(sys.stderr)
        self.exit(EXIT_USAGE, "%s: error: %s\n" % (self.prog, message))


def parser() -> argparse.ArgumentParser:
    top = _Parser(prog="python -m zelprobe", description=__doc__,
                                  formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = top.add_subparsers(dest="command")
    read = commands.add_parser("read", help="read a probe (the simulated probe by default)")
    read.add_argument("--model", default="Virtual", help="model label (default Virtual)")
    read.add_argument("--connection", default="SIMULATED", help="COM3, ASRL3::INSTR or SIMULATED")
    read.add_argument("--count", type=int, default=5, help="readings to take, 0 for no end (default 5)")
    read.add_argument("--interval", type=float, default=0.0, help="seconds between readings (default 0)")
    read.add_argument("--csv", metavar="FILE", help="also log the readings as CSV, as zelprobe read --csv does")
    read.set_defaults(run=run_read)
    plot = commands.add_parser("plot", help="plot a CSV log of readings (needs matplotlib)")
    plot.add_argument("log", nargs="+", help="CSV written by zelprobe read --csv; several files are several probes")
    plot.add_argument("-o", "--output", metavar="FILE", help="write the figure (PNG, SVG or PDF by suffix)")
    plot.add_argument("--show", action="store_true", help="open a window with the figure")
    plot.add_argument("--standard", metavar="ID",
                      help="draw the running average and the reference level of this exposure standard "
                           "(icnirp-2020-public, fcc-occupational, ...; see docs/exposure.md)")
    plot.add_argument("--frequency", metavar="F", help="the field's frequency for --standard: Hz, or 900MHz, 2.45GHz")
    plot.set_defaults(run=run_plot)
    return top


def main(argv: Optional[List[str]] = None) -> int:
    argv = list(sys.argv[1:] if argv is None else argv)
    # Without a command it reads, as it always has: python -m zelprobe --count 3.
    if not argv or argv[0].startswith("-") and argv[0] not in ("-h", "--help"):
        argv.insert(0, "read")
    args = parser().parse_args(argv)
    if args.command == "read" and (args.count < 0 or args.interval < 0):
        print("zelprobe read: --count and --interval need 0 or more", file=sys.stderr)
        return EXIT_USAGE
    return int(args.run(args))


if __name__ == "__main__":
    sys.exit(main())
