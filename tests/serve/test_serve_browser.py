"""The monitor page in a real browser against an emulated 71xx probe: it
shows the probe, follows the field, draws the chart, warns above the limit,
sends zero to the probe and lives through a silent line."""

import unittest

import browser
from browser import By, Lines, card, wait
from servetest import Server

SKIP = browser.skip_reason()


def text(element, selector):
    return element.find_element(By.CSS_SELECTOR, selector).get_attribute("textContent")


def console_errors(driver):
    return [e for e in driver.get_log("browser") if e["level"] == "SEVERE"]


def shown(element, selector):
    return element.find_element(By.CSS_SELECTOR, selector).is_displayed()


@unittest.skipIf(SKIP, SKIP)
class Page(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.lines = Lines("7124HSE")
        cls.lines.control(1, "set field 3 4 12")
        try:
            cls.server = Server("--model", "QV-71xx", "--connection", "COM5", "--interval", "0.2",
                                "--limit", "20", env=cls.lines.env())
        except Exception:
            cls.lines.close()
            raise
        cls.driver = browser.browser()
        cls.driver.get(cls.server.url + "/")
        cls.card = wait(cls.driver, "the probe's card", lambda d: card(d, "COM5"))

    @classmethod
    def tearDownClass(cls):
        browser.close_browser(cls.driver)
        cls.server.stop()
        cls.lines.close()

    def set_field(self, x, y, z):
        self.assertTrue(self.lines.control(1, "set field %s %s %s" % (x, y, z)).startswith("OK"))

    def wait_combined(self, value):
        wait(self.driver, "combined " + value, lambda d: text(self.card, ".combined") == value)

    def test_1_card_shows_the_probe_and_its_identity(self):
        self.wait_combined("13.000")
        self.assertEqual(text(self.card, ".name"), "COM5")
        self.assertIn("serial", text(self.card, ".identity"))
        self.assertEqual(text(self.card, ".units"), "V/m")
        self.assertEqual((text(self.card, ".x"), text(self.card, ".y"), text(self.card, ".z")),
                         ("3.000", "4.000", "12.000"))
        wait(self.driver, "the battery", lambda d: text(self.card, ".battery").endswith("%"))
        self.assertEqual(self.driver.find_element(By.ID, "connection").get_attribute("textContent"), "live")
        # Nothing the page asks for is missing, its icon included.
        self.assertEqual(console_errors(self.driver), [])

    def test_2_digits_follow_the_field_and_the_chart_gains_points(self):
        points = int(self.card.find_element(By.CSS_SELECTOR, ".chart").get_attribute("data-points"))
        self.set_field(6, 8, 0)
        self.wait_combined("10.000")
        self.assertEqual(text(self.card, ".x"), "6.000")
        wait(self.driver, "new chart points", lambda d: int(
            self.card.find_element(By.CSS_SELECTOR, ".chart").get_attribute("data-points")) > points + 2)
        # A reading taken while the field changed may mix old and new axes.
        self.assertEqual(text(self.card, ".max"), "13.000")
        self.assertLessEqual(float(text(self.card, ".min")), 10.0)
        box = self.card.find_element(By.CSS_SELECTOR, ".chart-box").size["height"]
        self.assertEqual(self.card.find_element(By.CSS_SELECTOR, ".chart").size["height"], box)

    def test_3_warning_comes_above_the_limit_and_goes_below_it(self):
        self.set_field(3, 4, 12)
        self.wait_combined("13.000")
        self.assertFalse(shown(self.card, ".warning"))
        self.set_field(12, 16, 15)
        self.wait_combined("25.000")
        wait(self.driver, "the limit warning", lambda d: shown(self.card, ".warning"))
        self.assertIn("25.000", text(self.card, ".warning"))
        self.set_field(3, 4, 12)
        self.wait_combined("13.000")
        wait(self.driver, "the warning to go", lambda d: not shown(self.card, ".warning"))

    def test_4_limit_typed_on_the_page_applies_at_once(self):
        self.wait_combined("13.000")
        limit = self.driver.find_element(By.ID, "limit")
        limit.clear()
        limit.send_keys("5")
        wait(self.driver, "the typed limit's warning", lambda d: shown(self.card, ".warning"))
        limit.clear()
        limit.send_keys("20")
        wait(self.driver, "the warning to go", lambda d: not shown(self.card, ".warning"))

    def test_5_zero_click_reaches_the_probe(self):
        self.lines.control(1, "clear")
        self.card.find_element(By.CSS_SELECTOR, "button.zero").click()
        wait(self.driver, "the zero answer", lambda d: text(self.card, ".answer").startswith("zero: "))
        self.assertIn("Z\\r", self.lines.commands(1))
        self.assertNotIn("refused", self.card.find_element(By.CSS_SELECTOR, ".answer").get_attribute("class"))

    def choose(self, selector, button, value, answer):
        """Picks a choice as a user does, sends it, and waits for it to be the one in force."""
        self.driver.execute_script("arguments[0].value = arguments[1];"
                                   "arguments[0].dispatchEvent(new Event('change'));",
                                   self.card.find_element(By.CSS_SELECTOR, selector), value)
        self.driver.execute_script("arguments[0].textContent = '';", self.card.find_element(By.CSS_SELECTOR, ".answer"))
        self.card.find_element(By.CSS_SELECTOR, button).click()
        wait(self.driver, answer, lambda d: text(self.card, ".answer") == answer)
        wait(self.driver, "the choice in force", lambda d: self.options(selector)[1] == value)

    def options(self, selector):
        """(option names, selected value) at one moment: the page may refill the list at any time."""
        names, value = self.driver.execute_script(
            "const s = arguments[0]; return [[...s.options].map((o) => o.textContent), s.value];",
            self.card.find_element(By.CSS_SELECTOR, selector))
        return names, value

    def test_5b_range_and_units_are_offered_by_name_with_the_choice_in_force(self):
        self.wait_combined("13.000")
        self.assertEqual(self.options(".range-value"),
                         (["automatic", "range 1: up to 1 V/m", "range 2: up to 3.162 V/m", "range 3: up to 10 V/m",
                           "range 4: up to 31.62 V/m"], "0"))
        self.assertEqual(self.options(".units-value"), (["V/m", "(V/m)\u00b2", "mW/cm\u00b2"], "1"))
        self.lines.control(1, "clear")
        self.choose(".units-value", "button.set-units", "2", "units: OK")
        self.assertIn("U2\\r", self.lines.commands(1))
        wait(self.driver, "the ranges in the new units",
             lambda d: self.options(".range-value")[0][1] == "range 1: up to 1 (V/m)\u00b2")
        self.choose(".range-value", "button.set-range", "3", "range: OK")
        # Back as it was, for the tests after this one.
        self.choose(".range-value", "button.set-range", "0", "range: OK")
        self.choose(".units-value", "button.set-units", "1", "units: OK")
        self.wait_combined("13.000")

    def test_6_silent_line_shows_the_status_then_readings_again(self):
        self.wait_combined("13.000")
        self.assertTrue(self.lines.control(1, "fault noreply always").startswith("OK"))
        wait(self.driver, "a status text", lambda d: text(self.card, ".status") != "")
        self.assertIn("stale", self.card.get_attribute("class"))
        # The last good values stay on show, greyed.
        self.assertEqual(text(self.card, ".combined"), "13.000")
        self.set_field(0, 6, 8)
        self.assertTrue(self.lines.control(1, "fault clear").startswith("OK"))
        self.wait_combined("10.000")
        wait(self.driver, "the status text to go", lambda d: text(self.card, ".status") == "")
        self.assertNotIn("stale", self.card.get_attribute("class"))
        self.set_field(3, 4, 12)
        self.wait_combined("13.000")


# Every part of a card a user needs, which must lie within the page's width.
CARD_PARTS = (".combined", ".mean", ".count", ".temperature", "button.zero", "button.set-range",
              "button.set-units", "button.reset", ".chart")


@unittest.skipIf(SKIP, SKIP)
class NarrowScreens(unittest.TestCase):
    def test_the_page_fits_a_phone_without_scrolling_sideways(self):
        with Server("--interval", "0.1") as server:
            driver = browser.browser()
            try:
                for width in (320, 375, 414, 768):
                    with self.subTest(width=width):
                        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                            "width": width, "height": 800, "deviceScaleFactor": 2, "mobile": True})
                        driver.get(server.url + "/")
                        probe = wait(driver, "the card", lambda d: card(d, "SIMULATED"))
                        wait(driver, "its digits", lambda d: text(probe, ".combined") not in ("", "\u2013"))
                        inner, scrolled = driver.execute_script(
                            "return [window.innerWidth, document.documentElement.scrollWidth]")
                        self.assertEqual(inner, width)
                        self.assertLessEqual(scrolled, width)
                        for part in CARD_PARTS:
                            box = driver.execute_script(
                                "const r = arguments[0].getBoundingClientRect(); return [r.left, r.right];",
                                probe.find_element(By.CSS_SELECTOR, part))
                            self.assertGreaterEqual(box[0], 0, part)
                            self.assertLessEqual(box[1], width, part)
            finally:
                browser.close_browser(driver)

    def test_the_page_fits_a_phone_whatever_the_probes_range_and_units_names(self):
        # The names come from the probe's family; a long one must not widen
        # the card past the screen. Every option gets a long name, and the
        # page is measured in the same script, before a refresh could refill them.
        measure = """
            const card = arguments[0], name = arguments[1];
            for (const select of card.querySelectorAll('select')) {
                for (const option of select.options) option.textContent = name;
            }
            const boxes = {};
            for (const part of arguments[2]) {
                const r = card.querySelector(part).getBoundingClientRect();
                boxes[part] = [r.left, r.right];
            }
            return [document.documentElement.scrollWidth, boxes];
        """
        long_name = "range 4: up to 316.2 V/m, " + "slow settling and a long description " * 3
        with Server("--interval", "0.1") as server:
            driver = browser.browser()
            try:
                for width in (320, 375):
                    with self.subTest(width=width):
                        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                            "width": width, "height": 800, "deviceScaleFactor": 2, "mobile": True})
                        driver.get(server.url + "/")
                        probe = wait(driver, "the card", lambda d: card(d, "SIMULATED"))
                        wait(driver, "its digits", lambda d: text(probe, ".combined") not in ("", "\u2013"))
                        scrolled, boxes = driver.execute_script(measure, probe, long_name, list(CARD_PARTS))
                        self.assertLessEqual(scrolled, width)
                        for part, box in boxes.items():
                            self.assertGreaterEqual(box[0], 0, part)
                            self.assertLessEqual(box[1], width, part)
            finally:
                browser.close_browser(driver)


