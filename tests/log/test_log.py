"""`zelprobe log` against emulated probes: every answered reading in the
files after a kill, appending after a clean cut, lost lines recovered, write
errors held, signals and the summary.

ZELPROBE_CLI, ZELPROBE_EMU (zelprobe-emu) and ZELPROBE_SERVE_EMU
(serve_emu_lines, lines steered from stdin) name the programs."""

import csv
import glob
import json
import os
import random
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import children  # noqa: E402

# The monitor's tests wait on a condition as these do.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "serve"))
from servetest import wait_for  # noqa: E402

CLI = os.environ.get("ZELPROBE_CLI")
EMU = os.environ.get("ZELPROBE_EMU")
LINES = os.environ.get("ZELPROBE_SERVE_EMU")
MISSING = [n for n, p in (("ZELPROBE_CLI", CLI), ("ZELPROBE_EMU", EMU), ("ZELPROBE_SERVE_EMU", LINES))
           if not p or not os.path.exists(p)]
if MISSING:
    raise RuntimeError("cannot run: set " + ", ".join(MISSING))

HEADER = ["time", "elapsed_s", "probe", "x", "y", "z", "combined", "units", "status", "text", "record"]
BOUND = 60.0
DOCS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs")


class SteeredLines:
    """Emulated lines on COM5 onwards whose traffic the test can ask for."""

    def __init__(self, *models):
        self.process = children.popen([LINES] + list(models), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        universal_newlines=True, bufsize=1)
        self.paths = [self.process.stdout.readline().strip() for _ in models]
        self.ports = ["COM%d" % (5 + i) for i in range(len(models))]

    def env(self):
        return {"ZELPROBE_" + p: path for p, path in zip(self.ports, self.paths)}

    def ask(self, number, command):
        self.process.stdin.write("%d %s\n" % (number, command))
        if command != "commands":
            return self.process.stdout.readline().strip()
        out = []
        while True:
            line = self.process.stdout.readline().strip()
            if line == ".":
                return out
            out.append(line)

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=30)
        self.process.stdout.close()


class Emulator:
    """One zelprobe-emu process: on a link (a COM name that outlives it) or
    listening on a TCP port."""

    def __init__(self, model, link=None, listen=None):
        args = [EMU, "--model", model, "--field", "3", "4", "12"]
        args += ["--link", link] if link else []
        args += ["--listen", listen] if listen else []
        self.process = children.popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        universal_newlines=True)
        self.target = self.process.stdout.readline().strip()
        if not self.target:
            raise RuntimeError("the emulator did not start: " + self.process.stderr.read())

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=30)
        self.process.stdout.close()
        self.process.stderr.close()


class Logger:
    """`zelprobe log` running in the background; stderr collected."""

    def __init__(self, args, env=None, limit_file_size=None, command="log"):
        full = dict(os.environ)
        full.update(env or {})

        def limits():
            if limit_file_size:
                resource.setrlimit(resource.RLIMIT_FSIZE, (limit_file_size, limit_file_size))

        self.process = children.popen([CLI, command] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        stdin=subprocess.DEVNULL, universal_newlines=True, env=full,
                                        preexec_fn=limits)
        self.err = []
        self.pumping = threading.Thread(target=self.pump, daemon=True)
        self.pumping.start()

    def pump(self):
        for line in self.process.stderr:
            self.err.append(line)

    def stderr(self):
        return "".join(self.err)

    def said(self, text):
        return text in self.stderr()

    def stop(self, sig=signal.SIGTERM, bound=BOUND):
        """Sends sig (None: waits for the end), then the exit code."""
        if sig is not None and self.process.poll() is None:
            self.process.send_signal(sig)
        code = self.process.wait(timeout=bound)
        self.pumping.join(timeout=BOUND)
        self.process.stdout.close()
        self.process.stderr.close()
        return code


