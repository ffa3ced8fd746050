"""Where the tests find what they drive: the package, the CLI, the emulator.

CTest passes ZELPROBE_LIBRARY, ZELPROBE_CLI and ZELPROBE_EMU; run by hand,
the repository's python/ folder and build/ folder are used. With
ZELPROBE_TEST_INSTALLED=1 (scripts/test-python) the package is the one
installed in the running interpreter, with the library inside it."""

import os
import shutil
import sys

REPOSITORY = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
INSTALLED = os.environ.get("ZELPROBE_TEST_INSTALLED") == "1"
if not INSTALLED:
    sys.path.insert(0, os.path.join(REPOSITORY, "python"))

BUILD = os.environ.get("ZELPROBE_BUILD_DIR", os.path.join(REPOSITORY, "build"))


def program(variable, relative):
    """The program named by the environment variable, else the build's."""
    path = os.environ.get(variable)
    if path:
        return path if os.path.exists(path) else None
    candidate = os.path.join(BUILD, relative)
    if os.path.exists(candidate):
        return candidate
    return shutil.which(os.path.basename(relative))


def cli():
    return program("ZELPROBE_CLI", os.path.join("tools", "zelprobe", "zelprobe"))


def emulator():
    return program("ZELPROBE_EMU", os.path.join("tools", "zelprobe-emu", "zelprobe-emu"))


def skip_reason_without(what, path):
    """The reason printed when a suite cannot run; None when it can."""
    if path:
        return None
    reason = "%s program not found (build it, or set %s)" % (
        what, {"zelprobe": "ZELPROBE_CLI", "zelprobe-emu": "ZELPROBE_EMU"}[what])
    sys.stderr.write("skipped: %s\n" % reason)
    return reason


def python_env(**extra):
    """The environment for a child `python -m zelprobe`: it imports the same
    package as these tests."""
    env = dict(os.environ)
    if not INSTALLED:
        package = os.path.join(REPOSITORY, "python")
        env["PYTHONPATH"] = os.pathsep.join(p for p in (package, env.get("PYTHONPATH")) if p)
    env.update(extra)
    return env
