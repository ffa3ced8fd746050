"""The command line and the Python package against emulated probes on
pseudo-terminals: every emulated model's info and read, raw text, detection
and the trace. Skipped, with the reason printed, when the emulator program
is not built."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import support
import zelprobe

CLI = support.cli()
EMU = support.emulator()
SKIP = support.skip_reason_without("zelprobe-emu", EMU) or support.skip_reason_without("zelprobe", CLI)
if sys.platform.startswith("win"):
    SKIP = "the emulator serves pseudo-terminals, which exist on POSIX systems only"

PORT = "COM5"
LINE = re.compile(r"^X (\S+)  Y (\S+)  Z (\S+)  combined (\S+) ?(.*)$")


class KeepsPortMapping(unittest.TestCase):
    """Gives COM5's mapping back after each test, which points it at its own emulator."""

    def setUp(self):
        self.saved = os.environ.get("ZELPROBE_" + PORT)

    def tearDown(self):
        if self.saved is None:
            os.environ.pop("ZELPROBE_" + PORT, None)
        else:
            os.environ["ZELPROBE_" + PORT] = self.saved


class Emulator:
    """One emulated probe line; the library reaches it as COM5."""

    def __init__(self, *args):
        self.process = subprocess.Popen([EMU] + list(args), stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, universal_newlines=True)
        self.path = self.process.stdout.readline().strip()
        if not self.path:
            self.close()
            raise RuntimeError("the emulator printed no device: " + self.process.stderr.read())

    def env(self):
        return {"ZELPROBE_" + PORT: self.path}

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
        self.process.wait(timeout=30)
        self.process.stdout.close()
        self.process.stderr.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def models():
    listing = subprocess.run([EMU, "--list"], stdout=subprocess.PIPE, universal_newlines=True,
                             check=True).stdout
    return [tuple(line.split("\t")[:2]) for line in listing.splitlines() if line.strip()]


def cli(env, *args, cwd=None):
    full = dict(os.environ)
    full.update(env)
    return subprocess.run([CLI] + list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          stdin=subprocess.DEVNULL, universal_newlines=True, env=full, timeout=300,
                          cwd=cwd)


@unittest.skipIf(SKIP, SKIP)
class EveryEmulatedModel(unittest.TestCase):
    def test_info_and_read_work_for_every_label(self):
        probes = [(name, label) for name, label in models() if not label.startswith("ComPort")]
        self.assertTrue(probes)
        for name, label in probes:
            with self.subTest(model=name, label=label), Emulator("--model", name) as emu:
                info = cli(emu.env(), "info", "--model", label, "--connection", PORT)
                self.assertEqual(info.returncode, 0, info.stderr)
                fields = dict(line.split(":", 1) for line in info.stdout.splitlines())
                self.assertEqual(fields["label"].strip(), label)
                self.assertNotIn("Error#", info.stdout)

                read = cli(emu.env(), "read", "--model", label, "--connection", PORT, "--count", "2",
                           "--interval", "0", "--format", "lines")
                self.assertEqual(read.returncode, 0, read.stderr)
                lines = read.stdout.splitlines()
                self.assertEqual(len(lines), 2, read.stdout)
                for line in lines:
                    self.assertRegex(line, LINE)


