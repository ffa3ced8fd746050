"""Programs a Python test starts, tied to the test's process.

A test that fails half way (an exception in setUpClass, an assertion before
its cleanup) must not leave a server or logger running: such a process keeps
re-creating its lost probe on a pseudo-terminal path that the system soon
hands to another suite's emulator, takes that terminal's lock and turns the
other suite's probe into "Unable to open communication port". So every child
is killed when the test process ends, however it ends: at interpreter exit,
and by the kernel if the test process dies first (Linux's parent-death
signal)."""

import atexit
import ctypes
import ctypes.util
import signal
import subprocess
import sys
import threading
import weakref

_PR_SET_PDEATHSIG = 1
_running = weakref.WeakSet()


def _libc():
    try:
        return ctypes.CDLL(ctypes.util.find_library("c") or "libc.so.6", use_errno=True)
    except OSError:
        return None


_LIBC = _libc() if sys.platform.startswith("linux") else None


def _tie(then):
    # The kernel sends the signal when the creating thread ends: tie only
    # what the main thread starts.
    tie = _LIBC is not None and threading.current_thread() is threading.main_thread()

    def run():
        if tie:
            _LIBC.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)
        if then is not None:
            then()
    return run


def popen(args, **kwargs):
    """subprocess.Popen whose process ends with the test's."""
    kwargs["preexec_fn"] = _tie(kwargs.get("preexec_fn"))
    process = subprocess.Popen(args, **kwargs)
    _running.add(process)
    return process


@atexit.register
def end_all():
    """Kills every child still running."""
    for process in list(_running):
        if process.poll() is None:
            process.kill()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass
