"""What the monitor costs: the CPU time of `zelprobe serve` reading the
simulated probe alone and while ten event-stream clients watch it, and how
long a reading takes from the library's return to the page's digits in
headless chromium.

    python3 bench/serve/serve_bench.py [--seconds 60] [--clients 10]
                                       [--interval 0.5] [--json FILE]

The programs are those of build/ unless ZELPROBE_CLI names another."""

import argparse
import json
import os
import statistics
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
os.environ.setdefault("ZELPROBE_CLI", os.path.join(ROOT, "build", "tools", "zelprobe", "zelprobe"))
sys.path.insert(0, os.path.join(ROOT, "tests", "serve"))

import servetest  # noqa: E402
from servetest import EventStream, Server  # noqa: E402


# Runs before the page's own script: every "reading" handler the page adds
# is wrapped so that the time from the reading's stamp (taken when the
# library returned it) to the end of the page's handling is kept.
PROBE_SCRIPT = """
window.readingDelays = [];
const add = EventSource.prototype.addEventListener;
EventSource.prototype.addEventListener = function (type, handler, options) {
  if (type !== "reading") return add.call(this, type, handler, options);
  return add.call(this, type, function (e) {
    const result = handler.call(this, e);
    window.readingDelays.push(Date.now() - Date.parse(JSON.parse(e.data).time));
    return result;
  }, options);
};
"""


class Watchers:
    """Stream clients that read every event, each on a thread of its own."""

    def __init__(self, server, count):
        self.streams = [EventStream(server) for _ in range(count)]
        self.events = [0] * count
        self.running = True
        self.threads = [threading.Thread(target=self.read, args=(i,), daemon=True) for i in range(count)]
        for t in self.threads:
            t.start()

    def read(self, i):
        try:
            while self.running:
                self.streams[i].next()
                self.events[i] += 1
        except (EOFError, OSError, ValueError):
            pass

    def close(self):
        self.running = False
        for s in self.streams:
            s.close()


def cpu_run(seconds, clients, interval):
    """CPU share of one core over a run of the given length (start and
    stop included, the same for both runs), and the events the clients got."""
    server = Server("--interval", str(interval))
    watchers = None
    try:
        server.wait_for("a reading", lambda: server.json("GET", "/api/probes")[1][0]["last"])
        if clients:
            watchers = Watchers(server, clients)
        start = time.monotonic()
        time.sleep(seconds)
        wall = time.monotonic() - start
        count = server.json("GET", "/api/probes")[1][0]["stats"]["count"]
        # The whole run's CPU time from the kernel's account of the ended
        # process: finer than the clock ticks of /proc, and it holds the
        # threads that ended on the way (one per reading).
        server.process.terminate()
        _, _, usage = os.wait4(server.process.pid, 0)
        used = usage.ru_utime + usage.ru_stime
    finally:
        if watchers:
            watchers.close()
        server.stop()
    return {"cpu_percent": 100.0 * used / wall, "cpu_seconds": used, "wall_seconds": wall,
            "readings": count, "events_per_client": watchers.events if watchers else []}


def latency_run(samples, clients, interval):
    import browser
    if browser.webdriver is None or not os.path.exists(browser.DRIVER):
        return {"skipped": "python3-selenium and chromium-driver are needed"}
    server = Server("--interval", str(interval))
    watchers = Watchers(server, clients) if clients else None
    driver = browser.browser()
    try:
        driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": PROBE_SCRIPT})
        driver.get(server.url + "/")
        end = time.monotonic() + 60 + samples * interval * 4
        delays = []
        while len(delays) < samples + 1 and time.monotonic() < end:
            time.sleep(0.2)
            delays = driver.execute_script("return window.readingDelays")
    finally:
        browser.close_browser(driver)
        if watchers:
            watchers.close()
        server.stop()
    # The first event repeats a reading made before the page connected.
    delays = sorted(delays[1:])
    if not delays:
        return {"skipped": "no reading reached the page"}
    return {"samples": len(delays), "median_ms": statistics.median(delays),
            "p95_ms": delays[int(0.95 * (len(delays) - 1))], "max_ms": delays[-1], "min_ms": delays[0],
            "interval_s": interval, "other_clients": clients}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--clients", type=int, default=10)
    parser.add_argument("--interval", type=float, default=0.5)
    parser.add_argument("--samples", type=int, default=200)
    parser.add_argument("--json")
    a = parser.parse_args()
    if servetest.skip_reason():
        sys.exit("serve_bench: " + servetest.skip_reason())

    results = {"alone": cpu_run(a.seconds, 0, a.interval), "watched": cpu_run(a.seconds, a.clients, a.interval)}
    results["added_cpu_percent"] = results["watched"]["cpu_percent"] - results["alone"]["cpu_percent"]
    results["latency"] = latency_run(a.samples, a.clients, 0.1)
    print("reading alone:          %.3f %% of one core (%d readings in %.0f s)" % (
        results["alone"]["cpu_percent"], results["alone"]["readings"], results["alone"]["wall_seconds"]))
    print("with %2d stream clients: %.3f %% of one core (events per client %s)" % (
        a.clients, results["watched"]["cpu_percent"], results["watched"]["events_per_client"]))
    print("added by the clients:   %.3f %% of one core" % results["added_cpu_percent"])
    lat = results["latency"]
    if "skipped" in lat:
        print("latency: skipped (%s)" % lat["skipped"])
    else:
        print("reading to page:        median %.0f ms, 95 %% %.0f ms, max %.0f ms over %d readings"
              " (interval %.1f s, %d other clients)" % (lat["median_ms"], lat["p95_ms"], lat["max_ms"],
                                                      lat["samples"], lat["interval_s"], lat["other_clients"]))
    if a.json:
        with open(a.json, "w") as f:
            json.dump(results, f, indent=2)


if __name__ == "__main__":
    main()
