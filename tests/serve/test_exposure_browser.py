"""Exposure in a real browser: the report of `zelprobe exposure --report`
renders from the file alone, its plot is drawn with the field, the running
average and the reference level, and it asks the network for nothing; the
monitor of `serve --standard` shows the average, its percent and the level."""

import os
import shutil
import tempfile
import unittest

import browser
import servetest
from browser import By, card, wait
from servetest import Server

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


@unittest.skipIf(SKIP, SKIP)
class ReportOnAPhone(unittest.TestCase):
    """A failing survey's report, read on a phone: the statement first and
    unmistakable, nothing wider than the screen, the plot's lettering
    readable."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="zelprobe-report-phone-")
        logs = []
        # Long paths, as survey folders get them, and one probe carried to two points.
        for point in ("north-east-corner-of-the-rooftop-by-the-antenna-mast", "south-west-corner-of-the-roof"):
            folder = os.path.join(cls.folder, "site-survey-2026-03-01-building-a", point)
            os.makedirs(folder)
            logs.append(os.path.join(folder, "2026-03-01.csv"))
            write_log(logs[-1], "COM3")
        cls.report = os.path.join(cls.folder, "report.html")
        code, out, err = servetest.run("exposure", *logs, "--standard", "icnirp-2020-local-public", "--frequency",
                                       "900MHz", "--fail-above", "40", "--report", cls.report)
        if code != 4:
            raise AssertionError("zelprobe exposure exited %d, not 4: %s" % (code, err))
        cls.driver = browser.browser()

    @classmethod
    def tearDownClass(cls):
        browser.close_browser(cls.driver)
        shutil.rmtree(cls.folder, ignore_errors=True)

    def test_a_failing_run_opens_with_exceeds_and_fits_a_phone(self):
        for width in (320, 375):
            with self.subTest(width=width):
                self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                    "width": width, "height": 800, "deviceScaleFactor": 2, "mobile": True})
                self.driver.get("file://" + self.report)
                first = self.driver.find_element(By.CSS_SELECTOR, "body > p")
                self.assertTrue(first.text.startswith("Exceeds 40.0 % of the reference level"), first.text)
                self.assertIn("exceeds", first.get_attribute("class"))
                self.assertNotIn("passed", self.driver.find_element(By.TAG_NAME, "body").text)
                inner, scrolled = self.driver.execute_script(
                    "return [window.innerWidth, document.documentElement.scrollWidth]")
                self.assertEqual(inner, width)
                self.assertLessEqual(scrolled, width)
                for cell in self.driver.find_elements(By.CSS_SELECTOR, "td, th, section.spatial *"):
                    right = self.driver.execute_script("return arguments[0].getBoundingClientRect().right", cell)
                    self.assertLessEqual(right, width + 0.5, cell.text[:80])
                # Lettering of at least 7 px on the screen, not the 4 px of a plot scaled down.
                heights = self.driver.execute_script(
                    "return [...document.querySelectorAll('svg.plot text')]"
                    ".map((t) => t.getBoundingClientRect().height)")
                self.assertTrue(heights)
                self.assertGreaterEqual(min(heights), 7, heights)


@unittest.skipIf(SKIP, SKIP)
class Monitor(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server("--interval", "0.1", "--standard", "icnirp-2020-public", "--frequency", "900MHz")
        try:
            cls.driver = browser.browser()
        except Exception:
            cls.server.stop()
            raise
        cls.driver.get(cls.server.url + "/")
        cls.card = wait(cls.driver, "the probe's card", lambda d: card(d, "SIMULATED"))

    @classmethod
    def tearDownClass(cls):
        browser.close_browser(cls.driver)
        cls.server.stop()

    def test_the_card_shows_the_average_its_percent_and_the_level(self):
        average = wait(self.driver, "an average", lambda d: self.card.find_element(By.CSS_SELECTOR, ".average").text
                       not in ("", "–") and self.card.find_element(By.CSS_SELECTOR, ".average").text)
        self.assertGreater(float(average), 0)
        percent = self.card.find_element(By.CSS_SELECTOR, ".percent").text
        self.assertTrue(percent.endswith(" %"), percent)
        self.assertAlmostEqual(float(percent[:-2]), 100 * float(average) / 41.25, delta=1.0)
        self.assertEqual(self.card.find_element(By.CSS_SELECTOR, ".reference").text, "41.250")
        self.assertIn("icnirp-2020-public", self.card.find_element(By.CSS_SELECTOR, ".exposure").text)

    def test_the_chart_draws_the_running_average_and_the_reference_level(self):
        canvas = self.card.find_element(By.CSS_SELECTOR, ".chart")
        wait(self.driver, "averages on the chart", lambda d: int(canvas.get_attribute("data-averages") or 0) >= 3)
        labels = self.driver.execute_script(
            "const c = Chart.getChart(arguments[0]); return c.data.datasets.map((s) => s.label);", canvas)
        # "off scale" holds the marks of values drawn at the chart's edge.
        self.assertEqual(labels, ["X", "Y", "Z", "combined", "off scale", "running average", "reference level"])
        level = self.driver.execute_script(
            "const s = Chart.getChart(arguments[0]).data.datasets.find((d) => d.label === 'reference level').data;"
            " return s[s.length - 1].y;", canvas)
        self.assertEqual(level, 41.25)


if __name__ == "__main__":
    unittest.main()