@unittest.skipIf(SKIP, SKIP)
class StreamLost(unittest.TestCase):
    def test_cards_say_they_are_not_live_while_the_server_is_gone_and_come_back_with_it(self):
        server = Server("--interval", "0.1")
        port = server.port
        driver = browser.browser()
        try:
            driver.get(server.url + "/")
            probe = wait(driver, "the card", lambda d: card(d, "SIMULATED"))
            wait(driver, "a live stream", lambda d: text(d, "#connection") == "live")
            self.assertFalse(shown(probe, ".offline-note"))
            self.assertEqual(server.stop(), 0)
            wait(driver, "the card to say it is not live", lambda d: "offline" in probe.get_attribute("class"))
            self.assertTrue(shown(probe, ".offline-note"))
            self.assertRegex(text(probe, ".offline-note"), r"no reading since \d\d:\d\d:\d\d UTC")
            self.assertNotEqual(text(probe, ".combined"), "\u2013")  # the last values stay, marked as old
            # Back on the same port: the page's stream reconnects by itself.
            server = Server("--interval", "0.1", "--listen", "127.0.0.1:%d" % port)
            wait(driver, "the card to be live again", lambda d: "offline" not in probe.get_attribute("class"))
            self.assertFalse(shown(probe, ".offline-note"))
            wait(driver, "a live stream", lambda d: text(d, "#connection") == "live")
        finally:
            browser.close_browser(driver)
            server.stop()


