"""What a host meets beyond the plain case: a process locale of another
language, a port that cannot be opened, a probe that is busy."""

import locale
import os
import time
import unittest

import support  # noqa: F401  (puts the package on the path)
import zelprobe
from test_emulator import PORT, SKIP, Emulator, KeepsPortMapping, cli


# The folder of locales CTest builds with localedef; LOCPATH only while one
# is set, since it hides the system's own (C.UTF-8 among them).
LOCALES = os.environ.get("ZELPROBE_TEST_LOCPATH", "")


class ProcessLocale:
    """The process locale for a with block, back to the one before it after
    it (the suites after this one decode their programs' output by it)."""

    def __init__(self, name):
        self.name = name
        self.saved = None
        self.before = None

    def __enter__(self):
        self.before = locale.setlocale(locale.LC_ALL)
        self.saved = os.environ.get("LOCPATH")
        if LOCALES:
            os.environ["LOCPATH"] = LOCALES
        try:
            locale.setlocale(locale.LC_ALL, self.name)
        except locale.Error:
            self.restore()
            raise
        return self

    def restore(self):
        if self.saved is None:
            os.environ.pop("LOCPATH", None)
        else:
            os.environ["LOCPATH"] = self.saved

    def __exit__(self, *exc):
        self.restore()
        locale.setlocale(locale.LC_ALL, self.before)


@unittest.skipIf(SKIP, SKIP)
class HostLocale(KeepsPortMapping):
    """Python takes the locale from the environment; the library must read
    and write the same in every one."""

    def test_creation_and_readings_are_the_same_under_turkish_and_german(self):
        with Emulator("--model", "7124GRE", "--field", "3", "4", "12") as emu:
            os.environ.update(emu.env())
            for name in ("tr_TR.UTF-8", "de_DE.UTF-8"):
                with self.subTest(locale=name):
                    try:
                        context = ProcessLocale(name)
                        context.__enter__()
                    except locale.Error:
                        self.fail("%s cannot be set (LOCPATH must hold it: localedef)" % name)
                    try:
                        self.assertEqual(locale.localeconv()["decimal_point"], ",")
                        with zelprobe.Probe("Virtual", "simulated") as probe:
                            self.assertEqual(probe.read().status, 0)
                        with zelprobe.Probe("QV-71xx", PORT.lower()) as probe:
                            self.assertAlmostEqual(probe.read().combined, 13.0, places=3)
                    finally:
                        context.__exit__()


@unittest.skipIf(SKIP, SKIP)
class ErrorDetail(unittest.TestCase):
    def setUp(self):
        self.saved = os.environ.get("ZELPROBE_COM241")

    def tearDown(self):
        if self.saved is None:
            os.environ.pop("ZELPROBE_COM241", None)
        else:
            os.environ["ZELPROBE_COM241"] = self.saved

    def test_a_refused_port_names_its_probe_device_and_reason(self):
        os.environ["ZELPROBE_COM241"] = "/nonexistent/ttyZEL"
        with self.assertRaises(zelprobe.NotConnectedError) as caught:
            zelprobe.Probe("QV-71xx", "COM241")
        error = caught.exception
        self.assertEqual(error.text, zelprobe.describe(3), "the library's text, whole")
        self.assertEqual(error.probe, "QV-71xx on COM241")
        self.assertIn("/nonexistent/ttyZEL", error.detail)
        self.assertIn("No such file or directory", error.detail)
        self.assertEqual(zelprobe.last_error_detail(), error.detail)
        self.assertTrue(str(error).startswith(error.text.strip() + " ("), str(error))
        self.assertIn(error.detail, str(error))

    def test_a_call_on_a_probe_names_the_probe_and_the_export(self):
        with zelprobe.Probe() as probe:
            with self.assertRaises(zelprobe.ZelProbeError) as caught:
                probe.axis_enable(9)
        self.assertEqual(caught.exception.probe, "Virtual on SIMULATED")
        self.assertIn("ZEL_AxisEnable", caught.exception.detail)
        self.assertIn("Virtual on SIMULATED: ZEL_AxisEnable", str(caught.exception))


@unittest.skipIf(SKIP, SKIP)
class BusyProbe(KeepsPortMapping):
    def test_a_start_or_read_while_a_reading_runs_is_busy_without_a_made_up_reading(self):
        with Emulator("--model", "7124GRE", "--field", "10", "20", "30", "--delay", "100") as emu:
            os.environ.update(emu.env())
            with zelprobe.Probe("QV-71xx", PORT) as probe:
                stored = probe.read().combined
                probe.start_read()
                # The library's own start answers 0 and starts nothing here;
                # field() would then give the first reading as the second's.
                with self.assertRaises(zelprobe.BusyError):
                    probe.start_read()
                with self.assertRaises(zelprobe.BusyError) as caught:
                    probe.read()
                self.assertIsNone(caught.exception.reading, "no probe measured zeros")
                deadline = time.monotonic() + 30
                while not probe.is_complete() and time.monotonic() < deadline:
                    time.sleep(0.01)
                self.assertTrue(probe.is_complete(), "the started reading never ended")
                self.assertAlmostEqual(probe.field().combined, stored, places=2)


@unittest.skipIf(SKIP, SKIP)
class CommandLineDetail(unittest.TestCase):
    def test_a_refused_port_is_explained_under_the_library_text_with_a_hint(self):
        cases = [
            ("/nonexistent/ttyZEL", "COM77 is /nonexistent/ttyZEL: open: No such file or directory"),
            ("socket://127.0.0.1:1", "COM77 is socket://127.0.0.1:1: no connection within"),
        ]
        for target, detail in cases:
            with self.subTest(target=target):
                done = cli({"ZELPROBE_COM77": target}, "read", "--model", "QV-71xx", "--connection", "COM77",
                           "--count", "1")
                self.assertEqual(done.returncode, 2, done.stderr)
                lines = done.stderr.splitlines()
                self.assertIn("Unable to open communication port.", lines[0])
                self.assertIn(detail, lines[1])
                self.assertIn("ZEL_CreateProbe (QV-71xx on COM77)", lines[1])
                self.assertIn("hint: `zelprobe ports` lists the ports", done.stderr)

    def test_the_command_line_reads_and_writes_the_same_in_every_locale(self):
        # The command line and the emulator set no locale of their own: what
        # the environment names must change nothing they print.
        self.maxDiff = None
        with Emulator("--model", "7124GRE", "--field", "3.25", "4.5", "12.125") as emu:
            runs = {}
            for name in ("C", "tr_TR.UTF-8", "de_DE.UTF-8"):
                env = dict(emu.env(), LC_ALL=name)
                if LOCALES:
                    env["LOCPATH"] = LOCALES
                done = cli(env, "read", "--model", "QV-71xx", "--connection", PORT.lower(), "--count", "1")
                self.assertEqual(done.returncode, 0, name + ": " + done.stderr)
                choices = cli(env, "info", "--model", "QV-71xx", "--connection", PORT)
                # Everything but the time and elapsed columns of the CSV rows.
                rows = [line.split(",", 2)[-1] for line in done.stdout.splitlines()]
                runs[name] = (rows, choices.stdout)
            self.assertIn("3.25,4.5,12.12", runs["C"][0][1])
            self.assertEqual(runs["tr_TR.UTF-8"], runs["C"])
            self.assertEqual(runs["de_DE.UTF-8"], runs["C"])


if __name__ == "__main__":
    unittest.main()