def rows_of(folder):
    """{probe: [row dict, ...]} over every file, in file and line order."""
    out = {}
    for path in sorted(glob.glob(os.path.join(folder, "*.csv"))):
        with open(path, newline="") as f:
            text = f.read()
        if text:
            assert text.endswith("\n"), path + " ends in the middle of a line"
        reader = csv.reader(text.splitlines())
        assert next(reader) == HEADER, path
        for row in reader:
            assert len(row) == len(HEADER), (path, row)
            row = dict(zip(HEADER, row))
            out.setdefault(row["probe"], []).append(row)
    return out


def good(rows):
    return [r for r in rows if r["status"] == "0"]


def events_of(folder, probe):
    """The JSON objects of a probe's events files, in file and line order."""
    out = []
    for path in sorted(glob.glob(os.path.join(folder, probe + "_*.events.jsonl"))):
        with open(path) as f:
            text = f.read()
        assert not text or text.endswith("\n"), path + " ends in the middle of a line"
        out += [json.loads(line) for line in text.splitlines()]
    return out


def attempts_so_far(folder, probe):
    """Whole attempt lines written by now, while the logger runs."""
    count = 0
    for path in glob.glob(os.path.join(folder, probe + "_*.events.jsonl")):
        with open(path) as f:
            count += sum(1 for line in f if line.endswith("\n") and '"event":"attempt"' in line)
    return count


def summary_count(stderr, probe):
    """The readings the summary gives for a probe."""
    found = re.search(r"^  " + re.escape(probe) + r": (\d+) readings, (\d+) failed", stderr, re.M)
    assert found, stderr
    return int(found.group(1)), int(found.group(2))


def as_nobody():
    """How to run a command as a user without rights on root's folders: CI
    runs as root, which the mode bits do not stop."""
    return ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"] if os.geteuid() == 0 else []


class Metrics:
    """The /metrics of a logger started with --metrics-listen HOST:0, or at
    a URL."""

    def __init__(self, logger=None, url=None):
        if logger:
            url = wait_for("the metrics address",
                           lambda: re.search(r"metrics on (http://\S+)", logger.stderr())).group(1)
        self.url = url

    def text(self):
        with urllib.request.urlopen(self.url, timeout=BOUND) as r:
            return r.read().decode()

    def value(self, family, text=None):
        """The sum of a family's samples; None when it has none."""
        values = [float(m.group(1)) for m in re.finditer(r"^" + family + r"(?:\{[^}]*\})? (\S+)$",
                                                        text or self.text(), re.M)]
        return sum(values) if values else None


class SmallDisk:
    """A tmpfs of its own, small enough to fill at once: a real full disk.
    Mounting needs root (as CI runs); elsewhere the tests that need it skip."""

    def __init__(self, path, size="512k"):
        self.path = path
        os.makedirs(path)
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs", path], capture_output=True,
                           text=True)
        self.mounted = r.returncode == 0
        self.why = r.stderr.strip()
        self.filler = os.path.join(path, "filler")

    def fill(self):
        fd = os.open(self.filler, os.O_WRONLY | os.O_CREAT | os.O_APPEND)
        try:
            while True:
                os.write(fd, b"\0" * 4096)
        except OSError:
            pass
        finally:
            os.close(fd)

    def free(self):
        os.remove(self.filler)

    def close(self):
        if self.mounted:
            subprocess.run(["umount", "-l", self.path], capture_output=True)


class LogFixture(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="zelprobe-log-")
        self.logs = os.path.join(self.folder, "logs")
        self.disks = []

    def tearDown(self):
        # A test that failed before stopping its logger must not leave it
        # reading beside the next test.
        children.end_all()
        for disk in self.disks:
            disk.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def small_disk(self):
        """Logs on a disk of their own that the test fills and frees."""
        disk = SmallDisk(os.path.join(self.folder, "disk%d" % len(self.disks)))
        self.disks.append(disk)
        if not disk.mounted:
            self.skipTest("a small tmpfs cannot be mounted here: " + disk.why)
        self.logs = os.path.join(disk.path, "logs")
        return disk

    def rows(self):
        return rows_of(self.logs)