@unittest.skipIf(SKIP, SKIP)
class ChartScale(unittest.TestCase):
    """An 8310 line whose calibrated reply the test writes (three fields of five characters)."""

    def test_the_chart_spans_its_data_and_marks_a_value_far_outside_instead_of_flattening_the_rest(self):
        lines = Lines("8310")
        try:
            lines.control(1, "set field 3 4 12")
            with Server("--probe", "QV-8310@COM5", "--interval", "0.1", "--window", "300",
                        env=lines.env()) as server:
                driver = browser.browser()
                try:
                    driver.get(server.url + "/")
                    probe = wait(driver, "the card", lambda d: card(d, "COM5"))
                    canvas = probe.find_element(By.CSS_SELECTOR, ".chart")

                    def scale(name):
                        value = canvas.get_attribute("data-" + name)
                        return float(value) if value not in (None, "", "undefined") else None

                    wait(driver, "a few points", lambda d: int(canvas.get_attribute("data-points")) >= 5)
                    # A few seconds of data span the chart, not the 300 s window.
                    wait(driver, "the span of the data", lambda d: scale("x-max") is not None)
                    self.assertLess(scale("x-max") - scale("x-min"), 60000)
                    self.assertLess(scale("y-max"), 100)

                    self.assertTrue(lines.control(1, "set d3 1.e181.0002.000").startswith("OK"))
                    wait(driver, "the huge reading", lambda d: float(text(probe, ".combined")) > 1e17)
                    self.assertTrue(lines.control(1, "set d3 auto").startswith("OK"))
                    wait(driver, "the field again", lambda d: text(probe, ".combined") == "13.000")
                    wait(driver, "the mark at the edge", lambda d: (scale("off-scale") or 0) >= 1)
                    self.assertLess(scale("y-max"), 100)
                    self.assertGreater(scale("y-max"), 13)
                finally:
                    browser.close_browser(driver)
        finally:
            lines.close()