@unittest.skipIf(SKIP, SKIP)
class Lines(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="zelprobe-emu-")

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def test_three_axis_reading_of_a_known_field(self):
        with Emulator("--model", "7124HSE", "--field", "3", "4", "12") as emu:
            r = cli(emu.env(), "read", "--model", "QV-71xx", "--connection", PORT, "--count", "1",
                    "--format", "lines")
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(LINE.match(r.stdout.strip()).groups(),
                             ("3.000", "4.000", "12.000", "13.000", "V/m"))

    def test_the_emulator_serves_the_network_and_the_cli_reads_through_it(self):
        for mode in ([], ["--rfc2217"]):
            with self.subTest(mode=mode), Emulator("--model", "7124HSE", "--field", "3", "4", "12",
                                                   "--listen", "0", *mode) as emu:
                self.assertRegex(emu.path, r"^(rfc2217|socket)://127\.0\.0\.1:[1-9][0-9]*$")
                r = cli(emu.env(), "read", "--model", "QV-71xx", "--connection", PORT, "--count", "1",
                        "--format", "lines")
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(LINE.match(r.stdout.strip()).groups(),
                                 ("3.000", "4.000", "12.000", "13.000", "V/m"))

    def test_raw_sends_escapes_and_prints_the_reply_escaped(self):
        cases = [
            ("hello\\r", "hello"),
            ("a\\tb\\x7F\\r", "a\\tb\\x7F"),
        ]
        with Emulator("--model", "echo") as emu:
            for text, shown in cases:
                with self.subTest(text=text):
                    r = cli(emu.env(), "raw", text, "--model", "ComPort 9600,o,7,1", "--connection", PORT)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertEqual(r.stdout, shown + "\n")

    def test_raw_silence_is_the_library_time_out_status(self):
        with Emulator("--model", "echo", "--set", "answer") as emu:
            # A text without a line end is never echoed.
            r = cli(emu.env(), "raw", "no end", "--timeout", "200", "--model", "ComPort 9600,o,7,1",
                    "--connection", PORT)
            self.assertEqual(r.returncode, 2)
            self.assertIn(zelprobe.describe(17), r.stderr)

    def test_detect_reports_what_answered(self):
        with Emulator("--model", "7124HSE") as emu:
            r = cli(emu.env(), "detect", "--connection", PORT)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn("answered: model QV-7124 HSE", r.stdout)

    def test_detect_on_a_silent_line_exits_2_with_each_status(self):
        with Emulator("--model", "echo", "--set", "baud 300") as emu:
            r = cli(emu.env(), "detect", "--connection", PORT)
            self.assertEqual(r.returncode, 2)
            self.assertEqual(r.stdout.count("Error# "), 2, r.stdout)

    def test_trace_logs_both_directions(self):
        path = os.path.join(self.folder, "trace.txt")
        with Emulator("--model", "7124HSE") as emu:
            r = cli(emu.env(), "read", "--model", "QV-71xx", "--connection", PORT, "--trace", path)
            self.assertEqual(r.returncode, 0, r.stderr)
        with open(path, encoding="latin-1") as f:
            trace = f.read()
        self.assertRegex(trace, r"COM5 >> ")
        self.assertRegex(trace, r"COM5 << ")

    def test_missing_port_is_the_library_open_status(self):
        r = cli({"ZELPROBE_COM5": os.path.join(self.folder, "no-such-tty")}, "info", "--model", "QV-71xx",
                "--connection", PORT)
        self.assertEqual(r.returncode, 2)
        self.assertIn(zelprobe.describe(3), r.stderr)


