"""What a fleet costs: N `zelprobe serve` hosts (processes, the simulated
probe each) publishing every reading into one mosquitto on this machine, a
subscriber taking every message. Reports the end-to-end latency from the
reading (its time stamp, taken when the library returned it) to the
subscriber's receipt (median, p95, max), the CPU per host and the broker's,
and what one GET /metrics costs the host that answers it.

    python3 bench/fleet/fleet_bench.py [--hosts 50] [--interval 0.1]
                                       [--seconds 60] [--scrapes 500] [--json FILE]

The programs are those of build/ unless ZELPROBE_CLI names another; the
broker is Debian's mosquitto."""

import argparse
import json
import os
import statistics
import subprocess
import sys
import threading
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
os.environ.setdefault("ZELPROBE_CLI", os.path.join(ROOT, "build", "tools", "zelprobe", "zelprobe"))
sys.path.insert(0, os.path.join(ROOT, "tests", "serve"))
sys.path.insert(0, os.path.join(ROOT, "tests", "fleet"))

import fleet  # noqa: E402
import servetest  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """User + system CPU time of a process so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100.0 * (len(ordered) - 1))))]


class TimedSubscriber:
    """mosquitto_sub printing each message's payload; the receipt time is
    taken as each line arrives."""

    def __init__(self, broker, topic):
        self.process = subprocess.Popen([fleet.MOSQUITTO_SUB, "-h", "127.0.0.1", "-p", str(broker.port), "-t", topic,
                                         "-q", "1"], stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, bufsize=0)
        self.delays, self.count, self.recording = [], 0, False
        threading.Thread(target=self.pump, daemon=True).start()

    def pump(self):
        stream = self.process.stdout
        for line in iter(stream.readline, b""):
            now = time.time()
            self.count += 1
            if not self.recording:
                continue
            try:
                stamp = json.loads(line)["time"]
            except ValueError:
                continue
            t = time.mktime(time.strptime(stamp[:19], "%Y-%m-%dT%H:%M:%S")) - time.timezone
            t += int(stamp[20:23]) / 1000.0
            self.delays.append((now - t) * 1000.0)

    def close(self):
        fleet.stop_process(self.process)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--hosts", type=int, default=50)
    parser.add_argument("--interval", type=float, default=0.1)
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--scrapes", type=int, default=500)
    parser.add_argument("--json")
    args = parser.parse_args()

    broker = fleet.Mosquitto()
    sub = TimedSubscriber(broker, "bench/#")
    hosts = []
    try:
        for i in range(args.hosts):
            hosts.append(servetest.Server("--interval", str(args.interval), "--mqtt", broker.url(),
                                          "--mqtt-topic", "bench/h%d" % i))
        # One host more that does not publish: what the reading alone costs.
        quiet = servetest.Server("--interval", str(args.interval))
        hosts.append(quiet)
        time.sleep(3)  # let every host settle before measuring
        before = {h.process.pid: cpu_seconds(h.process.pid) for h in hosts}
        broker_before = cpu_seconds(broker.process.pid)
        sub.recording = True
        start = time.monotonic()
        time.sleep(args.seconds)
        elapsed = time.monotonic() - start
        sub.recording = False
        cpu = [(cpu_seconds(h.process.pid) - before[h.process.pid]) / elapsed * 100 for h in hosts[:-1]]
        quiet_cpu = (cpu_seconds(quiet.process.pid) - before[quiet.process.pid]) / elapsed * 100
        broker_cpu = (cpu_seconds(broker.process.pid) - broker_before) / elapsed * 100
        delays = list(sub.delays)

        # /metrics on one host: the CPU it spends beyond its reading, per scrape.
        host = hosts[0]
        url = "http://127.0.0.1:%d/metrics" % host.port
        idle_start, idle_cpu = time.monotonic(), cpu_seconds(host.process.pid)
        time.sleep(5)
        idle_rate = (cpu_seconds(host.process.pid) - idle_cpu) / (time.monotonic() - idle_start)
        walls, size = [], 0
        scrape_start, scrape_cpu = time.monotonic(), cpu_seconds(host.process.pid)
        for _ in range(args.scrapes):
            t0 = time.perf_counter()
            with urllib.request.urlopen(url, timeout=10) as r:
                size = len(r.read())
            walls.append((time.perf_counter() - t0) * 1000.0)
        scrape_elapsed = time.monotonic() - scrape_start
        scrape_total = cpu_seconds(host.process.pid) - scrape_cpu - idle_rate * scrape_elapsed
    finally:
        for h in hosts:
            h.stop()
        sub.close()
        broker.close()

    result = {
        "hosts": args.hosts, "interval": args.interval, "seconds": round(elapsed, 1),
        "messages": len(delays), "expected": int(args.hosts * elapsed / args.interval),
        "latency_ms": {"median": statistics.median(delays), "p95": percentile(delays, 95), "max": max(delays)},
        "host_cpu_percent": {"median": statistics.median(cpu), "max": max(cpu), "without_mqtt": quiet_cpu},
        "broker_cpu_percent": broker_cpu,
        "metrics": {"scrapes": args.scrapes, "bytes": size, "wall_ms_median": statistics.median(walls),
                    "wall_ms_p95": percentile(walls, 95), "cpu_ms_per_scrape": scrape_total / args.scrapes * 1000},
        "cores": os.cpu_count(), "load": os.getloadavg(),
    }
    print(json.dumps(result, indent=2))
    if args.json:
        with open(args.json, "w") as f:
            json.dump(result, f, indent=2)


if __name__ == "__main__":
    main()
