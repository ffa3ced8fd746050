"""`zelprobe serve --tls-cert --tls-key`: HTTPS with a certificate the test
makes, checked by clients that verify it (Python's and a real Prometheus
scraping with the token), the health endpoint without the token, and the
refusal of plain HTTP beyond loopback with a token; the same for the
/metrics of `zelprobe log --metrics-listen`."""

import http.client
import json
import os
import re
import socket
import ssl
import subprocess
import sys
import types
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "serve"))

import fleet  # noqa: E402
import servetest  # noqa: E402

SKIP = servetest.skipping(servetest.missing() or fleet.missing(fleet.PROMETHEUS, fleet.OPENSSL))
TOKEN = "tls-token_0123456"


def get(server, path, context, token=TOKEN):
    """(status, body) of a GET over HTTPS, verified by context."""
    c = http.client.HTTPSConnection("127.0.0.1", server.port, timeout=60, context=context)
    try:
        c.request("GET", path, headers={"Authorization": "Bearer " + token} if token else {})
        r = c.getresponse()
        return r.status, r.read()
    finally:
        c.close()


@unittest.skipIf(SKIP, SKIP)
class Https(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.certs = fleet.Folder("monitor-certs")
        cls.ca, cls.cert, cls.key = fleet.make_ca(cls.certs, "monitor")
        cls.other_ca = fleet.make_ca(cls.certs, "other")[0]
        cls.server = servetest.Server("--interval", "0.2", "--tls-cert", cls.cert, "--tls-key", cls.key, "--token",
                                      TOKEN)
        if not cls.server.url.startswith("https://"):
            cls.server.stop()
            raise RuntimeError("serve did not start over HTTPS: %r" % cls.server.first)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.certs.remove()

    def verifying(self, ca):
        context = ssl.create_default_context(cafile=ca)
        context.check_hostname = True
        return context

    def test_a_client_that_verifies_the_certificate_gets_the_api_and_the_health_endpoint(self):
        context = self.verifying(self.ca)
        cases = [
            ("/api/probes", TOKEN, 200),
            ("/api/probes", None, 401),
            ("/metrics", TOKEN, 200),
            ("/healthz", None, 200),
        ]
        for path, token, code in cases:
            with self.subTest(path=path, token=bool(token)):
                status, body = get(self.server, path, context, token)
                self.assertEqual(status, code, body)
        self.assertEqual(json.loads(get(self.server, "/api/probes", context)[1])[0]["name"], "SIMULATED")

    def test_a_certificate_of_another_ca_and_plain_http_are_refused(self):
        with self.assertRaises(ssl.SSLCertVerificationError):
            get(self.server, "/healthz", self.verifying(self.other_ca))
        # Plain HTTP to the TLS port gets no HTTP answer.
        with socket.create_connection(("127.0.0.1", self.server.port), timeout=60) as s:
            s.sendall(b"GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
            answer = b""
            while True:
                chunk = s.recv(4096)
                if not chunk:
                    break
                answer += chunk
        self.assertNotIn(b"HTTP/1.1 200", answer)

    def test_prometheus_scrapes_over_https_with_the_token(self):
        prometheus = fleet.Prometheus([("https", ["127.0.0.1:%d" % self.server.port], TOKEN, self.ca)])
        self.addCleanup(prometheus.stop)
        series = fleet.wait_for("a scrape over HTTPS", lambda: prometheus.query('zelprobe_up{job="https"}'), bound=120)
        self.assertEqual([labels["probe"] for labels, _ in series], ["SIMULATED"])
        info = fleet.wait_for("the build info", lambda: prometheus.query('zelprobe_build_info{job="https"}'), bound=60)
        self.assertRegex(info[0][0]["version"], r"^\d+\.\d+\.\d+$")


@unittest.skipIf(SKIP, SKIP)
class LoggerOverHttps(unittest.TestCase):
    """`zelprobe log --metrics-listen` with --tls-cert --tls-key: the logger's
    /metrics under the monitor's rules."""

    def test_the_metrics_and_the_health_endpoint_over_https_and_nothing_else(self):
        folder = fleet.Folder("logger-certs")
        self.addCleanup(folder.remove)
        ca, cert, key = fleet.make_ca(folder, "logger")
        env = dict(os.environ, ZELPROBE_TOKEN=TOKEN)
        process = fleet.children.popen(
            [servetest.CLI, "log", "--dir", os.path.join(folder.path, "logs"), "--interval", "0.2",
             "--metrics-listen", "127.0.0.1:0", "--tls-cert", cert, "--tls-key", key],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, universal_newlines=True,
            env=env)
        first = process.stderr.readline()
        match = re.search(r"metrics on https://127\.0\.0\.1:(\d+)/metrics", first)
        if not match:
            servetest.stop_process(process)
            self.fail("no HTTPS metrics address: %r %s" % (first, process.stderr.read()))
        logger = types.SimpleNamespace(port=int(match.group(1)))
        try:
            context = ssl.create_default_context(cafile=ca)
            for path, token, code in [("/metrics", TOKEN, 200), ("/metrics", None, 401), ("/healthz", None, 200),
                                      ("/api/probes", TOKEN, 404)]:
                with self.subTest(path=path, token=bool(token)):
                    status, body = get(logger, path, context, token)
                    self.assertEqual(status, code, body)
                    if code == 200 and path == "/metrics":
                        self.assertIn(b"# TYPE zelprobe_log_rows_written_total counter", body)
                        self.assertIn(b"# TYPE zelprobe_build_info gauge", body)
        finally:
            servetest.stop_process(process)
            said = process.stderr.read()
            process.stderr.close()
        self.assertNotIn(TOKEN, first + said)


@unittest.skipIf(SKIP, SKIP)
class Refusals(unittest.TestCase):
    def test_plain_http_beyond_loopback_with_a_token_needs_tls_or_insecure_http(self):
        folder = fleet.Folder("tls-refusals")
        self.addCleanup(folder.remove)
        ca, cert, key = fleet.make_ca(folder, "bad")
        env = {"ZELPROBE_TOKEN": TOKEN}
        # A port held on loopback: 0.0.0.0 on it cannot be bound, so a run
        # that passes the checks ends at the bind, never serving beyond loopback.
        held = socket.socket()
        held.bind(("127.0.0.1", 0))
        held.listen(1)
        self.addCleanup(held.close)
        beyond = "0.0.0.0:%d" % held.getsockname()[1]
        cases = [
            ("plain HTTP with a token", ["--listen", beyond], 1, "--insecure-http"),
            ("one of the pair", ["--tls-cert", cert], 1, "--tls-cert and --tls-key go together"),
            ("a key that is not the certificate's", ["--tls-cert", cert, "--tls-key", ca], 3, "cannot use the key"),
            ("an absent certificate", ["--tls-cert", folder.file("absent"), "--tls-key", key], 3,
             "cannot use the certificate"),
            ("accepted as insecure: ends at the bind", ["--listen", beyond, "--insecure-http"], 3, "cannot listen"),
            ("accepted over TLS: ends at the bind", ["--listen", beyond, "--tls-cert", cert, "--tls-key", key], 3,
             "cannot listen"),
        ]
        logs = os.path.join(folder.path, "logs")
        for what, args, code, says in cases:
            # The same rules for a logger's /metrics, where --listen is --metrics-listen.
            logged = [a.replace("--listen", "--metrics-listen") for a in args]
            if "--metrics-listen" not in logged:
                logged += ["--metrics-listen", "127.0.0.1:0"]
            for command in (["serve"] + args, ["log", "--dir", logs] + logged):
                with self.subTest(what, command=command[0]):
                    got, out, err = servetest.run(*command, env=env)
                    self.assertEqual(got, code, err)
                    self.assertIn(says, err)
                    self.assertNotIn("serving", out)
                    self.assertNotIn(TOKEN, out + err)
                    self.assertFalse(os.path.exists(logs))


if __name__ == "__main__":
    unittest.main()
