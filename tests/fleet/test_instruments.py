"""The fleet keeps each probe's instrument record: `zelprobe serve --log
--mqtt` against a real mosquitto names the same record in the log's
instruments file, the MQTT state, zelprobe_probe_info and /api/probes, and
all of them follow a probe swapped behind its line to the new record."""

import csv
import glob
import json
import os
import sys
import shutil
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "serve"))

import fleet  # noqa: E402
import servetest  # noqa: E402
from browser import EMU, Lines  # noqa: E402

SKIP = servetest.skipping(servetest.missing() or fleet.missing(fleet.MOSQUITTO, fleet.MOSQUITTO_SUB) or (
    None if EMU and os.path.exists(EMU) else "serve_emu_lines not found (set ZELPROBE_SERVE_EMU)"))


@unittest.skipIf(SKIP, SKIP)
class Swapped(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="zelprobe-fleet-instruments-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.broker = fleet.Mosquitto()
        self.addCleanup(self.broker.close)
        self.lines = Lines("8310")
        self.addCleanup(self.lines.close)

    def records(self):
        out = {}
        for path in glob.glob(os.path.join(self.folder, "*.instruments.jsonl")):
            with open(path, encoding="utf-8") as f:
                for line in f:
                    record = json.loads(line)
                    out[record["record"]] = record
        return out

    def failed_rows(self):
        count = 0
        for path in glob.glob(os.path.join(self.folder, "*.csv")):
            with open(path, newline="") as f:
                count += sum(1 for row in csv.DictReader(f) if row["status"] == "9")
        return count

    def everywhere(self, server, state):
        """The record the state names is the log's, the monitor's and the metrics'."""
        record = state["record"]
        logged = server.wait_for("the record in the log", lambda: self.records().get(record))
        self.assertEqual((logged["serial"], logged["calibration"]), (state["serial"], state["calibration"]))
        probe = server.wait_for("the monitor's record", lambda: next(
            (p for p in server.json("GET", "/api/probes")[1] if p["record"] == record), None))
        self.assertEqual(probe["instrument"], logged)
        status, _, body = server.request("GET", "/metrics")
        self.assertEqual(status, 200)
        info = [line for line in body.decode().splitlines() if line.startswith("zelprobe_probe_info{")]
        self.assertEqual(len(info), 1, info)
        self.assertIn('serial="%s"' % state["serial"], info[0])
        self.assertIn('record="%s"' % record, info[0])
        return logged

    def test_state_metrics_monitor_and_log_name_the_same_record_before_and_after_a_swap(self):
        sub = fleet.Subscriber(self.broker, "swap/#", client_id="swap-sub")
        self.addCleanup(sub.close)
        sub.wait_subscribed("swap/marker/x")
        port = self.lines.ports[0]
        server = servetest.Server("--probe", "QV-8310@" + port, "--interval", "0.1", "--log", self.folder,
                                  "--mqtt", self.broker.url(), "--mqtt-topic", "swap/b", env=self.lines.env())
        self.addCleanup(lambda: hasattr(server, "stdout") or server.stop())
        topic = "swap/b/%s/state" % port
        states = lambda seen: [json.loads(p) for t, p in seen if t == topic]  # noqa: E731
        first = states(sub.until("the first state", lambda t, p: t == topic))[-1]
        self.assertTrue(first["online"])
        before = self.everywhere(server, first)
        self.assertEqual(before["serial"], "00012345")

        self.assertIn("OK", self.lines.control(1, "set serial 77777777"))
        self.assertIn("OK", self.lines.control(1, "fault noreply always"))
        # Three failed readings in a row lose it; the rows say when.
        server.wait_for("the probe lost", lambda: self.failed_rows() >= 3)
        self.assertIn("OK", self.lines.control(1, "fault clear"))
        second = states(sub.until("the second probe", lambda t, p: t == topic and json.loads(p)["online"] and
                                  json.loads(p)["record"] != first["record"]))[-1]
        self.assertEqual(second["serial"], "77777777")
        after = self.everywhere(server, second)
        self.assertEqual((after["generation"], before["generation"]), (2, 1))
        self.assertEqual(set(self.records()), {first["record"], second["record"]})
        self.assertEqual(server.stop(), 0, server.stderr)


if __name__ == "__main__":
    unittest.main()