@unittest.skipIf(SKIP, SKIP)
class ReadyFile(unittest.TestCase):
    """--ready-file: a script that waits for the file may open the line at once."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="zelprobe-emu-ready-")

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def wait_for(self, what, condition, bound=60.0):
        deadline = time.monotonic() + bound
        while not condition():
            self.assertLess(time.monotonic(), deadline, "waited %.0f s for %s" % (bound, what))
            time.sleep(0.01)

    def test_ready_file_comes_once_the_link_answers_and_goes_at_the_stop(self):
        # (arguments beyond the ready file, whether a link is made)
        cases = [(["--link", "line"], True), (["--lines", "2", "--link-dir", "."], True),
                 (["--listen", "0"], False)]
        for extra, linked in cases:
            with self.subTest(extra=extra):
                ready = os.path.join(self.folder, "up")
                # One left by a killed run must not announce this one.
                with open(ready, "w") as f:
                    f.write("stale\n")
                args = [a if a not in ("line", ".") else os.path.join(self.folder, a) for a in extra]
                process = subprocess.Popen([EMU, "--model", "7124HSE", "--ready-file", ready] + args,
                                           stdout=subprocess.PIPE, universal_newlines=True)
                try:
                    self.wait_for("the ready file", lambda: os.path.exists(ready) and
                                  open(ready).read() != "stale\n")
                    with open(ready) as f:
                        announced = f.read().splitlines()
                    self.assertEqual(len(announced), 2 if "--lines" in extra else 1)
                    target = os.path.join(self.folder, "line") if "--link" in extra else \
                        os.path.join(self.folder, "com1") if linked else announced[0]
                    if linked:
                        self.assertTrue(os.path.islink(target), target)
                    r = cli({"ZELPROBE_" + PORT: target}, "info", "--model", "QV-71xx", "--connection", PORT)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    printed = [process.stdout.readline().strip() for _ in announced]
                    self.assertEqual(printed, announced)
                finally:
                    process.terminate()
                    process.wait(timeout=30)
                    process.stdout.close()
                self.assertFalse(os.path.exists(ready), "the ready file outlived the emulator")


@unittest.skipIf(SKIP, SKIP)
class CoefficientsAndCorrection(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="zelprobe-emu-")

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def coefficient_file(self, name, change=None):
        # 72 fields: offset 0, a multiplier per range, exponent 0.9.
        multipliers = ["0.01234", "0.12340", "1.23400", "12.3400"]
        lines = ["0.90000" if i % 3 == 2 else multipliers[i // 18] if i % 3 == 1 else "0.00000"
                 for i in range(72)]
        if change is not None:
            lines[change] = "0.01300"
        path = os.path.join(self.folder, name)
        with open(path, "w", newline="") as f:
            f.write("".join(line + "\r\n" for line in lines))
        return path

    def test_write_then_check_against_the_same_and_a_changed_file(self):
        same = self.coefficient_file("same.txt")
        changed = self.coefficient_file("changed.txt", change=40)
        common = ["--model", "QV-8310 ZEL-CAL", "--connection", PORT]
        with Emulator("--model", "8310CAL") as emu:
            cases = [
                (["coefficients", "write", same], 0, "written to the probe"),
                (["coefficients", "check", same], 0, "holds the file's coefficients"),
                (["coefficients", "use", same], 0, "calibrates with the file's coefficients"),
            ]
            for args, code, shown in cases:
                with self.subTest(args=args[:2]):
                    r = cli(emu.env(), *(args + common))
                    self.assertEqual(r.returncode, code, r.stderr)
                    self.assertIn(shown, r.stdout)
            r = cli(emu.env(), "coefficients", "check", changed, "--yes", *common)
            self.assertEqual(r.returncode, 2)
            self.assertIn(zelprobe.describe(24), r.stderr)
            # A mismatch shows both values, each on a line of its own: no bare
            # CR that would let a terminal print one over the other.
            self.assertNotIn("\r", r.stderr)
            lines = r.stderr.splitlines()
            probe = [l for l in lines if "Coefficient from probe is:" in l]
            mine = [l for l in lines if "Coefficient from file is:" in l]
            self.assertEqual((len(probe), len(mine)), (1, 1), r.stderr)
            self.assertEqual(lines.index(mine[0]), lines.index(probe[0]) + 1, r.stderr)
            r = cli(emu.env(), "coefficients", "write", os.path.join(self.folder, "none.txt"), *common)
            self.assertEqual(r.returncode, 2)
            self.assertIn(zelprobe.describe(23), r.stderr)

    def test_correction_rows_scale_the_reading_and_are_sorted(self):
        rows = os.path.join(self.folder, "rows.csv")
        with open(rows, "w") as f:
            f.write("freq,fx,fy,fz\n300,3,3,3\n100,1,1,1\n200,2,2,2\n")
        common = ["--model", "QV-8310", "--connection", PORT]
        with Emulator("--model", "8310", "--field", "3", "4", "12") as emu:
            plain = cli(emu.env(), "read", "--format", "lines", *common)
            doubled = cli(emu.env(), "read", "--format", "lines", "--correction", rows, "--frequency", "200",
                          *common, cwd=self.folder)
            outside = cli(emu.env(), "correction", rows, "--frequency", "50", *common)
            loaded = cli(emu.env(), "correction", rows, *common, cwd=self.folder)
        self.assertEqual(plain.returncode, 0, plain.stderr)
        self.assertEqual(doubled.returncode, 0, doubled.stderr)
        x, y, z, combined = (float(v) for v in LINE.match(plain.stdout.strip()).groups()[:4])
        x2, y2, z2, combined2 = (float(v) for v in LINE.match(doubled.stdout.strip()).groups()[:4])
        for single, corrected in ((x, x2), (y, y2), (z, z2), (combined, combined2)):
            self.assertAlmostEqual(corrected, 2 * single, delta=0.01)
        self.assertEqual(outside.returncode, 2)
        self.assertIn(zelprobe.describe(32), outside.stderr)
        self.assertEqual(loaded.returncode, 0, loaded.stderr)
        self.assertIn("loaded 3 rows", loaded.stdout)
        with open(os.path.join(self.folder, "SORTED.txt")) as f:
            frequencies = [line.split()[1].split(",")[0] for line in f if line.strip()]
        self.assertEqual(frequencies, ["100", "200", "300"])


@unittest.skipIf(SKIP, SKIP)
class PythonOnEmulatedProbes(KeepsPortMapping):
    def test_probe_identity_reading_battery_and_temperature(self):
        with Emulator("--model", "8310", "--field", "3", "4", "12") as emu:
            os.environ.update(emu.env())
            with zelprobe.Probe("QV-8310", PORT) as probe:
                self.assertEqual(probe.model, "QV-8310")
                r = probe.read()
                self.assertEqual(r.units, "V/m")
                self.assertAlmostEqual(r.combined, 13.0, delta=0.05)
                self.assertGreater(probe.battery(), 0)
                self.assertEqual(probe.temperature(), 23)

    def test_raw_line_round_trip(self):
        with Emulator("--model", "echo") as emu:
            os.environ.update(emu.env())
            with zelprobe.Probe("ComPort 9600,o,7,1", PORT) as probe:
                probe.write("ping\r")
                self.assertEqual(probe.read_line(2000), "ping")
                self.assertEqual(probe.last_response(), "ping")

    def test_reading_with_a_range_condition_raises_with_the_values(self):
        with Emulator("--model", "7124MSE", "--field", "1.5", "2", "2.5") as emu:
            os.environ.update(emu.env())
            with zelprobe.Probe("QV-71xx", PORT) as probe:
                with self.assertRaises(zelprobe.ZelProbeError) as caught:
                    probe.read()
                self.assertEqual(caught.exception.code, 27)
                reading = caught.exception.reading
                self.assertAlmostEqual(reading.combined, 3.536, delta=0.01)
                self.assertEqual(reading.units, "V/m")

    def test_prompt_handler_sees_each_mismatch_and_can_cancel(self):
        folder = tempfile.mkdtemp(prefix="zelprobe-emu-")
        prompts = []
        try:
            same, changed = (os.path.join(folder, n) for n in ("same.txt", "changed.txt"))
            fields = ["0.90000" if i % 3 == 2 else "0.12340" if i % 3 == 1 else "0.00000" for i in range(72)]
            with open(same, "w", newline="") as f:
                f.write("".join(v + "\r\n" for v in fields))
            fields[4] = fields[7] = "0.01300"
            with open(changed, "w", newline="") as f:
                f.write("".join(v + "\r\n" for v in fields))
            with Emulator("--model", "8310CAL") as emu:
                os.environ.update(emu.env())
                with zelprobe.Probe("QV-8310 ZEL-CAL", PORT) as probe:
                    probe.write_coefficients(same)
                    self.assertTrue(probe.check_coefficients(same))
                    zelprobe.set_prompt_handler(lambda caption, text: prompts.append(text) and False)
                    try:
                        self.assertFalse(probe.check_coefficients(changed))
                    finally:
                        zelprobe.set_prompt_handler(None)
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        # Two fields differ, but Cancel at the first ends the comparison.
        self.assertEqual(len(prompts), 1)

    def test_silent_line_raises_the_creation_status(self):
        with Emulator("--model", "echo", "--set", "baud 300") as emu:
            os.environ.update(emu.env())
            with self.assertRaises(zelprobe.ZelProbeError) as caught:
                zelprobe.Probe("QV-71xx", PORT)
            self.assertNotEqual(caught.exception.code, 0)
            self.assertEqual(caught.exception.text, zelprobe.describe(caught.exception.code))


if __name__ == "__main__":
    unittest.main()