class FilesAndRestarts(LogFixture):
    def test_killed_at_a_random_moment_loses_at_most_the_reading_in_flight_and_restarts_after_a_clean_cut(self):
        lines = SteeredLines("8310", "8310")
        try:
            args = ["--dir", self.logs, "--interval", "0.05", "--sync", "1"]
            for p in lines.ports:
                args += ["--probe", "QV-8310@" + p]
            logger = Logger(args, env=lines.env())
            wait_for("rows of both probes", lambda: len(self.rows()) == 2 and all(
                len(r) >= 5 for r in self.rows().values()))
            time.sleep(random.uniform(0.0, 1.0))
            logger.stop(signal.SIGKILL)
            rows = self.rows()
            for n, port in enumerate(lines.ports, start=1):
                # One field reading of this model is one data command.
                answered = lines.ask(n, "commands").count("D3\\r")
                written = len(good(rows[port]))
                self.assertIn(written, (answered - 1, answered), port)

            # A crash in the middle of a row: the restart cuts it off and says so.
            before = rows_of(self.logs)
            path = sorted(glob.glob(os.path.join(self.logs, "COM5_*.csv")))[-1]
            with open(path, "a") as f:
                f.write("2026-01-01T00:00:00.000Z,1.0,COM5,3,4")
            logger = Logger(args + ["--count", "3"], env=lines.env())
            self.assertEqual(logger.stop(None), 0, logger.stderr())
            self.assertIn("cut off an incomplete last line", logger.stderr())
            after = self.rows()
            for port in lines.ports:
                self.assertEqual(after[port][:len(before[port])], before[port])
                self.assertEqual(len(after[port]), len(before[port]) + 3)
        finally:
            lines.close()

    def test_header_once_rows_appended_and_summary_at_the_end(self):
        for run in range(2):
            logger = Logger(["--dir", self.logs, "--interval", "0.02", "--count", "4"])
            self.assertEqual(logger.stop(None), 0, logger.stderr())
            self.assertIn("SIMULATED: 4 readings, 0 failed", logger.stderr())
        files = glob.glob(os.path.join(self.logs, "SIMULATED_????-??-??.csv"))
        self.assertEqual(len(files), 1, files)
        with open(files[0]) as f:
            self.assertEqual(f.read().count("time,elapsed_s"), 1)
        rows = self.rows()["SIMULATED"]
        self.assertEqual(len(rows), 8)
        self.assertTrue(all(r["units"] == "V/m" and r["text"] == "" for r in rows))

    def test_stop_signals_end_with_exit_0_and_sighup_opens_the_file_again(self):
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(sig.name):
                shutil.rmtree(self.logs, ignore_errors=True)
                logger = Logger(["--dir", self.logs, "--interval", "0.02"])
                wait_for("rows", lambda: len(self.rows().get("SIMULATED", [])) > 3)
                if sig == signal.SIGINT:
                    # logrotate's way: move the file, then SIGHUP.
                    path = glob.glob(os.path.join(self.logs, "*.csv"))[0]
                    os.rename(path, path + ".1")
                    logger.process.send_signal(signal.SIGHUP)
                    wait_for("a new file", lambda: os.path.exists(path) and len(self.rows().get("SIMULATED", [])))
                self.assertEqual(logger.stop(sig), 0, logger.stderr())
                self.assertIn("readings", logger.stderr())

    def test_wrong_command_lines_exit_1(self):
        for name, args in [
            ("no folder", []),
            ("duration unit", ["--dir", self.logs, "--duration", "5w"]),
            ("duration and count", ["--dir", self.logs, "--duration", "5", "--count", "3"]),
            ("sync", ["--dir", self.logs, "--sync", "-1"]),
            ("retry", ["--dir", self.logs, "--retry-max", "0"]),
            # Numbers that are no numbers, or beyond what a run can count.
            ("interval nan", ["--dir", self.logs, "--interval", "nan"]),
            ("interval inf", ["--dir", self.logs, "--interval", "inf"]),
            ("interval blank", ["--dir", self.logs, "--interval", " 1"]),
            ("sync nan", ["--dir", self.logs, "--sync", "nan"]),
            ("retry nan", ["--dir", self.logs, "--retry-max", "nan"]),
            ("duration nan", ["--dir", self.logs, "--duration", "nand"]),
            ("duration overflowing", ["--dir", self.logs, "--duration", "999999d"]),
            ("duration inf", ["--dir", self.logs, "--duration", "infs"]),
            ("count beyond", ["--dir", self.logs, "--count", "99999999999"]),
            ("https without --metrics-listen", ["--dir", self.logs, "--tls-cert", "c.pem", "--tls-key", "k.pem"]),
        ]:
            with self.subTest(name):
                r = subprocess.run([CLI, "log"] + args, capture_output=True, text=True, timeout=60)
                self.assertEqual(r.returncode, 1, r.stderr)
                # One line that says what is wrong, before any file or probe.
                self.assertEqual(len(r.stderr.splitlines()), 1, r.stderr)
                self.assertFalse(os.path.exists(self.logs))

    def test_folder_that_cannot_be_made_or_written_exits_3_before_any_probe(self):
        os.chmod(self.folder, 0o755)
        locked = os.path.join(self.folder, "locked")
        os.makedirs(locked, mode=0o755)
        for name, runner, command, args in [
            ("log: no parent", [], "log", ["--dir", os.path.join(self.folder, "no", "logs")]),
            ("log: a folder this user cannot write", as_nobody(), "log", ["--dir", locked, "--count", "3"]),
            ("serve --log: a folder this user cannot write", as_nobody(), "serve",
             ["--log", locked, "--listen", "127.0.0.1:0"]),
        ]:
            with self.subTest(name):
                if runner == [] and name != "log: no parent":
                    os.chmod(locked, 0o555)
                r = subprocess.run(runner + [CLI, command] + args, capture_output=True, text=True, timeout=60)
                self.assertEqual(r.returncode, 3, r.stderr)
                self.assertNotIn("holding the readings", r.stderr)
                self.assertEqual(os.listdir(locked), [])


