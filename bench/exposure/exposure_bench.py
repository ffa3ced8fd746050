"""What assessing long logs costs: `zelprobe exposure` on logs of 1 million
and 30 million rows (one probe at 1 Hz, as `zelprobe log` writes them: a year
at 1 Hz is 31.5 million), once for the text output and once also writing the
HTML report, with the wall time, the rows a second and the peak resident size
of the process (from wait4).

    python3 bench/exposure/exposure_bench.py [--rows 1000000 30000000] [--keep DIR] [--json FILE]

The program is that of build/ unless ZELPROBE_CLI names another. The logs are
written to a scratch folder first (about 80 bytes a row) and removed after."""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CLI = os.environ.get("ZELPROBE_CLI", os.path.join(ROOT, "build", "tools", "zelprobe", "zelprobe"))
START = 1772359200  # 2026-03-01T10:00:00Z


def write_log(path, rows):
    """A field that rises and falls over each hour, one failed reading in
    10000, the columns of zelprobe log."""
    with open(path, "w", encoding="ascii", newline="") as f:
        f.write("time,elapsed_s,probe,x,y,z,combined,units,status,text\n")
        chunk = []
        for s in range(rows):
            t = time.gmtime(START + s)
            stamp = "%04d-%02d-%02dT%02d:%02d:%02d.000Z" % t[:6]
            if s % 10000 == 9999:
                chunk.append("%s,%d,COM3,,,,,V/m,9,timeout\n" % (stamp, s))
            else:
                v = 20.0 + (s % 3600) / 100.0
                chunk.append("%s,%d,COM3,0.000,0.000,%.3f,%.3f,V/m,0,\n" % (stamp, s, v, v))
            if len(chunk) == 100000:
                f.write("".join(chunk))
                chunk = []
        f.write("".join(chunk))


def run(args):
    """Wall time, peak RSS (KiB) and CPU time of one run. GNU time measures it
    where installed: the peak of a child forked from this Python process would
    start at Python's own size."""
    command = [CLI, "exposure"] + args
    if os.path.exists("/usr/bin/time"):
        r = subprocess.run(["/usr/bin/time", "-f", "%e %M %U %S"] + command, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, universal_newlines=True)
        if r.returncode != 0:
            raise SystemExit("zelprobe exposure %s failed: %s" % (" ".join(args), r.stderr))
        wall, rss, user, system = r.stderr.strip().splitlines()[-1].split()
        return float(wall), int(rss), float(user) + float(system)
    began = time.monotonic()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.monotonic() - began
    error = process.stderr.read().decode()
    process.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit("zelprobe exposure %s failed: %s" % (" ".join(args), error))
    return wall, usage.ru_maxrss, usage.ru_utime + usage.ru_stime


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rows", type=int, nargs="+", default=[1000000, 30000000])
    parser.add_argument("--keep", help="write the logs here and keep them")
    parser.add_argument("--json", help="also write the figures to this file")
    parser.add_argument("--write", nargs=2, metavar=("LOG", "ROWS"), help=argparse.SUPPRESS)
    options = parser.parse_args()
    if options.write:
        write_log(options.write[0], int(options.write[1]))
        return
    folder = options.keep or tempfile.mkdtemp(prefix="zelprobe-exposure-bench-")
    os.makedirs(folder, exist_ok=True)
    results = []
    try:
        for rows in options.rows:
            log = os.path.join(folder, "%d.csv" % rows)
            if not os.path.exists(log):
                # In a process of its own, so that this one stays small.
                subprocess.run([sys.executable, __file__, "--write", log, str(rows)], check=True)
            size = os.path.getsize(log)
            for kind, extra in (("text", []), ("text and --report", ["--report", os.path.join(folder, "r.html")])):
                wall, rss, cpu = run([log, "--standard", "icnirp-2020-public", "--frequency", "900MHz"] + extra)
                results.append({"rows": rows, "bytes": size, "output": kind, "wall_s": wall, "cpu_s": cpu,
                                "rows_per_s": rows / wall, "peak_rss_kib": rss})
                print("%d rows, %s: %.2f s, %.2f M rows/s, peak RSS %d KiB" % (rows, kind, wall, rows / wall / 1e6, rss),
                      file=sys.stderr)
    finally:
        if not options.keep:
            shutil.rmtree(folder, ignore_errors=True)
    print("| rows | log | output | wall time | CPU time | rows a second | peak RSS |")
    print("|---:|---:|---|---:|---:|---:|---:|")
    for r in results:
        print("| %d | %.0f MB | %s | %.2f s | %.2f s | %.2f M | %d KiB |" % (
            r["rows"], r["bytes"] / 1e6, r["output"], r["wall_s"], r["cpu_s"], r["rows_per_s"] / 1e6,
            r["peak_rss_kib"]))
    if options.json:
        with open(options.json, "w") as f:
            json.dump(results, f, indent=1)


if __name__ == "__main__":
    main()
