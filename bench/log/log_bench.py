"""What unattended logging costs: `zelprobe log` reading emulated probes into
a log folder, with the figures the performance page gives: rows written
against readings taken, CPU time per reading, resident size at the start and
at the end, and what syncing costs (the same run syncing after every row and
practically never).

    python3 bench/log/log_bench.py [--probes 8] [--interval 0.1] [--seconds 600]
                                   [--compare-seconds 60] [--json FILE]

The programs are those of build/ unless ZELPROBE_CLI and ZELPROBE_EMU name
others. The emulators run in a process of their own (zelprobe-emu --lines N),
so the figures are the logging process's alone."""

import argparse
import csv
import glob
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CLI = os.environ.get("ZELPROBE_CLI", os.path.join(ROOT, "build", "tools", "zelprobe", "zelprobe"))
EMU = os.environ.get("ZELPROBE_EMU", os.path.join(ROOT, "build", "tools", "zelprobe-emu", "zelprobe-emu"))
PAGE = os.sysconf("SC_PAGE_SIZE")
TICK = os.sysconf("SC_CLK_TCK")


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def run(probes, interval, seconds, sync, folder):
    """One run; its figures."""
    links = os.path.join(folder, "lines")
    os.makedirs(links)
    emu = subprocess.Popen([EMU, "--model", "8310", "--lines", str(probes), "--link-dir", links, "--field", "3", "4",
                            "12"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, universal_newlines=True)
    try:
        for _ in range(probes):
            emu.stdout.readline()
        env = dict(os.environ)
        args = [CLI, "log", "--dir", os.path.join(folder, "logs"), "--interval", str(interval), "--sync", str(sync)]
        for n in range(1, probes + 1):
            env["ZELPROBE_COM%d" % (20 + n)] = os.path.join(links, "com%d" % n)
            args += ["--probe", "QV-8310@COM%d" % (20 + n)]
        log = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env,
                               universal_newlines=True)
        settle = min(10.0, seconds / 6)
        time.sleep(settle)
        rss_start, cpu_start, t_start = rss_kib(log.pid), cpu_seconds(log.pid), time.monotonic()
        rss_samples = [rss_start]
        end = t_start + seconds - settle
        while time.monotonic() < end:
            time.sleep(min(5.0, max(0.0, end - time.monotonic())))
            rss_samples.append(rss_kib(log.pid))
        rss_end, cpu_end, t_end = rss_kib(log.pid), cpu_seconds(log.pid), time.monotonic()
        log.send_signal(signal.SIGTERM)
        _, status, usage = os.wait4(log.pid, 0)
        summary = log.stderr.read()
        log.stderr.close()
        log.returncode = status
    finally:
        emu.terminate()
        emu.wait(timeout=30)
        emu.stdout.close()
    readings = sum(int(line.split(": ")[1].split(" readings")[0]) for line in summary.splitlines()
                   if " readings, " in line)
    rows = good = 0
    for path in glob.glob(os.path.join(folder, "logs", "*.csv")):
        with open(path, newline="") as f:
            for row in list(csv.reader(f))[1:]:
                rows += 1
                good += row[8] == "0"
    measured = t_end - t_start
    return {
        "probes": probes, "interval": interval, "seconds": seconds, "sync": sync,
        "readings": readings, "rows": rows, "good_rows": good,
        "readings_per_second": readings / seconds,
        "cpu_us_per_reading_whole_run": 1e6 * (usage.ru_utime + usage.ru_stime) / max(1, readings),
        "cpu_share_of_one_core": (cpu_end - cpu_start) / measured,
        "rss_kib_start": rss_start, "rss_kib_end": rss_end, "rss_kib_max_sampled": max(rss_samples),
        "exit": os.waitstatus_to_exitcode(status),
        "summary": summary,
    }


def table(results):
    head = ("| run | readings | rows written | CPU per reading | CPU of one core | RSS start | RSS end |\n"
            "|---|---:|---:|---:|---:|---:|---:|\n")
    lines = []
    for r in results:
        lines.append("| %d probes, %g s, --sync %g, %d s | %d | %d | %.0f us | %.2f %% | %d KiB | %d KiB |" % (
            r["probes"], r["interval"], r["sync"], r["seconds"], r["readings"], r["rows"],
            r["cpu_us_per_reading_whole_run"], 100 * r["cpu_share_of_one_core"], r["rss_kib_start"],
            r["rss_kib_end"]))
    return head + "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--probes", type=int, default=8)
    parser.add_argument("--interval", type=float, default=0.1)
    parser.add_argument("--seconds", type=float, default=600)
    parser.add_argument("--compare-seconds", type=float, default=60)
    parser.add_argument("--json")
    a = parser.parse_args()
    results = []
    for seconds, sync in ((a.seconds, 1), (a.compare_seconds, 0), (a.compare_seconds, 3600)):
        if seconds <= 0:
            continue
        folder = tempfile.mkdtemp(prefix="zelprobe-log-bench-")
        try:
            results.append(run(a.probes, a.interval, seconds, sync, folder))
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        r = results[-1]
        print("%d probes every %g s for %d s, --sync %g: %d readings, %d rows (%d good), %.0f us CPU per reading, "
              "RSS %d -> %d KiB, exit %d" % (r["probes"], r["interval"], r["seconds"], r["sync"], r["readings"],
                                             r["rows"], r["good_rows"], r["cpu_us_per_reading_whole_run"],
                                             r["rss_kib_start"], r["rss_kib_end"], r["exit"]), flush=True)
    print()
    print(table(results))
    if a.json:
        with open(a.json, "w") as f:
            json.dump(results, f, indent=1)
    return 0 if all(r["rows"] == r["readings"] for r in results) else 1


if __name__ == "__main__":
    sys.exit(main())