class LostLines(LogFixture):
    def check_recovered(self, rows, lost, other, stderr):
        statuses = [r["status"] for r in rows[lost]]
        first_failure = statuses.index(next(s for s in statuses if s != "0"))
        back = next(i for i in range(first_failure, len(statuses)) if statuses[i] == "0")
        # A row per failed reading (3 in a row lose the probe), then readings
        # again: the attempts to create it again are no readings, no rows.
        self.assertEqual(back - first_failure, 3, statuses)
        self.assertTrue(all(r["text"] for r in rows[lost][first_failure:back]))
        readings, failed = summary_count(stderr, lost)
        self.assertEqual(len(rows[lost]), readings, stderr)
        self.assertEqual(len([s for s in statuses if s != "0"]), failed, stderr)
        # They are in the events file beside the rows, with their status.
        events = events_of(self.logs, lost)
        kinds = [e["event"] for e in events]
        self.assertEqual(kinds.count("lost"), 1, events)
        attempts = [e for e in events if e["event"] == "attempt"]
        self.assertTrue(attempts, events)
        self.assertEqual([e["attempt"] for e in attempts], list(range(1, len(attempts) + 1)))
        self.assertTrue(all(e["status"] != 0 and e["text"] and e["probe"] == lost for e in attempts), attempts)
        self.assertTrue(all(rows[lost][first_failure]["time"] < e["time"] < rows[lost][back]["time"]
                            for e in attempts), (attempts, rows[lost][first_failure:back + 1]))
        # The other probe read on meanwhile, with no failure at all.
        self.assertEqual([r["status"] for r in rows[other] if r["status"] != "0"], [])
        start, end = rows[lost][first_failure]["time"], rows[lost][back]["time"]
        self.assertTrue(any(start < r["time"] < end for r in rows[other]))

    def test_line_unplugged_and_plugged_back_under_the_same_com_name(self):
        link = os.path.join(self.folder, "adapter")
        emulator = Emulator("8310", link=link)
        lines = SteeredLines("8310")
        try:
            env = dict(lines.env(), ZELPROBE_COM9=link)
            logger = Logger(["--dir", self.logs, "--interval", "0.1", "--retry-max", "2", "--probe",
                             "QV-8310@COM9", "--probe", "QV-8310@" + lines.ports[0]], env=env)
            wait_for("readings", lambda: len(good(self.rows().get("COM9", []))) >= 3)
            emulator.stop()
            wait_for("failed attempts to create it again", lambda: attempts_so_far(self.logs, "COM9") >= 2)
            emulator = Emulator("8310", link=link)
            count = len(self.rows()["COM9"])
            wait_for("readings after the return", lambda: len(good(self.rows()["COM9"][count:])) >= 3)
            self.assertEqual(logger.stop(), 0)
            self.assertIn("COM9", logger.stderr())
            self.assertRegex(logger.stderr(), r"COM9: \d+ readings, \d+ failed: .*, 1 recovery")
            self.check_recovered(self.rows(), "COM9", lines.ports[0], logger.stderr())
        finally:
            emulator.stop()
            lines.close()

    def test_network_line_whose_server_stops_and_comes_back(self):
        server = Emulator("8310", listen="127.0.0.1:0")
        port = server.target.rsplit(":", 1)[1]
        lines = SteeredLines("8310")
        try:
            env = dict(lines.env(), ZELPROBE_COM9="socket://127.0.0.1:" + port)
            logger = Logger(["--dir", self.logs, "--interval", "0.1", "--retry-max", "2", "--probe",
                             "QV-8310@COM9", "--probe", "QV-8310@" + lines.ports[0]], env=env)
            wait_for("readings", lambda: len(good(self.rows().get("COM9", []))) >= 3)
            server.stop()
            wait_for("failures", lambda: attempts_so_far(self.logs, "COM9") >= 2)
            server = Emulator("8310", listen="127.0.0.1:" + port)
            count = len(self.rows()["COM9"])
            wait_for("readings after the return", lambda: len(good(self.rows()["COM9"][count:])) >= 3)
            self.assertEqual(logger.stop(), 0)
            self.check_recovered(self.rows(), "COM9", lines.ports[0], logger.stderr())
        finally:
            server.stop()
            lines.close()

    def test_stop_during_a_creation_on_a_silent_line_ends_at_once(self):
        lines = SteeredLines("7124HSE")
        try:
            self.assertTrue(lines.ask(1, "fault noreply always").startswith("OK"))
            probe = ["--model", "QV-71xx", "--connection", lines.ports[0]]
            for command, args in [("log", ["--dir", self.logs]), ("read", ["--count", "0"]),
                                  ("serve", ["--listen", "127.0.0.1:0"])]:
                with self.subTest(command):
                    lines.ask(1, "clear")
                    full = dict(os.environ, **lines.env())
                    p = children.popen([CLI, command] + args + probe, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL, env=full)
                    wait_for("the creation to begin", lambda: lines.ask(1, "commands"))
                    p.send_signal(signal.SIGINT)
                    # The creation alone would take half a minute to give up.
                    self.assertEqual(p.wait(timeout=10), 0)
        finally:
            lines.close()


