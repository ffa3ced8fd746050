"""`zelprobe serve --mqtt` against a real mosquitto: what a subscriber sees
(readings with seq, the retained state and status), TLS with a CA the test
makes, a refused password and a certificate of another CA reported clearly,
and the last will when a publisher is killed."""

import json
import os
import signal
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "serve"))

import fleet  # noqa: E402
import servetest  # noqa: E402

SKIP = servetest.skipping(servetest.missing() or fleet.missing(fleet.MOSQUITTO, fleet.MOSQUITTO_SUB,
                                                               fleet.MOSQUITTO_PASSWD, fleet.OPENSSL))
USER, PASSWORD = "bench", "pass-word_42"


def topic_is(name):
    return lambda topic, payload: topic == name


@unittest.skipIf(SKIP, SKIP)
class Publishing(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.certs = fleet.Folder("certs")
        cls.ca, cert, key = fleet.make_ca(cls.certs, "broker")
        cls.other_ca = fleet.make_ca(cls.certs, "other")[0]
        cls.broker = fleet.Mosquitto(users={USER: PASSWORD}, tls=(cls.ca, cert, key))
        cls.env = {"ZELPROBE_MQTT_USERNAME": USER, "ZELPROBE_MQTT_PASSWORD": PASSWORD}

    @classmethod
    def tearDownClass(cls):
        cls.broker.close()
        cls.certs.remove()

    def subscribe(self, topic, name):
        s = fleet.Subscriber(self.broker, topic, client_id=name, user=(USER, PASSWORD))
        self.addCleanup(s.close)
        s.wait_subscribed(topic.replace("#", "marker/x").replace("+", "marker"))
        return s

    def serve(self, *args, env=None):
        full = dict(self.env)
        full.update(env or {})
        server = servetest.Server("--interval", "0.1", *args, env=full)
        self.addCleanup(lambda: server.stdout if hasattr(server, "stdout") else server.stop())
        return server

    def test_readings_state_and_status_over_tls(self):
        sub = self.subscribe("tls/#", "tls-sub")
        self.serve("--mqtt", "mqtts://127.0.0.1:%d" % self.broker.tls_port, "--mqtt-ca", self.ca,
                   "--mqtt-topic", "tls/bench1")
        seen = sub.until("three readings", lambda t, p: t == "tls/bench1/SIMULATED/reading" and
                         json.loads(p)["seq"] == 3)
        by_topic = {}
        for topic, payload in seen:
            by_topic.setdefault(topic, []).append(payload)
        self.assertEqual(by_topic["tls/bench1/status"], ["online"])
        state = json.loads(by_topic["tls/bench1/SIMULATED/state"][0])
        self.assertEqual((state["probe"], state["model"], state["units"], state["online"]),
                         ("SIMULATED", "QV-8310", "V/m", True))
        readings = [json.loads(p) for p in by_topic["tls/bench1/SIMULATED/reading"]]
        self.assertEqual([r["seq"] for r in readings], [1, 2, 3])
        for r in readings:
            self.assertEqual((r["probe"], r["status"], r["units"]), ("SIMULATED", 0, "V/m"))
            self.assertGreater(r["combined"], 0)
            self.assertRegex(r["time"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$")

    def test_password_from_a_file_and_credentials_refused_clearly(self):
        good = self.certs.file("good-password", PASSWORD + "\n")
        bad = self.certs.file("bad-password", "not-the-password\n")
        sub = self.subscribe("file/#", "file-sub")
        self.serve("--mqtt", self.broker.url(), "--mqtt-topic", "file/b", "--mqtt-password-file", good,
                   env={"ZELPROBE_MQTT_PASSWORD": "ignored-when-a-file-is-named"})
        sub.until("a reading", topic_is("file/b/SIMULATED/reading"))
        cases = [
            ("a wrong password", ["--mqtt-password-file", bad], {}, "refused the connection"),
            ("no credentials", [], {"ZELPROBE_MQTT_USERNAME": "", "ZELPROBE_MQTT_PASSWORD": ""},
             "refused the connection"),
            ("another CA's certificate", ["--mqtt-ca", self.other_ca], {}, "TLS"),
        ]
        for what, args, env, message in cases:
            with self.subTest(what):
                url = ("mqtts://127.0.0.1:%d" % self.broker.tls_port) if "--mqtt-ca" in args else self.broker.url()
                full = dict(self.env)
                full.update(env)
                code, out, err = servetest.run("serve", "--listen", "127.0.0.1:0", "--mqtt", url, *args,
                                               env=full)
                self.assertEqual(code, 3, err)
                self.assertIn(message, err)
                self.assertIn(url, err)
                self.assertNotIn(PASSWORD, err + out)
                self.assertNotIn("serving", out)  # refused before any probe was read
        code, _, err = servetest.run("serve", "--mqtt", self.broker.url(), "--mqtt-password-file",
                                     self.certs.file("absent"))
        self.assertEqual(code, 3, err)

    def test_last_will_says_offline_when_a_publisher_is_killed_and_a_clean_stop_says_so_too(self):
        sub = self.subscribe("will/#", "will-sub")
        killed = self.serve("--mqtt", self.broker.url(), "--mqtt-topic", "will/k")
        sub.until("online", lambda t, p: t == "will/k/status" and p == "online")
        killed.process.send_signal(signal.SIGKILL)
        sub.until("the last will", lambda t, p: t == "will/k/status" and p == "offline")

        stopped = self.serve("--mqtt", self.broker.url(), "--mqtt-topic", "will/s")
        sub.until("online", lambda t, p: t == "will/s/status" and p == "online")
        self.assertEqual(stopped.stop(), 0)
        sub.until("offline at a clean stop", lambda t, p: t == "will/s/status" and p == "offline")
        # Retained: a subscriber that comes later learns it at once.
        late = self.subscribe("will/+/status", "late-sub")
        got = dict(late.next() for _ in range(2))
        self.assertEqual(got, {"will/k/status": "offline", "will/s/status": "offline"})



@unittest.skipIf(SKIP, SKIP)
class LogQueue(unittest.TestCase):
    def test_log_queues_on_disk_while_the_broker_is_away_and_seq_goes_on_after_a_restart(self):
        broker = fleet.Mosquitto()
        self.addCleanup(broker.close)
        broker.stop()
        folder = fleet.Folder("log-mqtt")
        self.addCleanup(folder.remove)
        args = ["log", "--dir", folder.path, "--interval", "0.05", "--count", "5", "--mqtt", broker.url(),
                "--mqtt-topic", "logq/b"]
        code, _, err = servetest.run(*args)
        self.assertEqual(code, 0, err)
        self.assertIn("does not answer yet", err)
        self.assertEqual(len(open(os.path.join(folder.path, "mqtt-queue.txt")).read().splitlines()), 5)

        broker.start()
        sub = fleet.Subscriber(broker, "logq/+/+/reading", client_id="logq-sub")
        self.addCleanup(sub.close)
        sub.wait_subscribed("logq/marker/x/reading")
        code, _, err = servetest.run(*args)
        self.assertEqual(code, 0, err)
        got = sub.until("seq 10", lambda t, p: json.loads(p)["seq"] == 10)
        self.assertEqual([json.loads(p)["seq"] for _, p in got], list(range(1, 11)))
        self.assertTrue(all(t == "logq/b/SIMULATED/reading" for t, _ in got))


if __name__ == "__main__":
    unittest.main()
