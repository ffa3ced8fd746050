"""Real servers for the fleet tests, on free loopback ports with generated
configurations in a private folder: Debian's prometheus and mosquitto, and
a subscriber (mosquitto_sub) whose lines a test reads. Every wait is bounded."""

import collections
import functools
import getpass
import json
import os
import queue
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import children  # noqa: E402

# The monitor's tests start and wait for their servers as these do.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "serve"))
import servetest  # noqa: E402

PROMETHEUS = shutil.which("prometheus") or "/usr/bin/prometheus"
PROMTOOL = shutil.which("promtool") or "/usr/bin/promtool"
MOSQUITTO = shutil.which("mosquitto") or "/usr/sbin/mosquitto"
MOSQUITTO_SUB = shutil.which("mosquitto_sub") or "/usr/bin/mosquitto_sub"
MOSQUITTO_PUB = shutil.which("mosquitto_pub") or "/usr/bin/mosquitto_pub"
MOSQUITTO_PASSWD = shutil.which("mosquitto_passwd") or "/usr/bin/mosquitto_passwd"
OPENSSL = shutil.which("openssl") or "/usr/bin/openssl"
START_BOUND = 60


def missing(*tools):
    """The first tool that is not installed, or None."""
    for tool in tools:
        if not os.path.exists(tool):
            return "%s is missing (.ci/run installs it)" % tool
    return None


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


wait_for = functools.partial(servetest.wait_for, step=0.1)


def accepts(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


stop_process = functools.partial(servetest.stop_process, bound=30)


class Folder:
    def __init__(self, name):
        self.path = tempfile.mkdtemp(prefix="zelprobe-%s-" % name)

    def file(self, name, text=None):
        path = os.path.join(self.path, name)
        if text is not None:
            with open(path, "w") as f:
                f.write(text)
        return path

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)


