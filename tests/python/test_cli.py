"""The zelprobe command line against the simulated probe: output shapes,
exit codes and the library's own texts in its errors."""

import csv
import datetime
import io
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import support

CLI = support.cli()
SKIP = support.skip_reason_without("zelprobe", CLI)

EXIT_USAGE, EXIT_STATUS, EXIT_FILE = 1, 2, 3
LINE = re.compile(r"^X (\S+)  Y (\S+)  Z (\S+)  combined (\S+) (\S+)$")


def run(*args, env=None, cwd=None, text=True):
    full_env = dict(os.environ)
    full_env.update(env or {})
    return subprocess.run([CLI] + list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          stdin=subprocess.DEVNULL, env=full_env, cwd=cwd, timeout=120,
                          universal_newlines=text)


@unittest.skipIf(SKIP, SKIP)
class Reading(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="zelprobe-cli-")

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def test_main_job_prints_one_line_per_reading(self):
        r = run("read", "--model", "Virtual", "--connection", "SIMULATED", "--count", "5",
                "--interval", "0", "--format", "lines")
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.splitlines()
        self.assertEqual(len(lines), 5)
        first = LINE.match(lines[0])
        self.assertIsNotNone(first, lines[0])
        self.assertEqual(first.groups(), ("10.628", "19.275", "7.421", "23.228", "V/m"))
        for line in lines:
            self.assertRegex(line, LINE)

    def test_defaults_read_the_simulated_probe(self):
        r = run("read", "--format", "lines", "--interval", "0")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(len(r.stdout.splitlines()), 1)

    def check_csv(self, text, count):
        rows = list(csv.reader(io.StringIO(text)))
        self.assertEqual(rows[0], ["time", "elapsed_s", "x", "y", "z", "combined", "units", "status"])
        self.assertEqual(len(rows), count + 1)
        previous = -1.0
        for row in rows[1:]:
            self.assertEqual(len(row), 8)
            stamp = datetime.datetime.strptime(row[0], "%Y-%m-%dT%H:%M:%S.%fZ")
            self.assertGreater(stamp.year, 2000)
            elapsed = float(row[1])
            self.assertGreaterEqual(elapsed, previous)
            previous = elapsed
            x, y, z, combined = map(float, row[2:6])
            self.assertAlmostEqual(combined, (x * x + y * y + z * z) ** 0.5, places=3)
            self.assertEqual(row[6:], ["V/m", "0"])
        return rows

    def test_output_that_is_not_a_terminal_is_csv(self):
        r = run("read", "--count", "3", "--interval", "0")
        self.assertEqual(r.returncode, 0, r.stderr)
        rows = self.check_csv(r.stdout, 3)
        self.assertAlmostEqual(float(rows[1][2]), 10.628, delta=0.001)

    def test_csv_file_of_a_hundred_readings_is_well_formed(self):
        path = os.path.join(self.folder, "out.csv")
        r = run("read", "--csv", path, "--count", "100", "--interval", "0")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, "")  # the file has the readings; a pipe gets nothing more
        with open(path, newline="") as f:
            self.check_csv(f.read(), 100)

    def test_live_display_rewrites_one_line(self):
        r = run("read", "--count", "3", "--interval", "0", "--format", "live", text=False)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.count(b"\n"), 1)
        self.assertEqual(r.stdout.count(b"\r"), 3)
        self.assertTrue(r.stdout.rstrip(b"\n").rsplit(b"\r", 1)[1].startswith(b"[3] X "), r.stdout)

    def test_settings_before_reading_report_the_library_status(self):
        # The simulated probe accepts ranges and units and has no axis control.
        self.assertEqual(run("read", "--range", "2", "--units", "1", "--interval", "0").returncode, 0)
        r = run("read", "--axes", "xy")
        self.assertEqual(r.returncode, EXIT_STATUS)
        self.assertIn("Error# 28  Probe function not available.  ", r.stderr)


