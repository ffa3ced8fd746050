"""The monitor page in headless chromium, driven through chromedriver, with
emulated probes whose lines the test steers (serve_emu_lines)."""

import os
import queue
import shutil
import subprocess
import tempfile
import threading

import servetest

EMU = os.environ.get("ZELPROBE_SERVE_EMU")
CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"
DRIVER = shutil.which("chromedriver") or "/usr/bin/chromedriver"

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    webdriver = None


def skip_reason():
    reason = servetest.missing()
    if not reason and webdriver is None:
        reason = "python3-selenium is missing"
    if not reason and not (EMU and os.path.exists(EMU)):
        reason = "serve_emu_lines not found (set ZELPROBE_SERVE_EMU)"
    if not reason and not (os.path.exists(CHROMIUM) and os.path.exists(DRIVER)):
        reason = "chromium and chromium-driver are needed"
    return servetest.skipping(reason)


class Lines:
    """Emulated probe lines, COM5 onwards for the library."""

    def __init__(self, *models):
        self.process = servetest.children.popen([EMU] + list(models), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, universal_newlines=True, bufsize=1)
        self.answers = queue.Queue()
        self.paths = [self.process.stdout.readline().strip() for _ in models]
        if not all(self.paths):
            self.close()
            raise RuntimeError("the emulated lines did not start")
        threading.Thread(target=self.pump, daemon=True).start()
        self.ports = ["COM%d" % (5 + i) for i in range(len(models))]

    def pump(self):
        for line in self.process.stdout:
            self.answers.put(line.rstrip("\n"))

    def env(self):
        return {"ZELPROBE_" + port: path for port, path in zip(self.ports, self.paths)}

    def control(self, number, command):
        """The control language's answer of line number (from 1)."""
        self.process.stdin.write("%d %s\n" % (number, command))
        return self.answers.get(timeout=30)

    def commands(self, number):
        """Every command line number received, escaped."""
        self.process.stdin.write("%d commands\n" % number)
        out = []
        while True:
            line = self.answers.get(timeout=30)
            if line == ".":
                return out
            out.append(line)

    def close(self):
        if self.process.poll() is None:
            self.process.stdin.close()
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(timeout=30)
        self.process.stdout.close()
        self.process.stderr.close()


def browser(width=1400, height=900):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=%d,%d" % (width, height), "--no-first-run",
                     "--disable-background-networking", "--disable-extensions"):
        options.add_argument(argument)
    # A profile of its own, so nothing of the machine's user leaks in.
    profile = tempfile.mkdtemp(prefix="zelprobe-chromium-")
    options.add_argument("--user-data-dir=" + profile)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})  # console messages, for the tests
    driver = webdriver.Chrome(service=Service(DRIVER), options=options)
    driver.set_page_load_timeout(60)
    driver.profile_folder = profile
    return driver


def close_browser(driver):
    try:
        driver.quit()
    finally:
        shutil.rmtree(driver.profile_folder, ignore_errors=True)


def card(driver, name):
    return driver.find_element(By.CSS_SELECTOR, 'section.probe[data-probe="%s"]' % name)


def wait(driver, what, condition, bound=60):
    """Waits for condition(driver) to answer something true."""
    return WebDriverWait(driver, bound, poll_frequency=0.1).until(condition, "timed out waiting for " + what)