@unittest.skipIf(SKIP, SKIP)
class ReadingsThatAreNotNumbers(unittest.TestCase):
    """An 8310 line whose calibrated reply the test writes: values beyond a
    float's range or not numbers at all, and a change of units."""

    @classmethod
    def setUpClass(cls):
        cls.lines = Lines("8310")
        cls.lines.control(1, "set field 3 4 12")
        try:
            cls.server = Server("--probe", "QV-8310@COM5", "--interval", "0.1", env=cls.lines.env())
        except Exception:
            cls.lines.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.lines.close()

    def probe(self):
        return self.server.json("GET", "/api/probes")[1][0]

    def wait_probe(self, what, condition):
        return self.server.wait_for(what, lambda: (lambda p: p if condition(p) else None)(self.probe()))

    def test_1_a_value_that_is_not_finite_says_so_and_stays_out_of_the_statistics(self):
        self.wait_probe("readings of 13", lambda p: p["last"] and p["last"]["combined"] == 13
                        and p["stats"]["count"] >= 3)
        # The reply's three fields of five characters, the values sent, what is not finite.
        cases = [
            ("an axis beyond the float range", "1e3091.0002.000", (None, 1.0, 2.0, None),
             {"x": "inf", "combined": "inf"}, "X +\u221e: over the number range; combined +\u221e: over the number range"),
            ("finite axes, the combined field beyond it", "3.e383.e381.000", (3e38, 3e38, 1.0, None),
             {"combined": "inf"}, "combined +\u221e: over the number range"),
        ]
        driver = browser.browser()
        try:
            driver.get(self.server.url + "/")
            shown_card = wait(driver, "the card", lambda d: card(d, "COM5"))
            for why, reply, values, nonfinite, said in cases:
                with self.subTest(why):
                    self.assertTrue(self.lines.control(1, "set d3 " + reply).startswith("OK"))
                    p = self.wait_probe("the reading " + reply, lambda p: p["last"].get("nonfinite") == nonfinite)
                    last = p["last"]
                    self.assertEqual(last["status"], 0)
                    for got, want in zip((last["x"], last["y"], last["z"], last["combined"]), values):
                        if want is None:
                            self.assertIsNone(got)
                        else:
                            self.assertAlmostEqual(got, want, delta=abs(want) * 1e-6)
                    self.assertEqual(p["stats"]["max"], 13)
                    self.assertAlmostEqual(p["stats"]["mean"], 13, places=3)
                    wait(driver, "the card's words", lambda d: said in text(shown_card, ".status"))
                    self.assertNotIn("stale", shown_card.get_attribute("class"))
            self.assertTrue(self.lines.control(1, "set d3 auto").startswith("OK"))
            count = self.wait_probe("readings again", lambda p: p["last"]["combined"] == 13)["stats"]["count"]
            p = self.wait_probe("more readings counted", lambda p: p["stats"]["count"] > count)
            self.assertEqual((p["stats"]["min"], p["stats"]["max"]), (13, 13))
            wait(driver, "the words to go", lambda d: text(shown_card, ".status") == "")
            self.assertIn("statistics since", text(shown_card, ".since"))
        finally:
            browser.close_browser(driver)

    def test_2_statistics_start_again_when_the_units_change(self):
        self.wait_probe("readings of 13", lambda p: p["last"]["combined"] == 13)
        before = self.probe()["stats"]
        self.assertEqual(before["units"], "V/m")
        for code, units, value in ((3, "(V/m)\u00b2", 169), (1, "V/m", 13)):
            status, answer = self.server.json("POST", "/api/probes/COM5/units", {"units": code})
            self.assertEqual((status, answer["status"]), (200, 0))
            p = self.wait_probe("readings in " + units, lambda p: p["units"] == units and p["stats"]["count"] >= 2)
            stats = p["stats"]
            self.assertEqual(stats["units"], units)
            self.assertAlmostEqual(stats["max"], value, delta=value * 1e-4)
            self.assertAlmostEqual(stats["min"], value, delta=value * 1e-4)
            self.assertGreater(stats["since"], before["since"])
            before = stats


