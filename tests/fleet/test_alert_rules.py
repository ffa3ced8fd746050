"""The alerting rules of docs/zelprobe-alerts.yml: promtool accepts them and
its rule tests (alerts_test.yml) show each alert firing when it should."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "serve"))

import fleet  # noqa: E402
import servetest  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
RULES = os.path.join(HERE, "..", "..", "docs", "zelprobe-alerts.yml")
SKIP = servetest.skipping(fleet.missing(fleet.PROMTOOL))


def promtool(*args):
    r = subprocess.run([fleet.PROMTOOL] + list(args), cwd=HERE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       universal_newlines=True, timeout=120)
    return r.returncode, r.stdout


@unittest.skipIf(SKIP, SKIP)
class AlertRules(unittest.TestCase):
    def test_rules_pass_promtool_check(self):
        code, out = promtool("check", "rules", RULES)
        self.assertEqual(code, 0, out)
        self.assertIn("6 rules found", out)

    def test_each_alert_fires_when_its_condition_held_long_enough(self):
        code, out = promtool("test", "rules", "alerts_test.yml")
        self.assertEqual(code, 0, out)
        self.assertIn("SUCCESS", out)


if __name__ == "__main__":
    unittest.main()
