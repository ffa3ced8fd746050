"""`zelprobe log` against emulated probes: every answered reading in the
files after a kill, appending after a clean cut, lost lines recovered, write
errors held, signals and the summary.

ZELPROBE_CLI, ZELPROBE_EMU (zelprobe-emu) and ZELPROBE_SERVE_EMU
(serve_emu_lines, lines steered from stdin) name the programs."""

import csv
import glob
import os
import random
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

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

    def __init__(self, args, env=None, limit_file_size=None):
        full = dict(os.environ)
        full.update(env or {})

        def limits():
            if limit_file_size:
                resource.setrlimit(resource.RLIMIT_FSIZE, (limit_file_size, limit_file_size))

        self.process = children.popen([CLI, "log"] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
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


class LogFixture(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="zelprobe-log-")
        self.logs = os.path.join(self.folder, "logs")

    def tearDown(self):
        # A test that failed before stopping its logger must not leave it
        # reading beside the next test.
        children.end_all()
        shutil.rmtree(self.folder, ignore_errors=True)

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
        ]:
            with self.subTest(name):
                r = subprocess.run([CLI, "log"] + args, capture_output=True, text=True, timeout=60)
                self.assertEqual(r.returncode, 1, r.stderr)

    def test_folder_that_cannot_be_made_exits_3_before_any_probe(self):
        r = subprocess.run([CLI, "log", "--dir", os.path.join(self.folder, "no", "logs")], capture_output=True,
                           text=True, timeout=60)
        self.assertEqual(r.returncode, 3, r.stderr)


class LostLines(LogFixture):
    def check_recovered(self, rows, lost, other):
        statuses = [r["status"] for r in rows[lost]]
        first_failure = statuses.index(next(s for s in statuses if s != "0"))
        back = next(i for i in range(first_failure, len(statuses)) if statuses[i] == "0")
        # A row per failed reading and per failed attempt, then readings again.
        self.assertGreaterEqual(back - first_failure, 3, statuses)
        self.assertTrue(all(r["text"] for r in rows[lost][first_failure:back]))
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
            wait_for("failed attempts to create it again", lambda: len(
                [r for r in self.rows()["COM9"] if r["status"] != "0"]) >= 5)
            emulator = Emulator("8310", link=link)
            count = len(self.rows()["COM9"])
            wait_for("readings after the return", lambda: len(good(self.rows()["COM9"][count:])) >= 3)
            self.assertEqual(logger.stop(), 0)
            self.assertIn("COM9", logger.stderr())
            self.assertRegex(logger.stderr(), r"COM9: \d+ readings, \d+ failed: .*, 1 recovery")
            self.check_recovered(self.rows(), "COM9", lines.ports[0])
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
            wait_for("failures", lambda: len([r for r in self.rows()["COM9"] if r["status"] != "0"]) >= 5)
            server = Emulator("8310", listen="127.0.0.1:" + port)
            count = len(self.rows()["COM9"])
            wait_for("readings after the return", lambda: len(good(self.rows()["COM9"][count:])) >= 3)
            self.assertEqual(logger.stop(), 0)
            self.check_recovered(self.rows(), "COM9", lines.ports[0])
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
        self.assertEqual(logger.stop(), 0, logger.stderr())
        self.assertIn("File too large", logger.stderr())
        self.assertRegex(logger.stderr(), r"log files in .*: \d+ rows written, 0 dropped while writing failed, "
                                          r"[1-9]\d* not written")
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