class WriteErrors(LogFixture):
    def test_file_size_limit_is_reported_and_the_rows_held_without_a_crash(self):
        logger = Logger(["--dir", self.logs, "--interval", "0.01"], limit_file_size=2000)
        wait_for("the write error", lambda: "holding the readings" in logger.stderr())
        time.sleep(0.2)
        self.assertIsNone(logger.process.poll())
        # Readings that never reached the files: a failed run, said how many.
        self.assertEqual(logger.stop(), 3, logger.stderr())
        self.assertIn("File too large", logger.stderr())
        unwritten = re.search(r"log files in .*: \d+ rows written, 0 dropped while writing failed, "
                              r"([1-9]\d*) not written", logger.stderr())
        self.assertTrue(unwritten, logger.stderr())
        self.assertRegex(logger.stderr(), r"\b%s readings? never reached the files" % unwritten.group(1))
        rows = self.rows()["SIMULATED"]
        self.assertTrue(rows)
        self.assertTrue(all(r["status"] == "0" for r in rows))

    def test_removed_folder_is_reported_and_the_held_rows_written_when_it_can_be_made_again(self):
        logger = Logger(["--dir", self.logs, "--interval", "0.02"])
        wait_for("rows", lambda: len(self.rows().get("SIMULATED", [])) > 3)
        # The folder goes, and a file takes its name, so it cannot be made again.
        shutil.rmtree(self.logs)
        with open(self.logs, "w") as f:
            f.write("in the way\n")
        wait_for("the write error", lambda: "holding the readings" in logger.stderr())
        lost_at = time.time()
        time.sleep(0.3)
        back_at = time.time()
        os.remove(self.logs)
        wait_for("writing again", lambda: "writing again" in logger.stderr())
        self.assertEqual(logger.stop(), 0, logger.stderr())
        rows = self.rows()["SIMULATED"]
        stamps = [r["time"] for r in rows]
        self.assertEqual(stamps, sorted(stamps))
        # The rows read while nothing could be written reached the new file.
        iso = lambda t: time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(t)) + ".%03dZ" % int(t % 1 * 1000)
        self.assertTrue(any(iso(lost_at) < s < iso(back_at) for s in stamps), (iso(lost_at), iso(back_at)))


class FullDisk(LogFixture):
    def test_disk_full_for_a_while_keeps_whole_rows_of_one_writer_that_names_the_file(self):
        disk = self.small_disk()
        logger = Logger(["--dir", self.logs, "--interval", "0.01", "--sync", "0", "--metrics-listen", "127.0.0.1:0"])
        metrics = Metrics(logger)
        wait_for("rows", lambda: len(self.rows().get("SIMULATED", [])) > 5)
        # A second logger on the same files is refused at once, in one line.
        path = glob.glob(os.path.join(self.logs, "SIMULATED_*.csv"))[0]
        second = subprocess.run([CLI, "log", "--dir", self.logs, "--interval", "0.01"], capture_output=True,
                                text=True, timeout=60)
        self.assertEqual(second.returncode, 3, second.stderr)
        self.assertEqual(second.stderr.splitlines(), [second.stderr.strip()])
        self.assertIn(path, second.stderr)
        self.assertIn("in use", second.stderr)

        disk.fill()
        wait_for("the write error", lambda: logger.said("holding the readings"))
        # The message names the file that could not be written.
        self.assertRegex(logger.stderr(), r"log files in \S+: " + re.escape(path) +
                         r": No space left on device; holding the readings")
        wait_for("readings held", lambda: (metrics.value("zelprobe_log_rows_held") or 0) > 20)
        disk.free()
        wait_for("writing again", lambda: logger.said("writing again"))
        wait_for("the held rows written", lambda: metrics.value("zelprobe_log_rows_held") == 0)
        self.assertEqual(logger.stop(), 0, logger.stderr())
        # Whole rows only (rows_of checks each), one header, and as many rows
        # as the summary says were written and read.
        rows = self.rows()["SIMULATED"]
        with open(path) as f:
            self.assertEqual(f.read().count("time,elapsed_s"), 1)
        written = int(re.search(r"(\d+) rows written, 0 dropped while writing failed, 0 not written",
                                logger.stderr()).group(1))
        self.assertEqual(len(rows), written, logger.stderr())
        self.assertEqual(summary_count(logger.stderr(), "SIMULATED")[0], written)
        stamps = [r["time"] for r in rows]
        self.assertEqual(stamps, sorted(stamps))

    def test_stop_signal_during_the_final_drain_ends_it_and_unwritten_rows_exit_3(self):
        for name, end in [("count", ["--count", "3"]), ("duration", ["--duration", "0.3"])]:
            with self.subTest(name):
                disk = self.small_disk()
                os.makedirs(self.logs)
                disk.fill()
                logger = Logger(["--dir", self.logs, "--interval", "0.01"] + end)
                wait_for("the drain at the end", lambda: logger.said("before the end"))
                logger.process.send_signal(signal.SIGTERM)
                # Within the stop's bound, not after the drain's 30 s.
                code = logger.stop(None, bound=10)
                err = logger.stderr()
                self.assertEqual(code, 3, err)
                self.assertRegex(err, r"logged for \d+\.\d s, then \d+\.\d s writing what was held")
                unwritten = int(re.search(r"0 dropped while writing failed, (\d+) not written", err).group(1))
                self.assertGreaterEqual(unwritten, 3, err)
                self.assertIn("%d readings never reached the files" % unwritten, err)  # 3 or more

class Health(LogFixture):
    def test_metrics_listen_serves_the_families_of_serve_with_the_held_rows_and_the_last_row_on_disk(self):
        logger = Logger(["--dir", self.logs, "--interval", "0.02", "--sync", "0", "--metrics-listen", "127.0.0.1:0"])
        try:
            metrics = Metrics(logger)
            wait_for("rows", lambda: len(self.rows().get("SIMULATED", [])) > 3)
            text = wait_for("a row on the disk", lambda: (lambda t: t if metrics.value(
                "zelprobe_log_last_row_timestamp_seconds", t) else None)(metrics.text()))
            for family in ("zelprobe_field", "zelprobe_readings_total", "zelprobe_up",
                           "zelprobe_last_reading_timestamp_seconds", "zelprobe_probe_info", "zelprobe_sink_queued",
                           "zelprobe_sink_dropped_total", "zelprobe_log_rows_held", "zelprobe_log_rows_written_total",
                           "zelprobe_log_last_row_timestamp_seconds", "zelprobe_build_info",
                           "process_start_time_seconds", "process_cpu_seconds_total", "process_resident_memory_bytes"):
                self.assertIn("# TYPE " + family + " ", text, family)
            self.assertIn('zelprobe_readings_total{probe="SIMULATED"}', text)
            self.assertIn('zelprobe_log_rows_held{dir="%s"}' % self.logs, text)
            # The newest row on the disk is one of the rows in the file.
            last = metrics.value("zelprobe_log_last_row_timestamp_seconds", text)
            stamps = [r["time"] for r in self.rows()["SIMULATED"]]
            ms = int(round(last * 1000))
            iso = time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(ms // 1000)) + ".%03dZ" % (ms % 1000)
            self.assertIn(iso, stamps)
            # /metrics and /healthz only: the monitor's other paths are not there.
            with urllib.request.urlopen(metrics.url.replace("/metrics", "/healthz"), timeout=BOUND) as r:
                self.assertEqual(r.read(), b"ok\n")
            for path in ("/api/probes", "/"):
                with self.subTest(path), self.assertRaises(urllib.error.HTTPError) as refused:
                    urllib.request.urlopen(metrics.url.replace("/metrics", path), timeout=BOUND)
                self.assertEqual(refused.exception.code, 404)
        finally:
            self.assertEqual(logger.stop(), 0, logger.stderr())

    def test_serve_with_log_files_and_log_with_metrics_listen_show_the_same_families(self):
        def families(text):
            return sorted(re.findall(r"^# TYPE (\S+ \S+)$", text, re.M))

        def settled(metrics):
            # Once a row is on the disk every family the run will have is there.
            return wait_for("a row on the disk", lambda: (lambda t: t if metrics.value(
                "zelprobe_log_last_row_timestamp_seconds", t) else None)(metrics.text()))

        logger = Logger(["--dir", self.logs, "--interval", "0.02", "--sync", "0", "--metrics-listen", "127.0.0.1:0"])
        served = os.path.join(self.folder, "served")
        serve = children.popen([CLI, "serve", "--listen", "127.0.0.1:0", "--interval", "0.02", "--sync", "0",
                                "--log", served], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               stdin=subprocess.DEVNULL, universal_newlines=True)
        try:
            logged = settled(Metrics(logger))
            address = re.search(r"on (http://\S+?)/", serve.stdout.readline()).group(1)
            monitor = Metrics(url=address + "/metrics")
            self.assertEqual(families(settled(monitor)), families(logged))
            self.assertIn("zelprobe_log_rows_held gauge", families(logged))
            # The log files' sink goes by the same name in both.
            self.assertIn('zelprobe_sink_queued{sink="log files in %s"}' % self.logs, logged)
        finally:
            serve.terminate()
            self.assertEqual(serve.wait(timeout=BOUND), 0)
            serve.stdout.close()
            self.assertEqual(logger.stop(), 0, logger.stderr())

    def test_metrics_listen_that_cannot_be_used_ends_before_any_file(self):
        taken = Logger(["--dir", self.logs, "--interval", "0.1", "--metrics-listen", "127.0.0.1:0"])
        try:
            port = Metrics(taken).url.rsplit(":", 1)[1].split("/")[0]
            other = os.path.join(self.folder, "other")
            for name, address, code in [("not an address", "here", 1), ("beyond loopback without a token",
                                                                         "0.0.0.0:0", 1),
                                        ("a port in use", "127.0.0.1:" + port, 3)]:
                with self.subTest(name):
                    r = subprocess.run([CLI, "log", "--dir", other, "--metrics-listen", address],
                                       capture_output=True, text=True, timeout=60,
                                       env={k: v for k, v in os.environ.items() if k != "ZELPROBE_TOKEN"})
                    self.assertEqual(r.returncode, code, r.stderr)
                    self.assertFalse(os.path.exists(other))
        finally:
            self.assertEqual(taken.stop(), 0, taken.stderr())


class TheDocument(LogFixture):
    def test_the_files_named_in_docs_logging_md_are_those_the_program_writes(self):
        with open(os.path.join(DOCS, "logging.md")) as f:
            doc = f.read()
        listing = re.search(r"## Files\n\n```\n(.*?)```", doc, re.S).group(1)
        named = re.findall(r"^  (\S+\.csv)(?:\s+# (ZELPROBE_COM\d+)=(\S+),.*)?$", listing, re.M)
        self.assertTrue(named, listing)
        server = Emulator("8310", listen="127.0.0.1:0")
        try:
            port = server.target.rsplit(":", 1)[1]
            for name, variable, value in named:
                if not variable:
                    continue
                with self.subTest(name):
                    # The mapping as the doc gives it, on a server of ours.
                    value = re.sub(r"//[^/]+$", "//127.0.0.1:" + port, value)
                    com = variable[len("ZELPROBE_"):]
                    logger = Logger(["--dir", self.logs, "--probe", "QV-8310@" + com, "--count", "2",
                                     "--interval", "0.05"], env={variable: value})
                    self.assertEqual(logger.stop(None), 0, logger.stderr())
                    files = [os.path.basename(p) for p in glob.glob(os.path.join(self.logs, "*.csv"))]
                    day = time.strftime("%Y-%m-%d", time.gmtime())
                    self.assertIn(re.sub(r"\d{4}-\d\d-\d\d", day, name), files)
        finally:
            server.stop()


class ServeWithLog(LogFixture):
    def test_serve_writes_the_same_files(self):
        p = children.popen([CLI, "serve", "--listen", "127.0.0.1:0", "--interval", "0.02", "--log", self.logs],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True)
        try:
            self.assertIn("serving", p.stdout.readline())
            wait_for("rows", lambda: len(self.rows().get("SIMULATED", [])) > 3)
        finally:
            p.terminate()
            self.assertEqual(p.wait(timeout=BOUND), 0)
            p.stdout.close()
            p.stderr.close()
        self.assertTrue(all(r["status"] == "0" for r in self.rows()["SIMULATED"]))


if __name__ == "__main__":
    unittest.main()
