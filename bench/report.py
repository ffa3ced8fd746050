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

    scale_png = png[:-len(".png")] + "-scale.png" if png.endswith(".png") else png + "-scale.png"
    scale = scale_section(results, scale_png)

    with open(markdown, "w") as out:
        out.write(TEMPLATE.format(latency="\n".join(rows), cpu="\n".join(cpu_rows), sync="\n".join(sync_rows),
                                  wait="\n".join(wait_rows), delay=WAIT_DELAY_MS, png=png.split("/")[-1],
                                  scale=scale, scale_png=scale_png.split("/")[-1]))


def scale_section(results, png):
    """The many-probes table and its plot, from scale.json (bench/scale)."""
    try:
        data = json.load(open(results + "/scale.json"))
    except OSError:
        return "(not measured in this run)"
    rows = data["rows"]
    one = {(r["family"], r["scope"]): r["rate"] for r in rows if r["probes"] == 1 and not r["fault"]}
    scope_name = {0: "process", 1: "port"}
    table = ["| family | scope | probes | one silent | readings | readings/s | N x one probe /s | of N x one probe "
             "| mean latency ms | line floor /s | of floor | failed |",
             "|---|---|---|---|---|---|---|---|---|---|---|---|"]
    for r in rows:
        counted = r["probes"] - (1 if r["fault"] else 0)
        ideal = counted * one[(r["family"], r["scope"])]
        table.append("| %s | %s | %d | %s | %d | %.2f | %.2f | %.3f | %.2f | %.1f | %.3f | %d |" % (
            r["family"], scope_name[r["scope"]], r["probes"], "yes" if r["fault"] else "no", r["readings"],
            r["rate"], ideal, r["rate"] / ideal, r["latency_ms"], r["floor_rate"], r["rate"] / r["floor_rate"],
            r["failed"]))
    table.append("")
    for res in data["resources"]:
        table.append("- %s: peak resident size %.1f MB over the whole run; at most %d threads in the measuring "
                     "process while eight probes read (per probe its host thread and, during a reading, its "
                     "worker; and the main thread)." % (
                         res["family"], res["peak_rss_kb"] / 1024.0, res["threads"]))

    families = []
    for r in rows:
        if r["family"] not in families:
            families.append(r["family"])
    fig, axes = plt.subplots(1, len(families), figsize=(5.5 * len(families), 4.2))
    if len(families) == 1:
        axes = [axes]
    for ax, family in zip(axes, families):
        for scope, style in ((0, "o-"), (1, "s-")):
            points = [(r["probes"], r["rate"]) for r in rows
                      if r["family"] == family and r["scope"] == scope and not r["fault"]]
            ax.plot([p[0] for p in points], [p[1] for p in points], style,
                    label="%s scope" % scope_name[scope])
        floor = [(r["probes"], r["floor_rate"]) for r in rows
                 if r["family"] == family and r["scope"] == 0 and not r["fault"]]
        ideal = [(n, n * one[(family, 1)]) for n, _ in floor]
        ax.plot([p[0] for p in ideal], [p[1] for p in ideal], "k:", label="N x one probe")
        ax.plot([p[0] for p in floor], [p[1] for p in floor], "r--", linewidth=0.8, label="line floor")
        ax.set_xscale("log", base=2)
        ax.set_xticks([1, 2, 4, 8])
        ax.set_xticklabels(["1", "2", "4", "8"])
        ax.set_yscale("log")
        ax.set_xlabel("probes, one host thread each")
        ax.set_ylabel("readings per second, all probes")
        ax.set_title(family, fontsize=10)
        ax.legend(fontsize=8)
    fig.tight_layout()
    fig.savefig(png, dpi=110)
    return "\n".join(table)


TEMPLATE = open(__file__.replace("report.py", "performance.md.in")).read()
# The emulator's response delay of the second pass (scripts/bench).
WAIT_DELAY_MS = 30

if __name__ == "__main__":
    main(*sys.argv[1:4])