@unittest.skipIf(SKIP, SKIP)
class PageWithToken(unittest.TestCase):
    TOKEN = "page-token-0123456789"

    def test_page_opened_with_the_token_runs_live(self):
        with Server("--interval", "0.1", "--token", self.TOKEN) as server:
            driver = browser.browser()
            try:
                driver.get(server.url + "/?token=" + self.TOKEN)
                probe = wait(driver, "the simulated probe's card", lambda d: card(d, "SIMULATED"))
                wait(driver, "its digits", lambda d: text(probe, ".combined") not in ("", "\u2013"))
                wait(driver, "a live stream", lambda d: d.find_element(By.ID, "connection").get_attribute(
                    "textContent") == "live")
                # A command from the page carries the token as a header.
                probe.find_element(By.CSS_SELECTOR, "button.set-range").click()
                wait(driver, "the range answer", lambda d: text(probe, ".answer") == "range: OK")
            finally:
                browser.close_browser(driver)


@unittest.skipIf(SKIP, SKIP)
class TwoProbes(unittest.TestCase):
    """Several probes through the API: each its own name, log rows and commands."""

    def test_each_probe_keeps_its_own_readings_and_commands(self):
        lines = Lines("7124HSE", "7124HSE")
        try:
            lines.control(1, "set field 3 4 12")
            lines.control(2, "set field 6 8 0")
            with Server("--model", "QV-71xx", "--connection", "COM5", "--connection", "COM6", "--interval", "0.1",
                        env=lines.env()) as server:
                def combined():
                    probes = server.json("GET", "/api/probes")[1]
                    return [p["last"] and p["last"]["combined"] for p in probes]

                server.wait_for("both fields", lambda: combined() == [13, 10])
                self.assertEqual([p["name"] for p in server.json("GET", "/api/probes")[1]], ["COM5", "COM6"])
                lines.control(2, "clear")
                lines.control(1, "clear")
                status, answer = server.json("POST", "/api/probes/COM6/zero", {})
                self.assertEqual((status, answer["status"]), (200, 0))
                self.assertIn("Z\\r", lines.commands(2))
                self.assertNotIn("Z\\r", lines.commands(1))
                # A silent line fails its own readings only.
                lines.control(1, "fault noreply always")
                server.wait_for("the first probe's failure", lambda: server.json(
                    "GET", "/api/probes")[1][0]["last"]["status"] != 0)
                count = server.json("GET", "/api/probes")[1][1]["stats"]["count"]
                server.wait_for("readings of the second probe", lambda: server.json(
                    "GET", "/api/probes")[1][1]["stats"]["count"] > count + 3)
                self.assertEqual(server.json("GET", "/api/probes")[1][1]["last"]["status"], 0)
                lines.control(1, "fault clear")
                rows = server.request("GET", "/api/log.csv")[2].decode().splitlines()
                self.assertEqual(rows[0], "time,elapsed_s,x,y,z,combined,units,status,probe")
                self.assertEqual({r.rsplit(",", 1)[1] for r in rows[1:]}, {"COM5", "COM6"})
                only = server.request("GET", "/api/log.csv?probe=COM6")[2].decode().splitlines()
                self.assertEqual(only[0], "time,elapsed_s,x,y,z,combined,units,status")
                self.assertTrue(all(r.split(",")[7] == "0" for r in only[1:]))
        finally:
            lines.close()


if __name__ == "__main__":
    unittest.main()
