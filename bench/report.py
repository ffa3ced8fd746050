#!/usr/bin/python3
"""Turns the benchmark results into the tables of docs/performance.md and a
plot of wall time against the floor per family and operation."""
import json
import sys

import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt


def main(results, markdown, png):
    cpu = json.load(open(results + "/cpu.json"))["benchmarks"]
    sync = json.load(open(results + "/sync.json"))["benchmarks"]
    lat = json.load(open(results + "/latency.json"))

    rows = ["| family | operation | runs | wall ms | floor ms | wall/floor | nominal floor ms | cmd wire ms | CPU ms "
            "| CPU/wall | lead us | tail us | peer wall ms | peer CPU ms | status |",
            "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"]
    for r in lat:
        peer = r["peer_wall_ms"] >= 0
        rows.append("| %s | %s | %d | %.3f | %.3f | %.4f | %.3f | %.3f | %.4f | %.2f%% | %s | %s | %s | %s | %d |" % (
            r["family"], r["operation"], r["runs"], r["wall_ms"], r["floor_ms"], r["wall_ms"] / r["floor_ms"],
            r["nominal_floor_ms"], r["cmd_wire_ms"], r["cpu_ms"], 100 * r["cpu_ms"] / r["wall_ms"],
            "%.0f" % r["lead_us"] if r.get("lead_us", -1) >= 0 else "-",
            "%.0f" % r["tail_us"] if r.get("tail_us", -1) >= 0 else "-",
            "%.3f" % r["peer_wall_ms"] if peer else "-", "%.4f" % r["peer_cpu_ms"] if peer else "-",
            r["status"]))

    # The readings again with a slower probe: what the extra waiting costs.
    wait_rows = ["| family | wall ms (2 ms) | CPU ms (2 ms) | wall ms (%d ms) | CPU ms (%d ms) | wall/floor (%d ms) "
                 "| CPU/wall (%d ms) | CPU per ms waited |" % ((WAIT_DELAY_MS,) * 4),
                 "|---|---|---|---|---|---|---|---|"]
    try:
        slow = {r["family"]: r for r in json.load(open(results + "/latency-wait.json")) if r["operation"] == "read_auto"}
    except OSError:
        slow = {}
    for r in lat:
        s = slow.get(r["family"])
        if r["operation"] != "read_auto" or not s:
            continue
        waited = s["wall_ms"] - r["wall_ms"]
        wait_rows.append("| %s | %.3f | %.4f | %.3f | %.4f | %.4f | %.2f%% | %.2f%% |" % (
            r["family"], r["wall_ms"], r["cpu_ms"], s["wall_ms"], s["cpu_ms"], s["wall_ms"] / s["floor_ms"],
            100 * s["cpu_ms"] / s["wall_ms"], 100 * (s["cpu_ms"] - r["cpu_ms"]) / waited if waited > 0 else float("nan")))
    cpu_rows = ["| benchmark | time ns |", "|---|---|"]
    for b in cpu:
        cpu_rows.append("| %s | %.1f |" % (b["name"], b["cpu_time"]))
    sync_rows = ["| benchmark | wall | CPU | overhead over 30 ms (mean / worst) |", "|---|---|---|---|"]
    for b in sync:
        over = "%.0f / %.0f us" % (b["overhead_us"], b["worst_overhead_us"]) if "overhead_us" in b else "-"
        sync_rows.append("| %s | %.3f %s | %.3f %s | %s |" % (b["name"], b["real_time"], b["time_unit"],
                                                             b["cpu_time"], b["time_unit"], over))

    labels = ["%s %s" % (r["family"], r["operation"]) for r in lat if r["operation"] != "create"]
    ratio = [r["wall_ms"] / r["floor_ms"] for r in lat if r["operation"] != "create"]
    peer = [r["peer_wall_ms"] / r["floor_ms"] if r["peer_wall_ms"] >= 0 else float("nan")
            for r in lat if r["operation"] != "create"]
    fig, ax = plt.subplots(figsize=(10, 0.28 * len(labels) + 1.5))
    y = range(len(labels))
    ax.barh([i - 0.2 for i in y], ratio, height=0.4, label="library")
    ax.barh([i + 0.2 for i in y], peer, height=0.4, label="pyserial peer")
    ax.axvline(1.0, color="k", linewidth=0.8)
    ax.axvline(1.03, color="r", linewidth=0.8, linestyle="--", label="floor + 3%")
    ax.set_yticks(list(y))
    ax.set_yticklabels(labels, fontsize=7)
    ax.invert_yaxis()
    ax.set_xlim(0.95, max([1.15] + [v for v in ratio + peer if v == v]) + 0.02)
    ax.set_xlabel("wall time / floor")
    ax.legend(fontsize=8)
    fig.tight_layout()
    fig.savefig(png, dpi=110)

    with open(markdown, "w") as out:
        out.write(TEMPLATE.format(latency="\n".join(rows), cpu="\n".join(cpu_rows), sync="\n".join(sync_rows),
                                  wait="\n".join(wait_rows), delay=WAIT_DELAY_MS, png=png.split("/")[-1]))


TEMPLATE = open(__file__.replace("report.py", "performance.md.in")).read()
# The emulator's response delay of the second pass (scripts/bench).
WAIT_DELAY_MS = 30

if __name__ == "__main__":
    main(*sys.argv[1:4])
