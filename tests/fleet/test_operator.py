"""The fleet as an operator and a security reviewer try it, against a real
Prometheus and mosquitto: a probe name beyond ASCII is the same everywhere,
readings the broker refuses are counted and reported rather than lost in
silence, a connection that breaks at once keeps backing off, a password is
never echoed and a password file others can read is warned about."""

import csv
import glob
import json
import math
import os
import re
import socket
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "serve"))

import fleet  # noqa: E402
import servetest  # noqa: E402
from browser import EMU, Lines  # noqa: E402


def skip_reason():
    reason = servetest.missing() or fleet.missing(fleet.PROMETHEUS, fleet.MOSQUITTO, fleet.MOSQUITTO_SUB)
    if not reason and not (EMU and os.path.exists(EMU)):
        reason = "serve_emu_lines not found (set ZELPROBE_SERVE_EMU)"
    return servetest.skipping(reason)


SKIP = skip_reason()
NAME = "ASRL5::Bench \u00b5\u00b2+1"  # opens COM5, the first emulated line
TOPIC_LEVEL = "ASRL5__Bench____1"  # one '_' per character


def metric(server, name, labels=""):
    """The value of one sample of /metrics, or None."""
    text = server.request("GET", "/metrics")[2].decode("utf-8")
    m = re.search(r"^%s%s (\S+)$" % (re.escape(name), re.escape(labels)), text, re.M)
    return float(m.group(1)) if m else None


@unittest.skipIf(SKIP, SKIP)
class OneNameEverywhere(unittest.TestCase):
    def test_a_non_ascii_name_is_the_same_in_metrics_prometheus_mqtt_the_api_and_the_log(self):
        lines = Lines("7124HSE")
        self.addCleanup(lines.close)
        broker = fleet.Mosquitto()
        self.addCleanup(broker.close)
        sub = fleet.Subscriber(broker, "names/#", client_id="names-sub")
        self.addCleanup(sub.close)
        sub.wait_subscribed("names/marker/x")
        folder = fleet.Folder("names-log")
        self.addCleanup(folder.remove)
        server = servetest.Server("--probe", "QV-71xx@" + NAME, "--interval", "0.2", "--mqtt", broker.url(),
                                  "--mqtt-topic", "names/b", "--log", folder.path, env=lines.env())
        self.addCleanup(server.stop)

        # The subscriber: the topic level and the payload's name.
        topic = "names/b/%s/reading" % TOPIC_LEVEL
        seen = sub.until("a reading on " + topic, lambda t, p: t == topic)
        self.assertEqual(json.loads(seen[-1][1])["probe"], NAME)
        # The state goes out on connecting, before the first reading.
        state = [json.loads(p) for t, p in seen if t == "names/b/%s/state" % TOPIC_LEVEL]
        self.assertEqual(state[0]["probe"], NAME)

        # The monitor's API and the metrics text.
        status, probes = server.json("GET", "/api/probes")
        self.assertEqual((status, probes[0]["name"], probes[0]["connection"]), (200, NAME, NAME))
        text = server.request("GET", "/metrics")[2].decode("utf-8")
        self.assertIn('zelprobe_readings_total{probe="%s"}' % NAME, text)

        # Prometheus reads the label as it was given.
        prometheus = fleet.Prometheus([("names", ["127.0.0.1:%d" % server.port], None)])
        self.addCleanup(prometheus.stop)
        series = fleet.wait_for("the probe's series in Prometheus",
                                lambda: prometheus.query('zelprobe_readings_total{job="names"}'), bound=120)
        self.assertEqual([labels["probe"] for labels, _ in series], [NAME])

        # The log rows name it so too (the file name has one '_' per byte).
        def rows():
            files = glob.glob(os.path.join(folder.path, "*.csv"))
            if not files:
                return None
            with open(files[0], encoding="utf-8") as f:
                found = list(csv.DictReader(f))
            return found or None
        self.assertEqual(fleet.wait_for("a log row", rows, bound=60)[0]["probe"], NAME)


@unittest.skipIf(SKIP, SKIP)
class RefusedReadings(unittest.TestCase):
    def test_readings_the_broker_denies_are_counted_reported_and_taken_again_once_allowed(self):
        # The status (the last will) is allowed: the readings are not.
        deny = "topic readwrite denied/b/status\ntopic read denied/#\n"
        # mosquitto 2.0 closes the connection after each refusal when
        # max_queued_messages is 0 (unbounded); docs/mqtt.md says so.
        broker = fleet.Mosquitto(acl=deny, extra=["max_queued_messages 1000000"])
        self.addCleanup(broker.close)
        server = servetest.Server("--interval", "0.05", "--mqtt", broker.url(), "--mqtt-topic", "denied/b")
        self.addCleanup(lambda: server.stdout if hasattr(server, "stdout") else server.stop())
        dropped = '{sink="mqtt broker"}'
        fleet.wait_for("50 refused readings counted as dropped",
                       lambda: (metric(server, "zelprobe_sink_dropped_total", dropped) or 0) >= 50, bound=120)
        # Refused, not held: the queue does not grow behind them.
        self.assertLess(metric(server, "zelprobe_sink_queued", dropped), 50)
        self.assertEqual(metric(server, "zelprobe_mqtt_connected"), 1)

        sub = fleet.Subscriber(broker, "denied/#", client_id="denied-sub")
        self.addCleanup(sub.close)
        broker.set_acl("topic readwrite denied/#\n")
        sub.until("a reading once the topic is allowed", lambda t, p: t == "denied/b/SIMULATED/reading", bound=120)
        before = metric(server, "zelprobe_sink_dropped_total", dropped)
        self.assertEqual(server.stop(), 0)
        self.assertEqual(len(re.findall("refuses readings on denied/b/SIMULATED/reading: Not authorized",
                                        server.stderr)), 1, server.stderr)
        again = re.search(r"takes readings again; (\d+) were refused", server.stderr)
        self.assertTrue(again, server.stderr)
        self.assertGreaterEqual(int(again.group(1)), 50)
        self.assertLessEqual(int(again.group(1)), before)

    def test_a_reading_over_the_brokers_packet_size_is_refused_and_counted(self):
        broker = fleet.Mosquitto(extra=["max_packet_size 180"])
        self.addCleanup(broker.close)
        server = servetest.Server("--interval", "0.05", "--mqtt", broker.url(), "--mqtt-topic", "big/b")
        self.addCleanup(lambda: server.stdout if hasattr(server, "stdout") else server.stop())
        fleet.wait_for("oversized readings counted as dropped",
                       lambda: (metric(server, "zelprobe_sink_dropped_total", '{sink="mqtt broker"}') or 0) >= 5,
                       bound=120)
        self.assertEqual(server.stop(), 0)
        self.assertIn("over the broker's maximum packet size", server.stderr)


