"""`zelprobe serve` through its HTTP interface, without a browser, on the
simulated probe: the JSON shapes, the event stream, the log, the commands
and every refusal the server owes a bad or foreign request."""

import csv
import datetime
import io
import json
import os
import re
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

import servetest
from servetest import RUNNER, EventStream, Server, run

SKIP = servetest.skip_reason()
PROBE = "SIMULATED"
PROMTOOL = shutil.which("promtool") or "/usr/bin/promtool"
ISO = "%Y-%m-%dT%H:%M:%S.%fZ"


def check_reading(test, r):
    datetime.datetime.strptime(r["time"], ISO)
    for axis in ("x", "y", "z", "combined"):
        test.assertIsInstance(r[axis], float)
    test.assertAlmostEqual(r["combined"], (r["x"] ** 2 + r["y"] ** 2 + r["z"] ** 2) ** 0.5, places=2)
    test.assertEqual(r["status"], 0)
    test.assertIsInstance(r["text"], str)


@unittest.skipIf(SKIP, SKIP)
class Reading(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server("--interval", "0.05", "--limit", "30", "--window", "60")

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def first_reading(self):
        return self.server.wait_for("a first reading",
                                    lambda: self.server.json("GET", "/api/probes")[1][0]["last"])

    def test_probes_list_names_the_probe_and_its_last_reading(self):
        self.first_reading()
        status, probes = self.server.json("GET", "/api/probes")
        self.assertEqual(status, 200)
        self.assertEqual(len(probes), 1)
        p = probes[0]
        for key in ("name", "model", "connection", "units", "serial", "firmware", "calibration"):
            self.assertIsInstance(p[key], str, key)
        self.assertEqual(p["name"], PROBE)
        self.assertEqual(p["connection"], PROBE)
        self.assertEqual(p["units"], "V/m")
        for key in ("battery", "temperature"):
            self.assertIn(key, p)
        check_reading(self, p["last"])
        self.assertEqual(set(p["last"]), {"time", "x", "y", "z", "combined", "status", "text"})

    def test_stream_sends_a_reading_event_per_reading_with_the_probe_name(self):
        stream = EventStream(self.server)
        try:
            self.assertEqual(stream.response.status, 200)
            self.assertTrue(stream.response.getheader("Content-Type").startswith("text/event-stream"))
            times = []
            for _ in range(5):
                name, data = stream.next()
                self.assertEqual(name, "reading")
                self.assertEqual(data["probe"], PROBE)
                check_reading(self, data)
                times.append(data["time"])
            # The first event repeats the last reading; the rest are new ones.
            self.assertEqual(len(set(times[1:])), 4)
            self.assertEqual(sorted(times), times)
        finally:
            stream.close()

    def test_log_has_the_columns_of_read_csv_and_every_reading(self):
        self.first_reading()
        status, headers, body = self.server.request("GET", "/api/log.csv")
        self.assertEqual(status, 200)
        self.assertTrue(headers["content-type"].startswith("text/csv"))
        rows = list(csv.reader(io.StringIO(body.decode("utf-8"))))
        self.assertEqual(rows[0], ["time", "elapsed_s", "x", "y", "z", "combined", "units", "status"])
        self.assertGreaterEqual(len(rows), 2)
        elapsed = [float(r[1]) for r in rows[1:]]
        self.assertEqual(sorted(elapsed), elapsed)
        for r in rows[1:]:
            datetime.datetime.strptime(r[0], ISO)
            self.assertEqual(r[6:], ["V/m", "0"])

    def test_config_and_history_feed_the_chart(self):
        self.first_reading()
        status, config = self.server.json("GET", "/api/config")
        self.assertEqual((status, config), (200, {"interval": 0.05, "window": 60, "limit": 30}))
        status, history = self.server.json("GET", "/api/history")
        self.assertEqual(status, 200)
        rows = history[PROBE]
        self.assertGreaterEqual(len(rows), 1)
        self.assertEqual(len(rows[0]), 6)

    def test_metrics_are_the_prometheus_text_of_the_probe(self):
        self.first_reading()
        status, headers, body = self.server.request("GET", "/metrics")
        self.assertEqual(status, 200)
        self.assertEqual(headers["content-type"], "text/plain; version=0.0.4; charset=utf-8")
        text = body.decode("utf-8")
        for family, kind in [("zelprobe_field", "gauge"), ("zelprobe_readings_total", "counter"),
                             ("zelprobe_up", "gauge"), ("zelprobe_probe_info", "gauge")]:
            self.assertIn("# TYPE %s %s\n" % (family, kind), text)
        self.assertRegex(text, r'zelprobe_field\{probe="%s",axis="combined",units="[^"]+"\} [0-9.e+-]+\n' % PROBE)
        self.assertIn('zelprobe_up{probe="%s"} 1\n' % PROBE, text)
        self.assertEqual(self.server.request("POST", "/metrics")[0], 405)

    def test_metrics_carry_the_build_and_the_standard_process_figures(self):
        text = self.server.request("GET", "/metrics")[2].decode("utf-8")
        self.assertRegex(text, r'\nzelprobe_build_info\{version="\d+\.\d+\.\d+",library_version="\d+\.\d+\.\d+"\} 1\n')
        figures = {}
        for family, kind in [("process_start_time_seconds", "gauge"), ("process_cpu_seconds_total", "counter"),
                             ("process_resident_memory_bytes", "gauge")]:
            self.assertIn("# TYPE %s %s\n" % (family, kind), text)
            figures[family] = float(re.search(r"\n%s (\S+)\n" % family, text).group(1))
        # This suite started the server: within the last hour, not in the future.
        self.assertLessEqual(figures["process_start_time_seconds"], time.time() + 5)
        self.assertGreater(figures["process_start_time_seconds"], time.time() - 3600)
        self.assertGreater(figures["process_resident_memory_bytes"], 1 << 20)
        self.assertGreaterEqual(figures["process_cpu_seconds_total"], 0)
        self.assertEqual(self.server.request("GET", "/healthz")[2], b"ok\n")
        self.assertNotIn("zelprobe_mqtt_", text)  # no broker, no connection families

    def test_page_and_its_files_come_from_the_program(self):
        for path, kind, mark in [("/", "text/html", b"<template id=\"probe-card\">"),
                                 ("/monitor.js", "text/javascript", b"EventSource"),
                                 ("/monitor.css", "text/css", b".probe"),
                                 ("/chart.js", "text/javascript", b"Chart"),
                                 ("/favicon.ico", "image/x-icon", b"\x00\x00\x01\x00")]:
            with self.subTest(path=path):
                status, headers, body = self.server.request("GET", path)
                self.assertEqual(status, 200)
                self.assertTrue(headers["content-type"].startswith(kind))
                self.assertIn(mark, body)
        self.assertNotIn(b"{{query}}", self.server.request("GET", "/")[2])

    def test_commands_answer_the_library_status(self):
        cases = [
            # The simulated probe takes range and units, and cannot be zeroed.
            ("range", {"range": 2}, 200, 0),
            ("units", {"units": 1}, 200, 0),
            ("range", {"range": 0}, 200, 0),
            ("zero", {}, 400, 21),
            ("reset", {}, 200, 0),
        ]
        for action, body, code, library in cases:
            with self.subTest(action=action, body=body):
                status, answer = self.server.json("POST", "/api/probes/%s/%s" % (PROBE, action), body)
                self.assertEqual((status, answer["status"]), (code, library), answer)
                self.assertIsInstance(answer["text"], str)
                self.assertTrue(answer["text"])

    def test_probes_list_offers_the_probes_own_range_and_units_choices(self):
        probe = self.server.json("GET", "/api/probes")[1][0]
        self.assertEqual(probe["rangeChoices"], {"current": 0, "choices": [{"code": 0, "name": "automatic"}]})
        self.assertEqual(probe["unitsChoices"], {"current": 1, "choices": [{"code": 1, "name": "V/m"}]})

    def test_reset_starts_the_statistics_again(self):
        self.server.wait_for("a few readings",
                             lambda: self.server.json("GET", "/api/probes")[1][0]["stats"]["count"] >= 3)
        since = self.server.json("GET", "/api/probes")[1][0]["stats"]["since"]
        self.assertEqual(self.server.json("POST", "/api/probes/%s/reset" % PROBE, {})[0], 200)
        stats = self.server.json("GET", "/api/probes")[1][0]["stats"]
        self.assertLess(stats["count"], 3)
        # They say since when, in which units.
        datetime.datetime.strptime(stats["since"], ISO)
        self.assertGreater(stats["since"], since)
        self.assertEqual(stats["units"], "V/m")

    def test_bad_requests_are_refused_before_the_probe_hears_of_them(self):
        json_type = {"Content-Type": "application/json"}
        cases = [
            ("unknown probe", "POST", "/api/probes/COM99/zero", "{}", json_type, 404),
            ("unknown action", "POST", "/api/probes/SIMULATED/explode", "{}", json_type, 404),
            ("malformed JSON", "POST", "/api/probes/SIMULATED/range", "{\"range\": ", json_type, 400),
            ("not an object", "POST", "/api/probes/SIMULATED/range", "[2]", json_type, 400),
            ("missing field", "POST", "/api/probes/SIMULATED/range", "{}", json_type, 400),
            ("fraction", "POST", "/api/probes/SIMULATED/range", "{\"range\": 1.5}", json_type, 400),
            ("string", "POST", "/api/probes/SIMULATED/units", "{\"units\": \"1\"}", json_type, 400),
            ("beyond int", "POST", "/api/probes/SIMULATED/units", "{\"units\": 99999999999}", json_type, 400),
            ("unknown member", "POST", "/api/probes/SIMULATED/zero", "{\"now\": true}", json_type, 400),
            ("duplicate member", "POST", "/api/probes/SIMULATED/range", "{\"range\": 1, \"range\": 2}",
             json_type, 400),
            ("no JSON type", "POST", "/api/probes/SIMULATED/zero", "{}", {"Content-Type": "text/plain"}, 400),
            ("form post", "POST", "/api/probes/SIMULATED/zero", "a=b",
             {"Content-Type": "application/x-www-form-urlencoded"}, 400),
            ("body over 4 KiB", "POST", "/api/probes/SIMULATED/range",
             "{\"range\": 1" + " " * 5000 + "}", json_type, 413),
            ("command by GET", "GET", "/api/probes/SIMULATED/zero", None, {}, 405),
            ("listing by POST", "POST", "/api/probes", "{}", json_type, 405),
            ("unknown path", "GET", "/etc/passwd", None, {}, 404),
            ("path outside", "GET", "/../monitor.js", None, {}, 404),
        ]
        for why, method, path, body, headers, code in cases:
            with self.subTest(why):
                status, response_headers, data = self.server.request(method, path, body, headers)
                self.assertEqual(status, code, data)
                self.assertTrue(response_headers["content-type"].startswith("application/json"))
                self.assertIn("error", json.loads(data.decode("utf-8")))

    def test_a_request_names_exactly_one_host(self):
        own = "127.0.0.1:%d" % self.server.port
        cases = [
            ("no Host", b"GET /api/probes HTTP/1.1\r\n\r\n", 400),
            ("second Host foreign", ("GET /api/probes HTTP/1.1\r\nHost: %s\r\nHost: attacker.example\r\n\r\n"
                                     % own).encode(), 400),
            ("first Host foreign", ("GET /api/probes HTTP/1.1\r\nHost: attacker.example\r\nHost: %s\r\n\r\n"
                                    % own).encode(), 400),
            ("Host twice, both own", ("GET /api/probes HTTP/1.1\r\nHost: %s\r\nHost: %s\r\n\r\n"
                                      % (own, own)).encode(), 400),
            ("command without Host", b"POST /api/probes/SIMULATED/reset HTTP/1.1\r\nContent-Type: application/json"
                                     b"\r\nContent-Length: 2\r\n\r\n{}", 400),
            ("one own Host", ("GET /api/probes HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n\r\n"
                              % own).encode(), 200),
            # HTTP/1.0 has no Host of its own.
            ("HTTP/1.0 without Host", b"GET /api/probes HTTP/1.0\r\n\r\n", 200),
        ]
        for why, request, code in cases:
            with self.subTest(why):
                status, headers, body = self.server.raw(request)
                self.assertEqual(status, code, body)
                self.assertTrue(headers["content-type"].startswith("application/json"))
                json.loads(body.decode("utf-8"))

    def test_every_json_answer_is_utf8_whatever_bytes_were_refused(self):
        json_type = {"Content-Type": "application/json"}
        cases = [
            ("probe name", "POST", "/api/probes/COM%E9/zero", b"{}", 404, "COM\ufffd"),
            ("member name", "POST", "/api/probes/SIMULATED/zero", b'{"\xff": 1}', 400, "\ufffd"),
            ("log probe", "GET", "/api/log.csv?probe=%FF%FE", None, 404, "\ufffd\ufffd"),
            ("cut sequence", "GET", "/api/log.csv?probe=a%C3", None, 404, "a\ufffd"),
            ("overlong slash", "GET", "/api/log.csv?probe=%C0%AF", None, 404, "\ufffd\ufffd"),
            ("surrogate", "GET", "/api/log.csv?probe=%ED%A0%80", None, 404, "\ufffd\ufffd\ufffd"),
            ("well-formed name kept", "GET", "/api/log.csv?probe=Pr%C3%BCf", None, 404, "Pr\u00fcf"),
        ]
        for why, method, path, body, code, shown in cases:
            with self.subTest(why):
                status, _, data = self.server.request(method, path, body, json_type if body else {})
                self.assertEqual(status, code, data)
                answer = json.loads(data.decode("utf-8"))  # strict: fails on bytes that are not UTF-8
                self.assertIn(shown, answer["error"])

    def test_head_answers_as_get_without_a_body_and_allow_names_what_a_resource_takes(self):
        for path in ("/", "/api/probes", "/api/config", "/api/history", "/api/log.csv", "/monitor.js",
                     "/favicon.ico"):
            with self.subTest(head=path):
                got_status, got, body = self.server.request("GET", path)
                status, headers, nothing = self.server.request("HEAD", path)
                self.assertEqual((status, got_status), (200, 200))
                self.assertEqual(nothing, b"")
                self.assertEqual(headers["content-type"], got["content-type"])
                if path in ("/", "/monitor.js", "/favicon.ico", "/api/config"):  # the same bytes each time
                    self.assertEqual(int(headers["content-length"]), len(body))
        status, headers, nothing = self.server.request("HEAD", "/api/stream")
        self.assertEqual((status, nothing), (200, b""))
        self.assertTrue(headers["content-type"].startswith("text/event-stream"))

        json_type = {"Content-Type": "application/json"}
        cases = [
            ("POST", "/api/config", "GET, HEAD"),
            ("POST", "/api/history", "GET, HEAD"),
            ("PUT", "/api/probes", "GET, HEAD"),
            ("DELETE", "/monitor.js", "GET, HEAD"),
            ("OPTIONS", "/api/stream", "GET, HEAD"),
            ("GET", "/api/probes/SIMULATED/zero", "POST"),
            ("HEAD", "/api/probes/SIMULATED/range", "POST"),
            ("PATCH", "/api/probes/SIMULATED/reset", "POST"),
        ]
        for method, path, allow in cases:
            with self.subTest(method=method, path=path):
                status, headers, _ = self.server.request(method, path, "{}" if method != "HEAD" else None,
                                                         json_type)
                self.assertEqual(status, 405)
                self.assertEqual(headers["allow"], allow)

    def test_refused_value_comes_back_with_the_library_status(self):
        status, answer = self.server.json("POST", "/api/probes/%s/zero" % PROBE, {})
        self.assertEqual(status, 400)
        self.assertEqual(answer["status"], 21)

    def test_requests_of_other_sites_are_refused(self):
        path = "/api/probes/%s/range" % PROBE
        own = "127.0.0.1:%d" % self.server.port
        cases = [
            ("own origin", {"Origin": "http://" + own}, 200),
            ("localhost origin and host", {"Origin": "http://localhost:%d" % self.server.port,
                                           "Host": "localhost:%d" % self.server.port}, 200),
            ("other site", {"Origin": "http://attacker.example"}, 403),
            ("other port", {"Origin": "http://127.0.0.1:1"}, 403),
            ("null origin", {"Origin": "null"}, 403),
            ("https origin", {"Origin": "https://" + own}, 403),
            # A page whose name was rebound to 127.0.0.1 still sends its own name.
            ("rebound name", {"Host": "attacker.example:%d" % self.server.port,
                              "Origin": "http://attacker.example:%d" % self.server.port}, 403),
        ]
        for why, headers, code in cases:
            with self.subTest(why):
                status, _ = self.server.json("POST", path, {"range": 0}, headers)
                self.assertEqual(status, code)
        status, _, _ = self.server.request("GET", "/api/probes", headers={"Host": "attacker.example"})
        self.assertEqual(status, 403)

    def test_a_stream_client_that_never_reads_does_not_stop_the_others(self):
        silent = socket.create_connection(("127.0.0.1", self.server.port), timeout=30)
        try:
            silent.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1024)
            silent.sendall(b"GET /api/stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
            stream = EventStream(self.server)
            try:
                seen = set()
                while len(seen) < 20:
                    seen.add(stream.next()[1]["time"])
            finally:
                stream.close()
            self.assertEqual(self.server.json("GET", "/api/probes")[0], 200)
        finally:
            silent.close()


@unittest.skipIf(SKIP, SKIP)
class Token(unittest.TestCase):
    TOKEN = "s3cret-token_0123"

    @classmethod
    def setUpClass(cls):
        cls.server = Server("--interval", "0.05", "--token", cls.TOKEN)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def test_every_request_needs_the_token(self):
        bearer = {"Authorization": "Bearer " + self.TOKEN}
        cases = [
            ("GET", "/api/probes", {}, 401),
            ("GET", "/api/probes", {"Authorization": "Bearer wrong-token-0000"}, 401),
            ("GET", "/api/probes", {"Authorization": "Basic " + self.TOKEN}, 401),
            ("GET", "/api/probes", bearer, 200),
            ("GET", "/api/probes?token=" + self.TOKEN, {}, 200),
            ("GET", "/?token=" + self.TOKEN, {}, 200),
            ("GET", "/?token=" + self.TOKEN[:-1], {}, 401),
            ("GET", "/chart.js", {}, 401),
            ("GET", "/metrics", {}, 401),
            ("GET", "/metrics", {"Authorization": "Bearer wrong-token-0000"}, 401),
            ("GET", "/metrics", bearer, 200),
            # The health endpoint is for load balancers: no token, no probes.
            ("GET", "/healthz", {}, 200),
            ("HEAD", "/healthz", {}, 200),
            ("POST", "/healthz", {}, 405),
            # The query is for the page and the stream; commands need the header.
            ("POST", "/api/probes/SIMULATED/range?token=" + self.TOKEN, {}, 401),
            ("POST", "/api/probes/SIMULATED/range", bearer, 200),
        ]
        for method, path, headers, code in cases:
            with self.subTest(method=method, path=path, headers=headers):
                h = dict(headers)
                body = None
                if method == "POST":
                    h["Content-Type"] = "application/json"
                    body = json.dumps({"range": 0})
                status, response_headers, _ = self.server.request(method, path, body, h)
                self.assertEqual(status, code)
                if code == 401:
                    self.assertEqual(response_headers.get("www-authenticate"), "Bearer")

    def test_page_passes_the_token_on_to_its_files(self):
        status, _, page = self.server.request("GET", "/?token=" + self.TOKEN)
        self.assertEqual(status, 200)
        self.assertIn(("monitor.js?token=" + self.TOKEN).encode(), page)
        status, _, _ = self.server.request("GET", "/monitor.js?token=" + self.TOKEN)
        self.assertEqual(status, 200)

    def test_the_token_comes_from_a_file_or_the_environment_out_of_the_process_list(self):
        folder = tempfile.mkdtemp(prefix="zelprobe-token-")
        self.addCleanup(shutil.rmtree, folder, True)

        def token_file(name, text):
            path = os.path.join(folder, name)
            with open(path, "w", newline="") as f:
                f.write(text)
            return servetest.program_path(path)

        token = "from-a-file_0123"
        cases = [
            ("file", ["--token-file", token_file("plain", token)], {}, token),
            ("file with CR LF and more lines", ["--token-file", token_file("crlf", token + " \r\nnext\n")], {}, token),
            ("environment", [], {"ZELPROBE_TOKEN": "from-the-environment"}, "from-the-environment"),
            ("file before environment", ["--token-file", token_file("first", token)],
             {"ZELPROBE_TOKEN": "from-the-environment"}, token),
        ]
        for why, args, env, expected in cases:
            with self.subTest(why):
                with Server("--interval", "0.05", *args, env=env) as server:
                    self.assertNotIn(expected, " ".join(args))
                    self.assertEqual(server.request("GET", "/api/probes")[0], 401)
                    self.assertEqual(server.request("GET", "/api/probes", headers={
                        "Authorization": "Bearer " + expected})[0], 200)
                    self.assertEqual(server.request("GET", "/api/probes", headers={
                        "Authorization": "Bearer wrong-token-0000"})[0], 401)

    def test_stream_takes_the_token_in_its_query(self):
        stream = EventStream(self.server, "/api/stream?token=" + self.TOKEN)
        try:
            self.assertEqual(stream.response.status, 200)
            self.assertEqual(stream.next()[0], "reading")
        finally:
            stream.close()


@unittest.skipIf(SKIP, SKIP)
class StartAndStop(unittest.TestCase):
    def test_bad_command_lines_are_usage_errors(self):
        cases = [
            ["--listen", "0.0.0.0:8080"],  # beyond loopback without a token
            ["--listen", "127.0.0.1"],
            ["--listen", "127.0.0.1:70000"],
            ["--listen", "nowhere:80"],
            ["--token", "short"],
            ["--token", "has blanks in it", "--listen", "127.0.0.1:0"],
            ["--interval", "0"],
            ["--window", "-5"],
            ["--limit", "zero"],
            ["--probe", "Virtual"],
            ["--probe", "Virtual@SIMULATED", "--model", "Virtual"],
            ["--probe", "Virtual@SIMULATED", "--probe", "Virtual@SIMULATED"],
            ["--mqtt-topic", "lab/a"],  # MQTT options without --mqtt
            ["--mqtt-password-file", "/dev/null"],
        ] + ([] if RUNNER else [
            ["--mqtt", "http://127.0.0.1:1883"],
            ["--mqtt", "mqtt://user:pw@127.0.0.1:1883"],  # credentials never on the command line
            ["--mqtt", "mqtt://127.0.0.1:0"],
            ["--mqtt", "mqtt://:1883"],
            ["--mqtt", "mqtt://127.0.0.1:1883", "--mqtt-topic", "lab/#"],
            ["--mqtt", "mqtt://127.0.0.1:1883", "--mqtt-ca", "/dev/null"],  # a CA for a plain line
        ])
        for args in cases:
            with self.subTest(args=args):
                code, out, err = run("serve", *args)
                self.assertEqual(code, 1, err)
                self.assertEqual(out, "")
                self.assertEqual(len(err.strip().splitlines()), 1, err)

    @unittest.skipUnless(RUNNER, "the Windows builds have no MQTT")
    def test_mqtt_is_not_part_of_the_windows_builds(self):
        code, out, err = run("serve", "--mqtt", "mqtt://127.0.0.1:1883")
        self.assertEqual(code, 1, err)
        self.assertEqual(out, "")
        self.assertIn("MQTT is not part of this build", err)

    def test_https_is_linux_only_and_the_windows_build_names_the_reverse_proxy(self):
        absent = servetest.program_path(os.path.join(tempfile.gettempdir(), "zelprobe-no-such-cert.pem"))
        code, out, err = run("serve", "--listen", "127.0.0.1:0", "--tls-cert", absent, "--tls-key", absent)
        self.assertNotIn("serving", out)
        if RUNNER:  # the Windows build has no OpenSSL
            self.assertEqual(code, 1, err)
            self.assertIn("HTTPS is not part of this build", err)
            self.assertIn("docs/windows.md", err)
        else:
            self.assertEqual(code, 3, err)
            self.assertIn("cannot use the certificate", err)

    def test_token_sources_that_cannot_be_used(self):
        folder = tempfile.mkdtemp(prefix="zelprobe-token-")
        self.addCleanup(shutil.rmtree, folder, True)
        short = os.path.join(folder, "short")
        with open(short, "w") as f:
            f.write("short\n")
        empty = os.path.join(folder, "empty")
        open(empty, "w").close()
        listen = ["--listen", "127.0.0.1:0"]
        cases = [
            ("missing file", listen + ["--token-file", servetest.program_path(os.path.join(folder, "absent"))],
             {}, 3, "cannot be read"),
            ("empty file", listen + ["--token-file", servetest.program_path(empty)], {}, 1, "needs 8 or more"),
            ("short token in the file", listen + ["--token-file", servetest.program_path(short)], {}, 1,
             "needs 8 or more"),
            ("both options", listen + ["--token", "a-long-token", "--token-file", servetest.program_path(short)], {},
             1, "exclude each other"),
            ("short token in the environment", listen, {"ZELPROBE_TOKEN": "short"}, 1, "ZELPROBE_TOKEN needs"),
            ("beyond loopback without one", ["--listen", "0.0.0.0:8080"], {}, 1, "--token-file FILE"),
        ]
        for why, args, env, code, said in cases:
            with self.subTest(why):
                got, out, err = run("serve", *args, env=env)
                self.assertEqual(got, code, err)
                self.assertEqual(out, "")
                self.assertEqual(len(err.strip().splitlines()), 1, err)
                self.assertIn(said, err)

    def test_port_in_use_is_one_line_and_exit_3(self):
        taken = socket.socket()
        try:
            taken.bind(("127.0.0.1", 0))
            taken.listen(1)
            port = taken.getsockname()[1]
            code, out, err = run("serve", "--listen", "127.0.0.1:%d" % port)
            self.assertEqual(code, 3, err)
            self.assertEqual(out, "")
            self.assertEqual(len(err.strip().splitlines()), 1, err)
            self.assertIn(str(port), err)
        finally:
            taken.close()

    def test_probe_that_cannot_be_created_stops_the_start(self):
        code, out, err = run("serve", "--listen", "127.0.0.1:0", "--model", "No such model")
        self.assertEqual(code, 2, err)
        self.assertNotIn("serving", out)

    @unittest.skipIf(servetest.RUNNER, "POSIX signals do not reach a program under a runner")
    def test_interrupt_and_terminate_end_with_exit_0(self):
        for signal_name in ("SIGINT", "SIGTERM"):
            with self.subTest(signal_name):
                server = Server("--interval", "0.05")
                server.wait_for("a reading", lambda: server.json("GET", "/api/probes")[1][0]["last"])
                stream = EventStream(server)
                try:
                    stream.next()
                    self.assertEqual(server.stop(signal_name), 0, server.stderr)
                    with self.assertRaises((EOFError, ConnectionError, OSError)):
                        while True:
                            stream.next()
                finally:
                    stream.close()

    def test_token_never_reaches_the_output(self):
        token = "never-printed-4242"
        server = Server("--interval", "0.05", "--token", token)
        status, _, _ = server.request("GET", "/api/probes?token=" + token)
        self.assertEqual(status, 200)
        server.request("GET", "/api/probes?token=wrong-one-4242")
        server.stop()
        for output in (server.stdout, server.stderr):
            self.assertNotIn(token, output)
            self.assertNotIn("wrong-one", output)

    def test_streams_beyond_the_limit_are_refused_and_their_places_come_back(self):
        with Server("--interval", "0.05") as server:
            streams = []
            try:
                for _ in range(64):
                    streams.append(EventStream(server))
                    self.assertEqual(streams[-1].response.status, 200)
                status, _, _ = server.request("GET", "/api/stream")
                self.assertEqual(status, 503)
                streams.pop().close()
                # The freed place is taken once the server has seen the close.
                def opens():
                    stream = EventStream(server)
                    stream.close()
                    return stream.response.status == 200

                server.wait_for("a free place", opens)
            finally:
                for s in streams:
                    s.close()

    def test_several_probes_by_repeated_connection(self):
        # Two connections need two lines; the simulated probe takes any COM
        # name only when one exists, so this checks the parsing and refusal.
        code, _, err = run("serve", "--listen", "127.0.0.1:0", "--connection", "SIMULATED",
                           "--connection", "SIMULATED")
        self.assertEqual(code, 1, err)
        self.assertIn("twice", err)


@unittest.skipIf(SKIP, SKIP)
class Exposure(unittest.TestCase):
    """serve --standard: readings carry the running average against the level."""

    @classmethod
    def setUpClass(cls):
        cls.server = Server("--interval", "0.05", "--standard", "icnirp-2020-public", "--frequency", "900MHz")

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def test_readings_carry_average_percent_coverage_and_the_reference_level(self):
        last = self.server.wait_for("an average", lambda: (self.server.json("GET", "/api/probes")[1][0]["last"]
                                                           or {}).get("average"))
        self.assertIsInstance(last, float)
        _, probes = self.server.json("GET", "/api/probes")
        r = probes[0]["last"]
        self.assertEqual(r["reference"], 41.25)  # 1.375 * sqrt(900) V/m, ICNIRP 2020 Table 5
        self.assertAlmostEqual(r["percent"], 100 * r["average"] / 41.25, places=2)
        self.assertTrue(0 < r["coverage"] < 1)  # far less than 30 minutes read
        _, config = self.server.json("GET", "/api/config")
        self.assertEqual(config["standard"], {"id": "icnirp-2020-public",
                                              "title": "ICNIRP 2020, whole-body exposure, general public",
                                              "frequency": "900MHz"})
        _, history = self.server.json("GET", "/api/history")
        rows = [row for row in history[PROBE] if len(row) == 8]
        self.assertTrue(rows)
        self.assertEqual(rows[-1][7], 41.25)

    def test_metrics_carry_the_average_over_the_reference_level_as_a_ratio_that_promtool_accepts(self):
        name = "zelprobe_exposure_average_over_reference_ratio"
        sample = re.compile(r'^%s\{probe="%s",standard="icnirp-2020-public"\} (\S+)$' % (name, PROBE), re.M)

        def scrape():
            text = self.server.request("GET", "/metrics")[2].decode("utf-8")
            return text if sample.search(text) else None

        text = self.server.wait_for("an exposure sample", scrape)
        self.assertIn("# TYPE %s gauge\n" % name, text)
        self.assertRegex(text, r"# HELP %s The time average " % name)
        ratio = float(sample.search(text).group(1))
        self.assertTrue(0 < ratio < 1, ratio)  # the simulated field stays below 29 V/m
        if not os.path.exists(PROMTOOL):
            servetest.skipping("promtool not found")  # under CTest a failure
            self.skipTest("promtool not found")
        r = subprocess.run([PROMTOOL, "check", "metrics"], input=text, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, universal_newlines=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stdout)

    def test_wrong_exposure_settings_are_usage_errors(self):
        for arguments, says in ((["--standard", "icnirp-2020-public"], "needs --frequency"),
                                (["--standard", "nobody", "--frequency", "1GHz"], 'no exposure standard "nobody"')):
            code, _, err = run("serve", "--listen", "127.0.0.1:0", *arguments)
            self.assertEqual(code, 1, err)
            self.assertIn(says, err)


if __name__ == "__main__":
    unittest.main()