@unittest.skipIf(SKIP, SKIP)
class ExitCodes(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="zelprobe-cli-")

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def file(self, name, text):
        path = os.path.join(self.folder, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def test_wrong_command_lines_exit_1(self):
        cases = [
            ("no command", []),
            ("unknown command", ["measure"]),
            ("unknown option", ["read", "--speed", "3"]),
            ("option of another command", ["info", "--count", "3"]),
            ("missing value", ["read", "--count"]),
            ("negative count", ["read", "--count", "-1"]),
            ("count not a number", ["read", "--count", "5x"]),
            ("axes letters", ["read", "--axes", "xq"]),
            ("axes mask", ["read", "--axes", "8"]),
            ("frequency without rows", ["read", "--frequency", "100"]),
            ("format", ["read", "--format", "xml"]),
            ("raw without text", ["raw"]),
            ("raw escape", ["raw", "A\\q"]),
            ("raw zero byte", ["raw", "\\x00"]),
            ("coefficients action", ["coefficients", "load", "c.txt"]),
            ("stray argument", ["info", "extra"]),
            ("detect label", ["detect", "--connection", "COM1", "--label", "QV-71xx"]),
            # One number rule for every command: finite decimal numbers only.
            ("read interval nan", ["read", "--interval", "nan"]),
            ("read interval inf", ["read", "--interval", "inf"]),
            ("read interval hexadecimal", ["read", "--interval", "0x1"]),
            ("read frequency nan", ["read", "--correction", "c.csv", "--frequency", "nan"]),
            ("correction frequency inf", ["correction", "c.csv", "--frequency", "inf"]),
            ("serve interval nan", ["serve", "--interval", "nan"]),
            ("serve window inf", ["serve", "--window", "inf"]),
            ("serve limit nan", ["serve", "--limit", "nan"]),
            ("serve sync nan", ["serve", "--log", "logs", "--sync", "nan"]),
            ("exposure fail-above nan", ["exposure", "--standard", "icnirp-2020-public", "--frequency", "900MHz",
                                         "--fail-above", "nan", "log.csv"]),
        ]
        for what, args in cases:
            with self.subTest(what):
                r = run(*args, cwd=self.folder)
                self.assertEqual(r.returncode, EXIT_USAGE, r.stderr)
                self.assertTrue(r.stderr.startswith("zelprobe: ") or "usage:" in r.stdout, r.stderr)
                self.assertLessEqual(len(r.stderr.splitlines()), 1, r.stderr)
                self.assertEqual(os.listdir(self.folder), [])

    def test_library_statuses_exit_2_with_the_library_text(self):
        rows = self.file("rows.csv", "100,1,1,1\n")
        cases = [
            ("unknown label", ["info", "--model", "virtual"], 2),
            ("unknown connection", ["read", "--connection", "NOWHERE"], 20),
            ("zeroing not offered", ["zero"], 21),
            ("no correction for the model", ["correction", rows], 33),
            ("no coefficients for the model", ["coefficients", "use", rows], 28),
        ]
        for what, args, code in cases:
            with self.subTest(what):
                r = run(*args)
                self.assertEqual(r.returncode, EXIT_STATUS, r.stderr)
                description = run_description(code)
                self.assertIn(description, r.stderr)

    def test_files_that_cannot_be_used_exit_3(self):
        bad = self.file("bad.csv", "freq,fx,fy,fz\n100,1,1,1\n200,2,2\n")
        cases = [
            ("csv in a missing folder", ["read", "--csv", os.path.join(self.folder, "no", "out.csv")], None),
            ("missing correction file", ["correction", os.path.join(self.folder, "none.csv")], "cannot be opened"),
            ("short correction row", ["correction", bad], "bad.csv:3:"),
            ("read with a short row", ["read", "--correction", bad, "--frequency", "150"], "bad.csv:3:"),
        ]
        for what, args, message in cases:
            with self.subTest(what):
                r = run(*args)
                self.assertEqual(r.returncode, EXIT_FILE, r.stderr)
                if message:
                    self.assertIn(message, r.stderr)

    def test_trace_file_that_cannot_be_created_is_the_library_status(self):
        r = run("info", "--trace", os.path.join(self.folder, "no", "trace.txt"))
        self.assertEqual(r.returncode, EXIT_STATUS)
        self.assertIn(run_description(23), r.stderr)

    def test_trace_file_is_created(self):
        path = os.path.join(self.folder, "trace.txt")
        r = run("read", "--trace", path, "--interval", "0")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(os.path.exists(path))


def run_description(code):
    import zelprobe
    return zelprobe.describe(code)


@unittest.skipIf(SKIP, SKIP)
class Listings(unittest.TestCase):
    def test_every_subcommand_has_help(self):
        r = run("--help")
        self.assertEqual(r.returncode, 0)
        commands = ["models", "info", "read", "zero", "raw", "coefficients", "correction", "ports", "detect"]
        for command in commands:
            with self.subTest(command):
                self.assertIn("  " + command + " ", r.stdout)
                sub = run(command, "--help")
                self.assertEqual(sub.returncode, 0, sub.stderr)
                self.assertTrue(sub.stdout.startswith("usage: zelprobe " + command), sub.stdout)
                self.assertEqual(run("help", command).stdout, sub.stdout)

    def option_lines(self, command):
        text = run(command, "--help").stdout
        return {line.split()[0]: line for line in text.splitlines() if line.startswith("  --")}

    def test_help_shows_each_commands_own_defaults_and_only_the_options_it_takes(self):
        # (command, option, text its line must hold; None: the option is not listed and refused)
        cases = [
            ("read", "--count", "(default 1)"), ("read", "--interval", "(default 0.5)"),
            ("log", "--count", "(default 0)"), ("log", "--interval", "(default 1)"),
            ("serve", "--interval", "(default 0.5)"),
            ("read", "--model", '(default "Virtual"'), ("log", "--connection", '(default "SIMULATED")'),
            ("detect", "--connection", "(default every port with a COM name)"),
            ("models", "--model", None), ("models", "--connection", None), ("ports", "--model", None),
            ("ports", "--connection", None), ("exposure", "--model", None), ("exposure", "--connection", None),
            ("detect", "--model", None),
        ]
        for command, option, text in cases:
            with self.subTest(command=command, option=option):
                lines = self.option_lines(command)
                if text is None:
                    self.assertNotIn(option, lines)
                    r = run(command, option, "X")
                    self.assertEqual(r.returncode, EXIT_USAGE, r.stderr)
                    self.assertIn("does not apply to " + command, r.stderr)
                else:
                    self.assertIn(option, lines)
                    self.assertIn(text, lines[option])
                    self.assertEqual(lines[option].count("(default"), 1, lines[option])

    def test_usage_errors_point_at_the_help_of_the_command_given(self):
        cases = [
            (["read", "--bogus"], "(see zelprobe read --help)"),
            (["--bogus", "read"], "(see zelprobe read --help)"),
            (["log", "--interval", "0"], "(see zelprobe log --help)"),
            (["ports", "--model", "X"], "(see zelprobe ports --help)"),
            (["read", "--count", "many"], "(see zelprobe read --help)"),
            (["--bogus"], "(see zelprobe --help)"),
            (["nosuch"], "(see zelprobe --help)"),
        ]
        for args, hint in cases:
            with self.subTest(args=args):
                r = run(*args)
                self.assertEqual(r.returncode, EXIT_USAGE, r.stderr)
                self.assertTrue(r.stderr.rstrip().endswith(hint), r.stderr)

    def test_version_names_the_release_and_the_librarys_version(self):
        top = os.path.join(os.path.dirname(__file__), "..", "..", "CMakeLists.txt")
        with open(top) as f:
            release = re.search(r"project\(ZELProbe VERSION (\S+)", f.read()).group(1)
        import zelprobe
        r = run("--version")
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.splitlines()
        self.assertEqual(lines[0], "zelprobe " + release)
        self.assertEqual(lines[1], "library ZEL_Version " + zelprobe.version())
        self.assertNotEqual(release, zelprobe.version())
        self.assertIn("interface", r.stdout)
        self.assertEqual(run("read", "--version").returncode, EXIT_USAGE)

    def test_models_lists_every_label_with_its_line(self):
        lines = {}
        for line in run("models").stdout.splitlines()[1:]:
            m = re.match(r"^(.+?)\s{2,}(\d+)\s+(\S+(?: \S+)?)\s{2,}", line)
            if m:
                lines[m.group(1)] = (int(m.group(2)), m.group(3))
        fast, slow = "115200 8N1", "9600 7O1"
        expected = {
            "QV-Any": (1, fast), "QL-Any": (2, slow), "QV-8310": (3, slow), "QV-8310 ZEL-CAL": (4, slow),
            "QV-8310 MS": (5, slow), "QV-8310 HS": (6, slow), "QV-71xx": (7, slow), "QV-71xx MS": (8, slow),
            "Laser": (9, fast), "Laser ZEL-CAL": (10, fast), "Laser HS": (11, fast),
            "QV-5800 ZEL-CAL": (12, slow), "QV-5800D": (13, slow), "QV-5800C": (14, slow),
            "QV-1960": (15, slow), "QV-1975": (16, slow), "QV-7106": (17, slow), "QL2400": (18, "2800 7O1"),
            "ComPort 9600,o,7,1": (19, slow), "ComPort 115200,n,8,1": (20, fast), "Virtual": (21, "none"),
        }
        self.assertEqual(lines, expected)

    def test_info_shows_identity_battery_and_temperature(self):
        r = run("info", "--name", "bench probe")
        self.assertEqual(r.returncode, 0, r.stderr)
        fields = dict(re.match(r"^([a-z ]+):\s+(.*)$", line).groups() for line in r.stdout.splitlines())
        self.assertEqual(fields["model"], "QV-8310")
        self.assertEqual(fields["serial number"], "12345678")
        self.assertEqual(fields["firmware"], "070720070A")
        self.assertEqual(fields["calibration date"], "APR-01-2007")
        self.assertEqual(fields["units"], "V/m")
        self.assertEqual(fields["name"], "bench probe")
        self.assertEqual(fields["battery"], "93 %")
        self.assertEqual(fields["temperature"], "23 degC")
        self.assertEqual(fields["enabled axes"], "not offered by this probe")

    def test_ports_follow_the_com_overrides(self):
        with tempfile.NamedTemporaryFile(prefix="fake-tty-") as device:
            r = run("ports", env={"ZELPROBE_COM7": device.name})
            self.assertEqual(r.returncode, 0, r.stderr)
            row = [line for line in r.stdout.splitlines() if line.startswith("COM7 ")]
            self.assertEqual(len(row), 1, r.stdout)
            self.assertIn(os.path.realpath(device.name), row[0])
            self.assertIn("ZELPROBE_COM7", row[0])

    def test_ports_list_network_mappings_with_their_targets(self):
        env = {"ZELPROBE_COM7": "rfc2217://127.0.0.1:2217", "ZELPROBE_COM12": "socket://[::1]:4001",
               "ZELPROBE_COM13": "telnet://127.0.0.1:23"}
        r = run("ports", env=env)
        self.assertEqual(r.returncode, 0, r.stderr)
        rows = {line.split()[0]: line.split() for line in r.stdout.splitlines() if line.startswith("COM")}
        self.assertEqual(rows["COM7"][1:3], ["rfc2217", "rfc2217://127.0.0.1:2217"])
        self.assertEqual(rows["COM12"][1:3], ["socket", "socket://[::1]:4001"])
        self.assertEqual(rows["COM13"][1:3], ["telnet", "telnet://127.0.0.1:23"])
        self.assertIn("not a scheme the library opens", " ".join(rows["COM13"]))
        # A network mapping is no device: it appears once, under NETWORK.
        self.assertEqual(sum(1 for line in r.stdout.splitlines() if line.startswith("COM7 ")), 1)

    def test_correction_file_skips_comments_header_and_blank_lines(self):
        folder = tempfile.mkdtemp(prefix="zelprobe-cli-")
        try:
            # The simulated probe has no correction: the file is parsed, the
            # library answers 33, which is how far a probe without it gets.
            path = os.path.join(folder, "rows.csv")
            with open(path, "w") as f:
                f.write("# measured 2024\nfrequency,x,y,z\n300,3,3,3\n\n100, 1, 1, 1\n200,2,2,2\n")
            r = run("correction", path, "--frequency", "150", cwd=folder)
            self.assertEqual(r.returncode, EXIT_STATUS)
            self.assertIn(run_description(33), r.stderr)
        finally:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
