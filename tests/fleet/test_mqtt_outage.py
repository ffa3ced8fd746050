"""Nothing lost while the broker is away: 10 `zelprobe serve` publishers at
10 readings a second for a minute, the broker stopped for 10 s in the middle
and started again; a subscriber that drops duplicates by seq sees every
reading of every probe exactly once, in order."""

import json
import os
import queue
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "serve"))

import fleet  # noqa: E402
import servetest  # noqa: E402

SKIP = servetest.skipping(servetest.missing() or fleet.missing(fleet.MOSQUITTO, fleet.MOSQUITTO_SUB))
PUBLISHERS = 10
RUN_SECONDS, OUTAGE_AT, OUTAGE_SECONDS = 60, 20, 10


def readings_total(server):
    text = server.request("GET", "/metrics")[2].decode("utf-8")
    return int(re.search(r"^zelprobe_readings_total\{[^}]*\} (\d+)$", text, re.M).group(1))


@unittest.skipIf(SKIP, SKIP)
class BrokerOutage(unittest.TestCase):
    def test_every_seq_arrives_once_in_order_across_a_broker_restart(self):
        broker = fleet.Mosquitto()
        self.addCleanup(broker.close)
        sub = fleet.Subscriber(broker, "outage/+/+/reading", client_id="outage-sub")
        self.addCleanup(sub.close)
        sub.wait_subscribed("outage/marker/x/reading")
        publishers = []
        for i in range(PUBLISHERS):
            p = servetest.Server("--interval", "0.1", "--mqtt", broker.url(), "--mqtt-topic", "outage/h%d" % i)
            publishers.append(p)
            self.addCleanup(lambda p=p: p.stdout if hasattr(p, "stdout") else p.stop())
        started = time.monotonic()
        messages = []

        def collect_until(moment):
            while time.monotonic() < moment:
                try:
                    messages.append(sub.get(max(0.01, moment - time.monotonic())))
                except queue.Empty:
                    pass

        collect_until(started + OUTAGE_AT)
        broker.stop()
        collect_until(time.monotonic() + OUTAGE_SECONDS)
        broker.start()
        collect_until(started + RUN_SECONDS)

        taken = [readings_total(p) for p in publishers]
        for p in publishers:
            self.assertEqual(p.stop(), 0, p.stderr)
            self.assertIn("lost the MQTT broker at " + broker.url(), p.stderr)
            self.assertIn("connected to the MQTT broker at %s again" % broker.url(), p.stderr)

        def caught_up():
            messages.extend(sub.drain())
            newest = {}
            for topic, payload in messages:
                host = topic.split("/")[1]
                newest[host] = max(newest.get(host, 0), json.loads(payload)["seq"])
            return all(newest.get("h%d" % i, 0) >= taken[i] for i in range(PUBLISHERS))
        fleet.wait_for("every publisher's readings to arrive", caught_up, bound=120, step=0.5)

        duplicates = 0
        for i in range(PUBLISHERS):
            host = "h%d" % i
            seen = 0
            for topic, payload in messages:
                if topic.split("/")[1] != host:
                    continue
                seq = json.loads(payload)["seq"]
                if seq <= seen:
                    duplicates += 1  # sent again after the outage; dropped by seq
                    continue
                self.assertEqual(seq, seen + 1, "%s: seq %d came after %d" % (host, seq, seen))
                seen = seq
            self.assertGreaterEqual(seen, taken[i], host)
            self.assertGreater(taken[i], 0)
        sys.stderr.write("%d readings of %d publishers arrived, %d duplicates dropped\n"
                         % (sum(taken), PUBLISHERS, duplicates))


if __name__ == "__main__":
    unittest.main()