class Prometheus:
    """A Prometheus server scraping the given jobs every second."""

    def __init__(self, jobs):
        """jobs: a list of (name, ["127.0.0.1:PORT", ...], token or None), or
        of (name, targets, token, ca): HTTPS, the server's certificate
        verified against the CA file ca."""
        self.folder = Folder("prometheus")
        self.port = free_port()
        lines = ["global:", "  scrape_interval: 1s", "  scrape_timeout: 1s", "scrape_configs:"]
        for job in jobs:
            name, targets, token = job[:3]
            lines += ["  - job_name: %s" % json.dumps(name), "    static_configs:",
                      "      - targets: %s" % json.dumps(targets)]
            if len(job) > 3:
                lines += ["    scheme: https", "    tls_config:", "      ca_file: %s" % json.dumps(job[3])]
            if token:
                lines += ["    authorization:", "      credentials: %s" % json.dumps(token)]
        config = self.folder.file("prometheus.yml", "\n".join(lines) + "\n")
        self.log = open(self.folder.file("prometheus.log"), "w")
        self.process = children.popen(
            [PROMETHEUS, "--config.file=" + config, "--storage.tsdb.path=" + self.folder.file("data"),
             "--web.listen-address=127.0.0.1:%d" % self.port, "--log.level=warn"],
            stdout=self.log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        try:
            wait_for("Prometheus to be ready", self.ready, bound=START_BOUND)
        except AssertionError:
            self.stop()
            raise

    def ready(self):
        if self.process.poll() is not None:
            raise RuntimeError("prometheus ended: " + self.log_text())
        try:
            with urllib.request.urlopen("http://127.0.0.1:%d/-/ready" % self.port, timeout=2) as r:
                return r.status == 200
        except OSError:
            return False

    def query(self, expression):
        """The instant vector of an expression: a list of (labels, float value)."""
        url = "http://127.0.0.1:%d/api/v1/query?%s" % (self.port, urllib.parse.urlencode({"query": expression}))
        with urllib.request.urlopen(url, timeout=10) as r:
            answer = json.loads(r.read().decode("utf-8"))
        if answer.get("status") != "success":
            raise AssertionError("query %s: %s" % (expression, answer))
        return [(s["metric"], float(s["value"][1])) for s in answer["data"]["result"]]

    def targets(self):
        url = "http://127.0.0.1:%d/api/v1/targets" % self.port
        with urllib.request.urlopen(url, timeout=10) as r:
            return json.loads(r.read().decode("utf-8"))["data"]["activeTargets"]

    def log_text(self):
        self.log.flush()
        with open(self.log.name) as f:
            return f.read()

    def stop(self):
        stop_process(self.process)
        self.log.close()
        self.folder.remove()


class Mosquitto:
    """A mosquitto broker on a free loopback port that keeps sessions across
    its own restarts. With users, a password file refuses others; with
    tls=(ca, cert, key) a second listener speaks TLS with the same rules;
    acl is the text of an access list (set_acl changes it while it runs);
    extra lines go to the configuration as they are."""

    def __init__(self, users=None, tls=None, acl=None, extra=()):
        self.folder = Folder("mosquitto")
        self.port = free_port()
        self.tls_port = free_port() if tls else None
        # Run as root, mosquitto would change to its own user, who cannot
        # read this private folder; it stays whoever runs the test.
        lines = ["user " + getpass.getuser(), "per_listener_settings false", "persistence true",
                 "persistence_location %s/" % self.folder.path,
                 "max_queued_messages 0", "log_dest stderr", "log_type error", "log_type warning",
                 "listener %d 127.0.0.1" % self.port]
        if tls:
            ca, cert, key = tls
            lines += ["listener %d 127.0.0.1" % self.tls_port, "cafile " + ca, "certfile " + cert,
                      "keyfile " + key]
        if users:
            passwords = self.folder.file("passwords", "")
            for user, password in users.items():
                subprocess.run([MOSQUITTO_PASSWD, "-b", passwords, user, password], check=True,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
            lines += ["allow_anonymous false", "password_file " + passwords]
        else:
            lines += ["allow_anonymous true"]
        if acl is not None:
            lines += ["acl_file " + self.folder.file("acl", acl)]
        lines += list(extra)
        self.config = self.folder.file("mosquitto.conf", "\n".join(lines) + "\n")
        self.process = None
        self.start()

    def start(self):
        self.log = open(self.folder.file("mosquitto.log"), "a")
        self.process = children.popen([MOSQUITTO, "-c", self.config], stdout=self.log,
                                        stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)

        def up():
            if self.process.poll() is not None:
                text = self.log_text()
                self.stop()
                raise RuntimeError("mosquitto ended: " + text)
            return accepts(self.port) and (not self.tls_port or accepts(self.tls_port))
        wait_for("mosquitto to listen", up, bound=START_BOUND)

    def set_acl(self, text):
        """A new access list, which the broker reads again on SIGHUP."""
        self.folder.file("acl", text)
        self.process.send_signal(signal.SIGHUP)

    def stop(self):
        """SIGTERM, which saves the sessions it holds."""
        if self.process:
            if self.process.poll() is not None:
                self.log.close()
                self.process = None
                return
            stop_process(self.process)
            self.process = None
            self.log.close()

    def url(self):
        return "mqtt://127.0.0.1:%d" % self.port

    def log_text(self):
        self.log.flush()
        with open(self.log.name) as f:
            return f.read()

    def close(self):
        self.stop()
        self.folder.remove()


class Subscriber:
    """mosquitto_sub on the broker's plain port with a session the broker
    keeps (QoS 1), so nothing published while it reconnects is lost to it.
    Each message arrives as (topic, payload text)."""

    def __init__(self, broker, topic, client_id="fleet-test", user=None):
        self.broker, self.user = broker, user
        args = [MOSQUITTO_SUB, "-h", "127.0.0.1", "-p", str(broker.port), "-t", topic, "-q", "1", "-c",
                "-i", client_id, "-v", "-k", "5"]
        if user:
            args += ["-u", user[0], "-P", user[1]]
        self.process = children.popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        stdin=subprocess.DEVNULL, universal_newlines=True, bufsize=1)
        self.messages = queue.Queue()
        self.held = collections.deque()  # came before a marker, kept for the test
        threading.Thread(target=self.pump, daemon=True).start()

    def pump(self):
        for line in self.process.stdout:
            topic, _, payload = line.rstrip("\n").partition(" ")
            self.messages.put((topic, payload))

    def wait_subscribed(self, marker_topic, bound=60):
        """Publishes a marker on a topic the subscription covers until it
        comes back: from then on nothing published is missed."""
        end = time.monotonic() + bound
        while time.monotonic() < end:
            args = [MOSQUITTO_PUB, "-h", "127.0.0.1", "-p", str(self.broker.port), "-t", marker_topic, "-m",
                    '{"seq":0}', "-q", "1"]
            if self.user:
                args += ["-u", self.user[0], "-P", self.user[1]]
            subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
            try:
                while True:
                    m = self.messages.get(timeout=1)
                    if m[0] == marker_topic:
                        return
                    self.held.append(m)
            except queue.Empty:
                continue
        raise AssertionError("the subscriber never saw its marker on " + marker_topic)

    def get(self, timeout):
        if self.held:
            return self.held.popleft()
        return self.messages.get(timeout=timeout)

    def next(self, bound=60):
        return self.get(bound)

    def until(self, what, predicate, bound=60):
        """Messages up to and including the first for which predicate holds."""
        seen = []
        end = time.monotonic() + bound
        while True:
            left = end - time.monotonic()
            if left <= 0:
                raise AssertionError("timed out waiting for %s; saw %d messages" % (what, len(seen)))
            try:
                m = self.get(left)
            except queue.Empty:
                continue
            seen.append(m)
            if predicate(*m):
                return seen

    def drain(self):
        out = list(self.held)
        self.held.clear()
        while True:
            try:
                out.append(self.messages.get_nowait())
            except queue.Empty:
                return out

    def close(self):
        stop_process(self.process)
        self.process.stdout.close()
        self.process.stderr.close()


def make_ca(folder, name, host="127.0.0.1"):
    """A CA and a server certificate it signed for host (by IP): paths of
    (ca, cert, key)."""
    ca_key, ca = folder.file(name + "-ca.key"), folder.file(name + "-ca.pem")
    key, csr, cert = folder.file(name + ".key"), folder.file(name + ".csr"), folder.file(name + ".pem")
    ext = folder.file(name + ".ext", "subjectAltName=IP:%s\nbasicConstraints=CA:FALSE\n" % host)

    def ssl(*args):
        subprocess.run([OPENSSL] + list(args), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=60)
    ssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=%s test CA" % name,
        "-keyout", ca_key, "-out", ca)
    ssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=%s" % host, "-keyout", key, "-out", csr)
    ssl("x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-days", "2",
        "-extfile", ext, "-out", cert)
    return ca, cert, key