class HangUpAfterConnack:
    """A listener that accepts each MQTT connection and closes it right after
    its acknowledgement, as a broker does over an error that recurs at once
    (mosquitto refuses those settings at the connection instead); it counts
    the connections."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        self.connections = 0
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            with client:
                client.settimeout(10)
                try:
                    head = client.recv(4096)
                except OSError:
                    continue
                self.connections += 1
                # CONNECT: its remaining length (1 to 4 bytes), the protocol
                # name "MQTT", then its level (5 or 4).
                at = 1
                while at < len(head) and head[at] & 0x80:
                    at += 1
                level = head[at + 7] if len(head) > at + 7 else 4
                client.sendall(b"\x20\x03\x00\x00\x00" if level == 5 else b"\x20\x02\x00\x00")

    def close(self):
        self.listener.close()


@unittest.skipIf(SKIP, SKIP)
class BackOff(unittest.TestCase):
    def test_a_connection_that_breaks_right_after_its_acknowledgement_keeps_backing_off(self):
        broker = HangUpAfterConnack()
        self.addCleanup(broker.close)
        started = time.monotonic()
        server = servetest.Server("--interval", "0.5", "--mqtt", "mqtt://127.0.0.1:%d" % broker.port)
        self.addCleanup(server.stop)
        fleet.wait_for("six connections", lambda: broker.connections >= 6, bound=120)
        attempts = metric(server, "zelprobe_mqtt_reconnects_total") + 1
        elapsed = time.monotonic() - started
        # Doubling from 0.25 s up to 5 s, these many attempts at most fit in
        # the time; a back-off that restarts at each acknowledgement makes
        # about four a second.
        most = 1 + math.log2(max(elapsed, 0.25) / 0.25 + 1) + elapsed / 5
        self.assertLessEqual(attempts, most, (attempts, elapsed))
        self.assertEqual(metric(server, "zelprobe_mqtt_connected"), 0)


@unittest.skipIf(SKIP, SKIP)
class Secrets(unittest.TestCase):
    def test_a_url_with_credentials_is_refused_without_echoing_the_password(self):
        for url in ("tcp://bench:PW-secret_1@127.0.0.1:1883", "MQTT://bench:PW-secret_1@127.0.0.1:1883"):
            with self.subTest(url=url):
                code, out, err = servetest.run("serve", "--listen", "127.0.0.1:0", "--mqtt", url)
                self.assertEqual(code, 1, err)
                self.assertIn("no credentials", err)
                self.assertNotIn("PW-secret_1", out + err)

    def test_a_prefix_the_broker_cannot_take_ends_the_command_at_the_start(self):
        for prefix in ("lab/\udcff", "lab/a\tb"):
            with self.subTest(prefix=ascii(prefix)):
                folder = fleet.Folder("prefix")
                self.addCleanup(folder.remove)
                code, _, err = servetest.run("log", "--count", "2", "--dir", folder.path, "--mqtt", "mqtt://127.0.0.1:1",
                                             "--mqtt-topic", prefix)
                self.assertEqual(code, 1, err)
                self.assertIn("--mqtt-topic", err)

    def test_a_password_file_open_to_others_is_warned_about(self):
        user, password = "bench", "pass-word_42"
        broker = fleet.Mosquitto(users={user: password})
        self.addCleanup(broker.close)
        folder = fleet.Folder("password-modes")
        self.addCleanup(folder.remove)
        env = {"ZELPROBE_MQTT_USERNAME": user}
        for mode, warned in ((0o644, True), (0o604, True), (0o660, True), (0o640, False), (0o600, False)):
            with self.subTest(mode=oct(mode)):
                path = folder.file("password-%o" % mode, password + "\n")
                os.chmod(path, mode)
                code, _, err = servetest.run("log", "--count", "1", "--dir", folder.path, "--mqtt", broker.url(),
                                             "--mqtt-password-file", path, env=env)
                self.assertEqual(code, 0, err)
                self.assertEqual("is open to users beyond its owner and group" in err, warned, err)
                self.assertNotIn(password, err)


@unittest.skipIf(SKIP, SKIP)
class ExposureOverMqtt(unittest.TestCase):
    def test_a_reading_carries_the_exposure_figures_with_a_standard(self):
        broker = fleet.Mosquitto()
        self.addCleanup(broker.close)
        sub = fleet.Subscriber(broker, "expo/#", client_id="expo-sub")
        self.addCleanup(sub.close)
        sub.wait_subscribed("expo/marker/x")
        server = servetest.Server("--interval", "0.1", "--mqtt", broker.url(), "--mqtt-topic", "expo/b",
                                  "--standard", "icnirp-2020-public", "--frequency", "900MHz")
        self.addCleanup(server.stop)
        seen = sub.until("a reading with an average", lambda t, p: t == "expo/b/SIMULATED/reading" and
                         json.loads(p).get("average") is not None)
        r = json.loads(seen[-1][1])
        self.assertAlmostEqual(r["percent"], 100 * r["average"] / 41.25, places=2)
        self.assertTrue(0 < r["coverage"] < 1, r)
        plain = servetest.Server("--interval", "0.1", "--mqtt", broker.url(), "--mqtt-topic", "expo/plain")
        self.addCleanup(plain.stop)
        seen = sub.until("a reading without a standard", lambda t, p: t == "expo/plain/SIMULATED/reading")
        self.assertNotIn("average", json.loads(seen[-1][1]))


if __name__ == "__main__":
    unittest.main()
