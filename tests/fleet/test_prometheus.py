"""A real Prometheus scraping 20 `zelprobe serve` processes (simulated and
emulated probes): one combined-field series per probe with the value its
monitor shows, a silent line as zelprobe_up 0, the token required where it
is set, and output that promtool accepts."""

import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "serve"))

import fleet  # noqa: E402
import servetest  # noqa: E402
from browser import EMU, Lines  # noqa: E402

SIMULATED = 16
EMULATED = 4
TOKEN = "fleet-token_0123456"


def skip_reason():
    reason = servetest.missing() or fleet.missing(fleet.PROMETHEUS, fleet.PROMTOOL)
    if not reason and not (EMU and os.path.exists(EMU)):
        reason = "serve_emu_lines not found (set ZELPROBE_SERVE_EMU)"
    return servetest.skipping(reason)


SKIP = skip_reason()


def promtool_check(text):
    r = subprocess.run([fleet.PROMTOOL, "check", "metrics"], input=text, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, universal_newlines=True, timeout=60)
    return r.returncode, r.stdout


@unittest.skipIf(SKIP, SKIP)
class Fleet(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.servers, cls.lines, cls.prometheus = [], None, None
        try:
            cls.lines = Lines(*["7124HSE"] * EMULATED)
            for i in range(EMULATED):
                cls.lines.control(i + 1, "set field 3 4 %d" % (12 + i))
            env = cls.lines.env()
            # One reading each (the next is an hour away), so the value a
            # scrape saw is still the monitor's when the test compares.
            # Each server joins the list as it starts, so that a start that
            # fails half way still stops the ones before it.
            cls.simulated, cls.emulated = [], []
            for _ in range(SIMULATED):
                cls.simulated.append(servetest.Server("--interval", "3600"))
                cls.servers.append(cls.simulated[-1])
            for i, port in enumerate(cls.lines.ports):
                cls.emulated.append(servetest.Server("--model", "QV-71xx", "--connection", port, "--interval", "0.2",
                                                     *(["--token", TOKEN] if i == EMULATED - 1 else []), env=env))
                cls.servers.append(cls.emulated[-1])
            address = lambda s: "127.0.0.1:%d" % s.port  # noqa: E731
            cls.guarded = cls.emulated[-1]
            cls.prometheus = fleet.Prometheus([
                ("simulated", [address(s) for s in cls.simulated], None),
                ("emulated", [address(s) for s in cls.emulated[:-1]], None),
                ("token", [address(cls.guarded)], TOKEN),
                ("no-token", [address(cls.guarded)], None),
            ])
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        if cls.prometheus:
            cls.prometheus.stop()
        for s in cls.servers:
            s.stop()
        if cls.lines:
            cls.lines.close()

    def by_instance(self):
        return {s.port: s for s in self.servers}

    def monitor_value(self, server):
        headers = {"Authorization": "Bearer " + TOKEN} if server is self.guarded else {}
        status, probes = server.json("GET", "/api/probes", headers=headers)
        self.assertEqual(status, 200)
        return probes[0]["last"]["combined"]

    def test_1_one_combined_series_per_probe_with_the_monitors_value(self):
        series = fleet.wait_for("a combined-field series of every probe",
                                lambda: (lambda r: r if len(r) == len(self.servers) else None)(
                                    self.prometheus.query('zelprobe_field{axis="combined"}')), bound=120)
        servers = self.by_instance()
        seen = set()
        for labels, value in series:
            port = int(labels["instance"].rsplit(":", 1)[1])
            self.assertNotIn(port, seen)
            seen.add(port)
            self.assertIn(labels["job"], ("simulated", "emulated", "token"))
            self.assertIn(labels["probe"], ("SIMULATED", "COM5", "COM6", "COM7", "COM8"))
            expected = self.monitor_value(servers[port])
            self.assertTrue(math.isclose(value, expected, rel_tol=1e-6), (labels, value, expected))
        self.assertEqual(seen, set(servers))
        # The emulated lines' fields, worked out by hand: sqrt(3² + 4² + z²).
        emulated = sorted(v for labels, v in series if labels["probe"] != "SIMULATED")
        for got, z in zip(emulated, range(12, 12 + EMULATED)):
            self.assertAlmostEqual(got, math.sqrt(25 + z * z), places=4)

    def test_2_the_token_is_required_where_it_is_set(self):
        def no_token_target():
            for t in self.prometheus.targets():
                if t["labels"]["job"] == "no-token" and t["health"] == "down":
                    return t
            return None
        target = fleet.wait_for("the scrape without the token to fail", no_token_target, bound=60)
        self.assertIn("401", target["lastError"])
        self.assertEqual(self.prometheus.query('zelprobe_up{job="no-token"}'), [])
        self.assertEqual(self.guarded.request("GET", "/metrics")[0], 401)

    def test_3_a_silent_line_shows_up_0_and_the_text_passes_promtool(self):
        silent = self.emulated[0]
        query = 'zelprobe_up{instance="127.0.0.1:%d"}' % silent.port
        fleet.wait_for("the probe to be up", lambda: self.prometheus.query(query) == [] or
                       self.prometheus.query(query)[0][1] == 1, bound=60)
        self.assertTrue(self.lines.control(1, "fault noreply always").startswith("OK"))
        try:
            fleet.wait_for("zelprobe_up 0 of the silent line",
                           lambda: [v for _, v in self.prometheus.query(query)] == [0.0], bound=120)
            errors = fleet.wait_for("its failures counted by status", lambda: self.prometheus.query(
                'zelprobe_reading_errors_total{instance="127.0.0.1:%d"}' % silent.port), bound=60)
            self.assertTrue(all(v >= 1 and labels["status"] for labels, v in errors), errors)
            status, _, body = silent.request("GET", "/metrics")
            self.assertEqual(status, 200)
            code, out = promtool_check(body.decode("utf-8"))
            self.assertEqual(code, 0, out)
        finally:
            self.lines.control(1, "fault clear")
        fleet.wait_for("zelprobe_up 1 once the line answers again",
                       lambda: [v for _, v in self.prometheus.query(query)] == [1.0], bound=120)
        for s in (self.simulated[0], self.emulated[1]):
            code, out = promtool_check(s.request("GET", "/metrics")[2].decode("utf-8"))
            self.assertEqual(code, 0, out)


@unittest.skipIf(SKIP, SKIP)
class UnattendedLogger(unittest.TestCase):
    """`zelprobe log --metrics-listen`: the fleet's Prometheus sees a logger
    with no monitor, its files' health among the families of serve."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="zelprobe-fleet-log-")
        self.logger = fleet.children.popen([servetest.CLI, "log", "--dir", os.path.join(self.folder, "logs"),
                                            "--interval", "0.2", "--metrics-listen", "127.0.0.1:0"],
                                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                           stdin=subprocess.DEVNULL, universal_newlines=True)
        self.err = []
        self.pumping = threading.Thread(target=lambda: self.err.extend(self.logger.stderr), daemon=True)
        self.pumping.start()
        self.prometheus = None
        found = fleet.wait_for("the logger's metrics address",
                               lambda: re.search(r"metrics on http://(\S+)/metrics", "".join(self.err)))
        self.address = found.group(1)
        self.prometheus = fleet.Prometheus([("logger", [self.address], None)])

    def tearDown(self):
        if self.prometheus:
            self.prometheus.stop()
        fleet.stop_process(self.logger)
        self.pumping.join(timeout=60)
        self.logger.stderr.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def test_the_logger_is_scraped_with_its_rows_written_held_and_last_on_disk(self):
        def one(expression):
            result = self.prometheus.query(expression)
            return result[0] if len(result) == 1 else None

        written = fleet.wait_for("rows written, as Prometheus saw them",
                                 lambda: (lambda r: r if r and r[1] > 0 else None)(
                                     one('zelprobe_log_rows_written_total{job="logger"}')), bound=120)
        self.assertEqual(written[0]["dir"], os.path.join(self.folder, "logs"))
        held = one('zelprobe_log_rows_held{job="logger"}')
        self.assertEqual(held[1], 0)
        last = fleet.wait_for("the last row on the disk", lambda: one(
            'zelprobe_log_last_row_timestamp_seconds{job="logger"}'), bound=60)
        readings = one('zelprobe_last_reading_timestamp_seconds{job="logger",probe="SIMULATED"}')
        self.assertIsNotNone(readings)
        # A row on the disk is a reading taken: never newer than the last one.
        self.assertLessEqual(last[1], readings[1] + 0.001)
        self.assertIsNotNone(one('zelprobe_up{job="logger",probe="SIMULATED"}'))
        with urllib.request.urlopen("http://%s/metrics" % self.address, timeout=60) as r:
            code, said = promtool_check(r.read().decode())
        self.assertEqual(code, 0, said)


if __name__ == "__main__":
    unittest.main()
