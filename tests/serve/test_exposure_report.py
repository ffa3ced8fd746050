"""The report of `zelprobe exposure --report` in a real browser: it renders
from the file alone, its plot is drawn with the field, the running average
and the reference level, and it asks the network for nothing."""

import os
import shutil
import tempfile
import unittest

import browser
import servetest
from browser import By

REASON = servetest.missing()
if not REASON and browser.webdriver is None:
    REASON = "python3-selenium is missing"
if not REASON and not (os.path.exists(browser.CHROMIUM) and os.path.exists(browser.DRIVER)):
    REASON = "chromium and chromium-driver are needed"
SKIP = servetest.skipping(REASON)


def write_log(path, probe):
    """Eight minutes at one reading a second: 10 V/m, 50 V/m from minute 3,
    and two failed readings (status 9, empty values)."""
    with open(path, "w", encoding="utf-8") as f:
        f.write("time,elapsed_s,probe,x,y,z,combined,units,status\n")
        for s in range(481):
            stamp = "2026-03-01T10:%02d:%02d.000Z" % (s // 60, s % 60)
            if s in (200, 201):
                f.write("%s,%d,%s,,,,,V/m,9\n" % (stamp, s, probe))
            else:
                v = 10 if s < 180 else 50
                f.write("%s,%d,%s,0,0,%d,%d,V/m,0\n" % (stamp, s, probe, v, v))


@unittest.skipIf(SKIP, SKIP)
class Report(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="zelprobe-report-")
        logs = []
        for probe in ("COM3", "COM4 <north>"):
            logs.append(os.path.join(cls.folder, probe.split()[0] + ".csv"))
            write_log(logs[-1], probe)
        cls.report = os.path.join(cls.folder, "report.html")
        code, out, err = servetest.run("exposure", *logs, "--standard", "icnirp-2020-local-public", "--frequency",
                                       "900MHz", "--report", cls.report)
        if code != 0:
            raise AssertionError("zelprobe exposure exited %d: %s" % (code, err))
        cls.driver = browser.browser()
        cls.driver.get("file://" + cls.report)

    @classmethod
    def tearDownClass(cls):
        browser.close_browser(cls.driver)
        shutil.rmtree(cls.folder, ignore_errors=True)

    def test_each_probe_has_its_table_and_a_drawn_plot(self):
        sections = self.driver.find_elements(By.CSS_SELECTOR, "section.probe")
        self.assertEqual([s.get_attribute("data-probe") for s in sections], ["COM3", "COM4 <north>"])
        for section in sections:
            text = section.text
            self.assertIn("ICNIRP 2020, Table 6; band >400-2000 MHz", text)
            self.assertIn("max average", text)
            self.assertIn("481 (2 failed)", text)
            plot = section.find_element(By.CSS_SELECTOR, "svg.plot")
            box = plot.rect
            self.assertGreater(box["width"], 300)
            self.assertGreater(box["height"], 100)
            for kind in ("field", "average"):
                path = plot.find_element(By.CSS_SELECTOR, "path." + kind)
                # Drawn: a path with many points and a visible extent.
                self.assertGreater(path.get_attribute("d").count("L"), 100, kind)
                extent = self.driver.execute_script("return arguments[0].getBBox().width", path)
                self.assertGreater(extent, 300, kind)
            # The failed readings break the field's line: it is drawn in two pieces.
            self.assertEqual(plot.find_element(By.CSS_SELECTOR, "path.field").get_attribute("d").count("M"), 2)
            line = plot.find_element(By.CSS_SELECTOR, "line.reference")
            self.assertIn("reference level 87.956 V/m", plot.text)
            self.assertGreater(float(line.get_attribute("x2")) - float(line.get_attribute("x1")), 300)

    def test_the_spatial_average_of_the_two_points_is_shown(self):
        self.assertIn("Spatial average", self.driver.find_element(By.CSS_SELECTOR, "section.spatial").text)

    def test_nothing_is_fetched_and_nothing_scripted(self):
        resources = self.driver.execute_script("return performance.getEntriesByType('resource').length")
        self.assertEqual(resources, 0)
        for tag in ("script", "link", "img", "iframe", "object"):
            self.assertEqual(self.driver.find_elements(By.TAG_NAME, tag), [], tag)
        with open(self.report, encoding="utf-8") as f:
            html = f.read()
        self.assertNotIn("http://", html.replace('xmlns="http://www.w3.org/2000/svg"', ""))
        self.assertNotIn("https://", html)

    def test_it_prints(self):
        pdf = self.driver.print_page()
        self.assertGreater(len(pdf), 1000)


if __name__ == "__main__":
    unittest.main()
