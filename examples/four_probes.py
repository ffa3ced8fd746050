#!/usr/bin/env python3
"""Four probes read at once from four threads, each on a port of its own.

    four_probes.py --emulator build/tools/zelprobe-emu/zelprobe-emu
        starts four emulated 71xx probes (field n, 2n, 3n V/m on line n) and
        points COM2..COM5 at them
    four_probes.py COM2 COM3 COM4 COM5 [--model QV-71xx]
        reads the probes already on those ports

With the library's default, one lock for every port, the four probes would
take turns on the lines; with a lock per port, chosen before the first probe
is created, each line is busy with its own probe only.
"""

import argparse
import os
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "python"))
import zelprobe  # noqa: E402


def start_emulators(program, count):
    """One emulator process per line; the COM names that reach them."""
    processes, ports = [], []
    for n in range(1, count + 1):
        p = subprocess.Popen([program, "--model", "7124HSE", "--field", str(n), str(2 * n), str(3 * n),
                              "--pattern", "fixed"], stdout=subprocess.PIPE, universal_newlines=True)
        device = p.stdout.readline().strip()
        port = "COM%d" % (n + 1)
        os.environ["ZELPROBE_" + port] = device
        processes.append(p)
        ports.append(port)
    return processes, ports


def reader(probe, readings, results, index):
    rows = []
    for _ in range(readings):
        start = time.monotonic()
        r = probe.read()
        rows.append((time.monotonic() - start, r))
    results[index] = rows


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("ports", nargs="*")
    parser.add_argument("--model", default="QV-71xx")
    parser.add_argument("--emulator", help="the zelprobe-emu program; starts four emulated probes")
    parser.add_argument("--readings", type=int, default=5)
    args = parser.parse_args()

    processes = []
    ports = args.ports
    if args.emulator:
        processes, ports = start_emulators(args.emulator, 4)
    if not ports:
        parser.error("name the ports, or give --emulator")
    try:
        zelprobe.set_port_lock_scope("port")
        probes = [zelprobe.Probe(args.model, port, name="probe on " + port) for port in ports]
        try:
            results = [None] * len(probes)
            threads = [threading.Thread(target=reader, args=(p, args.readings, results, i))
                       for i, p in enumerate(probes)]
            start = time.monotonic()
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            wall = time.monotonic() - start
            for port, rows in zip(ports, results):
                for seconds, r in rows:
                    print("%s  %.3f s  X %.3f  Y %.3f  Z %.3f  combined %.3f %s" % (
                        port, seconds, r.x, r.y, r.z, r.combined, r.units))
            total = sum(len(rows) for rows in results)
            print("%d readings in %.2f s: %.2f per second together" % (total, wall, total / wall))
        finally:
            for p in probes:
                p.close()
    finally:
        for p in processes:
            p.terminate()
            p.wait()


if __name__ == "__main__":
    main()
