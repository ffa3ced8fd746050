"""The Python package against the simulated probe ("Virtual" on "SIMULATED")."""

import ctypes
import math
import os
import shutil
import tempfile
import threading
import time
import unittest

import support  # noqa: F401  (puts the package on the path)
import zelprobe
from zelprobe import _library


class LibraryTexts(unittest.TestCase):
    def test_version_is_the_library_text(self):
        self.assertEqual(zelprobe.version(), "1.3.3")

    def test_descriptions_are_the_library_texts_byte_for_byte(self):
        cases = [
            (0, "OK"),
            (1, "Error# 1  Probe handle does not exist.  "),
            (7, "Error# 7  Probe Busy.  "),
            (12, "Error# 12  Probe returning invalid gain setting.  Cycle probe power"),
            (33, "Error# 33  Correction not available for this model.  "),
            (34, "Error# 34  Unidentified error."),
            (-1, "Error# -1  Unidentified error."),
        ]
        for code, text in cases:
            with self.subTest(code=code):
                self.assertEqual(zelprobe.describe(code), text)

    def test_error_carries_code_and_library_text(self):
        error = zelprobe.ZelProbeError(21)
        self.assertEqual((error.code, error.text), (21, "Error# 21  Value can't be set.  "))
        self.assertEqual(str(error), error.text)
        self.assertIsInstance(error, Exception)


class LibrarySearch(unittest.TestCase):
    def setUp(self):
        self.saved = os.environ.get("ZELPROBE_LIBRARY")

    def tearDown(self):
        if self.saved is None:
            os.environ.pop("ZELPROBE_LIBRARY", None)
        else:
            os.environ["ZELPROBE_LIBRARY"] = self.saved

    def test_environment_variable_comes_first_then_the_package_folder(self):
        os.environ["ZELPROBE_LIBRARY"] = "/somewhere/libZELProbe.so"
        paths = list(_library.candidate_paths())
        self.assertEqual(paths[0], "/somewhere/libZELProbe.so")
        package = os.path.dirname(os.path.abspath(_library.__file__))
        self.assertEqual(os.path.dirname(paths[1]), package)

    def test_a_missing_explicit_library_is_an_error_not_a_fallback(self):
        os.environ["ZELPROBE_LIBRARY"] = os.path.join(tempfile.gettempdir(), "no-such-libZELProbe.so")
        with self.assertRaises(OSError) as caught:
            _library.load()
        self.assertIn("ZELPROBE_LIBRARY", str(caught.exception))

    def test_every_export_is_declared(self):
        self.assertEqual(len(_library.EXPORTS), 46)
        lib = zelprobe._get()
        for name in _library.EXPORTS:
            with self.subTest(name=name):
                self.assertIsNotNone(getattr(lib, name).argtypes)

    def test_correction_row_is_sixteen_bytes(self):
        self.assertEqual(ctypes.sizeof(zelprobe.CorrectionRow), 16)


class Creation(unittest.TestCase):
    def test_refused_creations_raise_the_library_status(self):
        cases = [
            ("virtual", "SIMULATED", 2),   # labels match in exact case only
            ("Virtual ", "SIMULATED", 2),  # no trimming
            ("", "SIMULATED", 2),
            ("Virtual", "NOWHERE", 20),    # names no kind of resource
        ]
        for label, connection, code in cases:
            with self.subTest(label=label, connection=connection):
                with self.assertRaises(zelprobe.ZelProbeError) as caught:
                    zelprobe.Probe(label, connection)
                self.assertEqual(caught.exception.code, code)
                self.assertEqual(caught.exception.text, zelprobe.describe(code))

    def test_refused_creation_leaves_no_probe_behind(self):
        with self.assertRaises(zelprobe.ZelProbeError):
            zelprobe.Probe("Virtual", "NOWHERE", name="refused-probe")
        self.assertFalse(zelprobe._get().ZEL_FindProbeHandleGivenName(b"refused-probe"))

    def test_context_manager_removes_the_probe(self):
        lib = zelprobe._get()
        with zelprobe.Probe(name="scoped-probe") as probe:
            self.assertEqual(lib.ZEL_FindProbeHandleGivenName(b"scoped-probe"), probe.handle.value)
        self.assertFalse(lib.ZEL_FindProbeHandleGivenName(b"scoped-probe"))
        with self.assertRaises(ValueError):
            probe.read()
        probe.close()  # a second close does nothing

    def test_removal_also_happens_when_the_block_raises(self):
        lib = zelprobe._get()
        with self.assertRaises(RuntimeError):
            with zelprobe.Probe(name="raising-block"):
                raise RuntimeError("host failure")
        self.assertFalse(lib.ZEL_FindProbeHandleGivenName(b"raising-block"))


