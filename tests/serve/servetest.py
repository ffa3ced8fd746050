"""What the monitor's tests share: starting `zelprobe serve` on a free
loopback port, plain HTTP requests and reading its event stream.

ZELPROBE_CLI names the program; ZELPROBE_CLI_RUNNER, when set, is the
command that runs it (wine for the Windows build)."""

import http.client
import json
import os
import queue
import re
import shlex
import signal
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import children  # noqa: E402

CLI = os.environ.get("ZELPROBE_CLI")
RUNNER = shlex.split(os.environ.get("ZELPROBE_CLI_RUNNER", ""))
# Wine starts slowly on a busy machine; a native program answers at once.
START_BOUND = 120 if RUNNER else 30
SERVING = re.compile(r"serving (\d+) probes? on (https?)://127\.0\.0\.1:(\d+)/")


# Under CTest (which sets it) a missing program or tool is a failure, not
# a reason to skip: a suite that skipped there would pass unseen.
STRICT = os.environ.get("ZELPROBE_SERVE_STRICT") == "1"


def skipping(reason):
    """The reason to skip a suite, or None; raises under CTest."""
    if reason and STRICT:
        raise RuntimeError("cannot run: " + reason)
    if reason:
        sys.stderr.write("skipped: %s\n" % reason)
    return reason


def missing():
    """What the suites lack to run, or None."""
    if not CLI or not os.path.exists(CLI):
        return "zelprobe not found (set ZELPROBE_CLI)"
    return None


def skip_reason():
    return skipping(missing())


def run(*args, env=None, timeout=START_BOUND):
    """Runs the command line to its end: (exit code, stdout, stderr)."""
    full = dict(os.environ)
    full.update(env or {})
    r = subprocess.run(RUNNER + [CLI] + list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       stdin=subprocess.DEVNULL, universal_newlines=True, env=full, timeout=timeout)
    return r.returncode, r.stdout, r.stderr


def program_path(path):
    """A file's path as the program under test names it (a Windows program
    under Wine reaches the Unix root as Z:)."""
    return "Z:" + str(path).replace("/", "\\") if RUNNER else str(path)


def wait_for(what, condition, bound=60.0, step=0.05):
    """Polls condition() until it answers something true; fails after bound."""
    end = time.monotonic() + bound
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(step)


def stop_process(process, sig=signal.SIGTERM, bound=60):
    """Sends sig unless the process has ended, waits for it (killing it after
    bound seconds); its exit code."""
    if process.poll() is None:
        process.send_signal(sig)
    try:
        return process.wait(timeout=bound)
    except subprocess.TimeoutExpired:
        process.kill()
        return process.wait(timeout=bound)


class Server:
    """`zelprobe serve` on 127.0.0.1 with a port the system picks."""

    def __init__(self, *args, env=None):
        full = dict(os.environ)
        full.update(env or {})
        self.process = children.popen(
            RUNNER + [CLI, "serve", "--listen", "127.0.0.1:0"] + list(args), stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, universal_newlines=True, env=full)
        lines = queue.Queue()
        threading.Thread(target=lambda: lines.put(self.process.stdout.readline()), daemon=True).start()
        try:
            first = lines.get(timeout=START_BOUND)
        except queue.Empty:
            first = ""
        match = SERVING.search(first)
        if not match:
            self.stop()
            raise RuntimeError("serve did not start: %r %s" % (first, self.stderr))
        self.first = first
        self.port = int(match.group(3))
        self.url = "%s://127.0.0.1:%d" % (match.group(2), self.port)

    def stop(self, signal_name="SIGTERM"):
        """Ends the server; its exit code."""
        code = stop_process(self.process, signal.SIGINT if signal_name == "SIGINT" else signal.SIGTERM)
        self.stdout = getattr(self, "first", "") + self.process.stdout.read()
        self.stderr = self.process.stderr.read()
        self.process.stdout.close()
        self.process.stderr.close()
        return code

    def request(self, method, path, body=None, headers=None, timeout=60):
        """(status, headers as a lower-case dict, body bytes)."""
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            c.request(method, path, body=body, headers=headers or {})
            r = c.getresponse()
            return r.status, {k.lower(): v for k, v in r.getheaders()}, r.read()
        finally:
            c.close()

    def raw(self, request, timeout=60):
        """Sends request bytes as they are (no Host added); (status, headers, body) of
        the answer, read to the end of the connection or the body's length."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=timeout) as s:
            s.sendall(request)
            r = http.client.HTTPResponse(s)
            r.begin()
            return r.status, {k.lower(): v for k, v in r.getheaders()}, r.read()

    def json(self, method, path, body=None, headers=None):
        """(status, decoded JSON body)."""
        h = dict(headers or {})
        if body is not None and not isinstance(body, (bytes, str)):
            body = json.dumps(body)
        if body is not None:
            h.setdefault("Content-Type", "application/json")
        status, _, data = self.request(method, path, body, h)
        return status, json.loads(data.decode("utf-8"))

    def wait_for(self, what, condition, bound=60.0, step=0.05):
        return wait_for(what, condition, bound, step)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


class EventStream:
    """One client of /api/stream, read event by event."""

    def __init__(self, server, path="/api/stream", headers=None, timeout=60):
        self.connection = http.client.HTTPConnection("127.0.0.1", server.port, timeout=timeout)
        self.connection.request("GET", path, headers=headers or {})
        self.response = self.connection.getresponse()

    def next(self):
        """(event name, decoded data) of the next event."""
        name, data = None, []
        while True:
            line = self.response.fp.readline()
            if not line:
                raise EOFError("the stream ended")
            line = line.decode("utf-8").rstrip("\r\n")
            if line == "":
                if data:
                    return name, json.loads("\n".join(data))
                name = None
                continue
            field, _, value = line.partition(":")
            value = value[1:] if value.startswith(" ") else value
            if field == "event":
                name = value
            elif field == "data":
                data.append(value)

    def close(self):
        self.connection.close()
