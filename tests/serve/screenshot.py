"""Makes the monitor's pictures for the documentation: two emulated probes,
one passing the limit, served by `zelprobe serve` and taken by headless
chromium, on a wide screen and at a phone's width (375 px).

    python3 tests/serve/screenshot.py [OUTPUT.png [PHONE.png]]

The programs are those of build/ unless ZELPROBE_CLI and ZELPROBE_SERVE_EMU
name others."""

import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
BUILD = os.path.join(ROOT, "build")
os.environ.setdefault("ZELPROBE_CLI", os.path.join(BUILD, "tools", "zelprobe", "zelprobe"))
os.environ.setdefault("ZELPROBE_SERVE_EMU", os.path.join(BUILD, "tests", "serve", "serve_emu_lines"))
sys.path.insert(0, HERE)

import browser  # noqa: E402
from browser import By, Lines, card, wait  # noqa: E402
from servetest import Server  # noqa: E402

# How long the chart fills before the picture is taken, and the field's walk.
SECONDS = 40
STEPS = [(3.1, 4.2, 11.8), (3.4, 4.0, 12.6), (3.0, 4.6, 13.1), (2.8, 4.4, 12.2)]


def main():
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "docs", "monitor.png")
    phone = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(output), "monitor-phone.png")
    reason = browser.skip_reason()
    if reason:
        sys.exit("screenshot: " + reason)
    lines = Lines("7124HSE", "8310")
    try:
        lines.control(1, "set field 3 4 12")
        lines.control(2, "set field 14 18 9")
        server = Server("--probe", "QV-71xx@COM5", "--probe", "QV-8310@COM6", "--interval", "0.25",
                        "--window", "60", "--limit", "20", env=lines.env())
        try:
            driver = browser.browser(1400, 860)
            try:
                driver.get(server.url + "/")
                for name in ("COM5", "COM6"):
                    wait(driver, name, lambda d, n=name: card(d, n).find_element(
                        By.CSS_SELECTOR, ".combined").get_attribute("textContent") != "–")
                end = time.monotonic() + SECONDS
                step = 0
                while time.monotonic() < end:
                    lines.control(1, "set field %s %s %s" % STEPS[step % len(STEPS)])
                    x, y, z = STEPS[(step + 2) % len(STEPS)]
                    lines.control(2, "set field %s %s %s" % (x * 4.5, y * 4, z * 0.7))
                    step += 1
                    time.sleep(2)
                driver.save_screenshot(output)
                # A phone's screen, scrolled to the first card's controls.
                driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                    "width": 375, "height": 812, "deviceScaleFactor": 2, "mobile": True})
                driver.execute_script("window.scrollTo(0, 0)")
                time.sleep(2)  # the charts take the new width at their next redraw
                driver.save_screenshot(phone)
            finally:
                browser.close_browser(driver)
        finally:
            server.stop()
    finally:
        lines.close()
    print(output)
    print(phone)


if __name__ == "__main__":
    main()