class SimulatedProbe(unittest.TestCase):
    def setUp(self):
        self.probe = zelprobe.Probe("Virtual", "SIMULATED", name="simulated")

    def tearDown(self):
        self.probe.close()

    def test_identity_properties(self):
        p = self.probe
        self.assertEqual(
            (p.model, p.serial_number, p.firmware, p.calibration_date, p.units, p.name),
            ("QV-8310", "12345678", "070720070A", "APR-01-2007", "V/m", "simulated"))

    def test_readings_follow_the_simulated_pattern(self):
        expected = [(10.628, 19.275, 7.422), (11.245, 20.089, 7.821), (11.842, 20.778, 8.185)]
        for x, y, z in expected:
            r = self.probe.read()
            self.assertIsInstance(r, zelprobe.Reading)
            self.assertEqual(r.units, "V/m")
            for got, want in ((r.x, x), (r.y, y), (r.z, z)):
                self.assertAlmostEqual(got, want, delta=0.0015)
            self.assertAlmostEqual(r.combined, math.sqrt(r.x ** 2 + r.y ** 2 + r.z ** 2), places=4)

    def test_reading_is_a_named_tuple_in_axis_order(self):
        r = self.probe.read()
        self.assertEqual(r._fields, ("x", "y", "z", "combined", "units"))
        self.assertEqual(tuple(r), (r.x, r.y, r.z, r.combined, r.units))

    def test_battery_temperature_and_neutral_values(self):
        self.assertEqual(self.probe.battery(), 93)
        self.assertEqual(self.probe.temperature(), 23)
        self.assertEqual(self.probe.supply_voltage(), 0.0)
        self.assertEqual(self.probe.query_range(), (1, 1, 1, True))
        self.assertEqual(self.probe.analog_converter(), (0, 0, 0))

    def test_functions_the_probe_does_not_offer_raise_their_status(self):
        missing = os.path.join(tempfile.gettempdir(), "no-such-coefficients.txt")
        cases = [
            ("zero", lambda p: p.zero(), 21),
            ("axis status", lambda p: p.axis_enable_status(), 28),
            ("axis mask out of range", lambda p: p.axis_enable(8), 11),
            ("coefficients", lambda p: p.use_file_coefficients(missing), 28),
            ("correction rows", lambda p: p.load_correction([(100, 1, 1, 1)]), 33),
            ("correction frequency", lambda p: p.correction_frequency(100), 33),
            ("calculate field", lambda p: p.calculate_field(100, 1, 1), 28),
        ]
        for what, call, code in cases:
            with self.subTest(what):
                with self.assertRaises(zelprobe.ZelProbeError) as caught:
                    call(self.probe)
                self.assertEqual(caught.exception.code, code)

    def test_settings_the_simulated_probe_accepts_change_nothing(self):
        self.probe.set_units(2)
        self.probe.set_range(3)
        self.assertEqual(self.probe.units, "V/m")
        self.assertEqual(self.probe.query_range(), (1, 1, 1, True))

    def test_started_reading_is_polled_and_read_back(self):
        reference = zelprobe.Probe(name="reference")
        try:
            want = reference.read()
        finally:
            reference.close()
        self.probe.start_read()
        deadline = time.monotonic() + 30
        while not self.probe.is_complete():
            self.assertLess(time.monotonic(), deadline, "the started reading never completed")
            time.sleep(0.005)
        self.assertEqual(self.probe.status, 0)
        self.assertEqual(self.probe.field(), want)

    def test_trace_file_is_created_and_stopped(self):
        folder = tempfile.mkdtemp(prefix="zelprobe-py-")
        try:
            path = os.path.join(folder, "trace.txt")
            zelprobe.set_trace(path)
            zelprobe.set_trace(None)
            self.assertTrue(os.path.exists(path))
            with self.assertRaises(zelprobe.ZelProbeError) as caught:
                zelprobe.set_trace(os.path.join(folder, "no", "trace.txt"))
            self.assertEqual(caught.exception.code, 23)
        finally:
            zelprobe.set_trace(None)
            shutil.rmtree(folder, ignore_errors=True)

    def test_texts_cross_in_the_ansi_code_page(self):
        with zelprobe.Probe(name="Pr\u00fcfkopf \u00b2") as probe:
            self.assertEqual(probe.name, "Pr\u00fcfkopf \u00b2")


class SharedBetweenThreads(unittest.TestCase):
    """The calls on one Probe wait for each other; other probes do not wait for it."""

    def run_threads(self, target, count):
        threads = [threading.Thread(target=target, args=(i,)) for i in range(count)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(timeout=120)
        self.assertFalse(any(t.is_alive() for t in threads), "a thread never finished")

    def test_threads_reading_one_probe_wait_for_each_other_instead_of_meeting_busy(self):
        readings, failures = [], []
        with zelprobe.Probe(name="shared") as probe:
            def reader(_):
                for _ in range(12):
                    try:
                        readings.append(probe.read())
                    except zelprobe.ZelProbeError as error:
                        failures.append(error.code)
                    probe.units, probe.status, probe.battery()  # texts and other operations between readings

            self.run_threads(reader, 4)
        self.assertEqual(failures, [])
        self.assertEqual(len(readings), 48)
        with zelprobe.Probe(name="alone") as alone:
            expected = [alone.read() for _ in range(48)]
        self.assertEqual(sorted(r.combined for r in readings), sorted(r.combined for r in expected))

    def test_a_probe_in_use_holds_up_no_other_probe(self):
        with zelprobe.Probe(name="held") as held, zelprobe.Probe(name="free") as free:
            got = []
            with held._lock:  # as while a long call runs on the held probe
                self.run_threads(lambda _: got.append(free.read()), 1)
            self.assertEqual(len(got), 1)
            self.assertEqual(held.read(), got[0])


if __name__ == "__main__":
    unittest.main()
