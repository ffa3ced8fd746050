"""Several emulated probes at once: `zelprobe read` over many connections,
`zelprobe detect` over many ports, and the Python package's port lock
scope. Each line senses a field of its own, so a reading that reaches the
wrong probe shows."""

import csv
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

import support
import zelprobe

CLI = support.cli()
EMU = support.emulator()
SKIP = support.skip_reason_without("zelprobe-emu", EMU) or support.skip_reason_without("zelprobe", CLI)
if sys.platform.startswith("win"):
    SKIP = "the emulator serves pseudo-terminals, which exist on POSIX systems only"


def field_of(n):
    return (float(n), 2.0 * n, 3.0 * n)


class Lines:
    """Emulated probes on COM2, COM3, ...; line n senses field_of(n)."""

    def __init__(self, models):
        self.processes, self.env, self.ports = [], {}, []
        try:
            for n, model in enumerate(models, start=1):
                x, y, z = field_of(n)
                p = subprocess.Popen([EMU, "--model", model, "--field", str(x), str(y), str(z), "--pattern", "fixed"],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True)
                self.processes.append(p)
                device = p.stdout.readline().strip()
                if not device:
                    raise RuntimeError("the emulator printed no device: " + p.stderr.read())
                port = "COM%d" % (n + 1)
                self.env["ZELPROBE_" + port] = device
                self.ports.append(port)
        except Exception:
            self.close()
            raise

    def close(self):
        for p in self.processes:
            if p.poll() is None:
                p.terminate()
            p.wait(timeout=30)
            p.stdout.close()
            p.stderr.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def cli(env, *args, cwd=None):
    full = dict(os.environ)
    full.update(env)
    return subprocess.run([CLI] + list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          stdin=subprocess.DEVNULL, universal_newlines=True, env=full, timeout=300, cwd=cwd)


@unittest.skipIf(SKIP, SKIP)
class ManyProbesOnTheCommandLine(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="zelprobe-many-")

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def check_rows(self, rows, ports, count):
        self.assertEqual(len(rows), count * len(ports))
        for i, row in enumerate(rows):
            # Every interval holds one row per probe, in the order named.
            n = i % len(ports) + 1
            self.assertEqual(row["probe"], ports[n - 1])
            self.assertEqual(row["status"], "0")
            self.assertEqual(tuple(float(row[k]) for k in ("x", "y", "z")), field_of(n), row)

    def test_four_connections_write_four_rows_per_interval_with_each_probes_values(self):
        with Lines(["7124HSE"] * 4) as lines:
            out = os.path.join(self.folder, "out.csv")
            args = ["read", "--model", "QV-71xx", "--count", "3", "--interval", "0.2", "--csv", out]
            for port in lines.ports:
                args += ["--connection", port]
            r = cli(lines.env, *args)
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(out, newline="") as f:
                reader = csv.DictReader(f)
                self.assertEqual(reader.fieldnames,
                                 ["time", "elapsed_s", "probe", "x", "y", "z", "combined", "units", "status"])
                self.check_rows(list(reader), lines.ports, 3)

    def test_mixed_models_by_label_at_connection_on_stdout(self):
        with Lines(["7124HSE", "laser"]) as lines:
            r = cli(lines.env, "read", "--count", "2", "--interval", "0", "--format", "csv",
                    "--probe", "QV-71xx@" + lines.ports[0], "--probe", "Laser@" + lines.ports[1])
            self.assertEqual(r.returncode, 0, r.stderr)
            self.check_rows(list(csv.DictReader(r.stdout.splitlines())), lines.ports, 2)

    def test_wrong_probe_lists_exit_1(self):
        for name, args in [
            ("no at", ["--probe", "QV-71xx"]),
            ("no label", ["--probe", "@COM2"]),
            ("no connection", ["--probe", "QV-71xx@"]),
            ("connection twice", ["--connection", "COM2", "--probe", "Laser@COM2"]),
        ]:
            with self.subTest(name):
                r = cli({}, "read", *args)
                self.assertEqual(r.returncode, 1, r.stderr)

    def test_detect_over_many_ports_prints_what_each_port_alone_gives_in_port_order(self):
        with Lines(["7124HSE", "laser", "8310"]) as lines:
            # COM9 reaches nothing: its failures are part of the report.
            ports = lines.ports + ["COM9"]
            env = dict(lines.env, ZELPROBE_COM9=os.path.join(self.folder, "absent"))
            alone = [cli(env, "detect", "--connection", port).stdout for port in ports]
            args = ["detect"]
            for port in ports:
                args += ["--connection", port]
            together = cli(env, *args)
            self.assertEqual(together.returncode, 0, together.stderr)
            self.assertEqual(together.stdout, "".join(alone))
            self.assertEqual(together.stdout.count("answered"), 3, together.stdout)


@unittest.skipIf(SKIP, SKIP)
class PortLockScopeFromPython(unittest.TestCase):
    def tearDown(self):
        zelprobe.set_port_lock_scope("process")

    def test_scope_is_chosen_before_the_first_probe_and_kept_while_one_exists(self):
        self.assertEqual(zelprobe.port_lock_scope(), "process")
        with self.assertRaises(ValueError):
            zelprobe.set_port_lock_scope("thread")
        zelprobe.set_port_lock_scope("port")
        self.assertEqual(zelprobe.port_lock_scope(), "port")
        with zelprobe.Probe():
            with self.assertRaises(zelprobe.ZelProbeError) as refused:
                zelprobe.set_port_lock_scope("process")
            self.assertEqual(refused.exception.code, 7)
            self.assertEqual(zelprobe.port_lock_scope(), "port")
        zelprobe.set_port_lock_scope("process")
        self.assertEqual(zelprobe.port_lock_scope(), "process")

    def test_four_threads_read_four_probes_each_its_own_values(self):
        with Lines(["7124HSE"] * 4) as lines:
            saved = {k: os.environ.get(k) for k in lines.env}
            os.environ.update(lines.env)
            self.addCleanup(restore_environment, saved)
            zelprobe.set_port_lock_scope("port")
            probes = [zelprobe.Probe("QV-71xx", port) for port in lines.ports]
            try:
                results = [None] * len(probes)

                def read(i):
                    results[i] = [probe_values(probes[i].read()) for _ in range(3)]

                threads = [threading.Thread(target=read, args=(i,)) for i in range(len(probes))]
                for t in threads:
                    t.start()
                for t in threads:
                    t.join(timeout=120)
                for n, rows in enumerate(results, start=1):
                    self.assertEqual(rows, [field_of(n)] * 3)
            finally:
                for p in probes:
                    p.close()


def restore_environment(saved):
    for key, value in saved.items():
        if value is None:
            os.environ.pop(key, None)
        else:
            os.environ[key] = value


def probe_values(reading):
    return (reading.x, reading.y, reading.z)


if __name__ == "__main__":
    unittest.main()
