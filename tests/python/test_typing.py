"""The package's type hints under mypy --strict: the package itself, on the
Linux and on the Windows paths, and a typed program that uses it as the
examples do."""

import importlib.util
import os
import subprocess
import sys

import pytest

import support
import zelprobe

PACKAGE = os.path.dirname(os.path.abspath(zelprobe.__file__))

# A host program in the pattern of examples/four_probes.py, fully typed.
TYPED_PROGRAM = '''
import threading
from typing import List

import zelprobe


def read_all(ports: List[str]) -> List[zelprobe.Reading]:
    zelprobe.set_port_lock_scope("port")
    assert zelprobe.port_lock_scope() == "port"
    readings: List[zelprobe.Reading] = []
    lock = threading.Lock()
    probes = [zelprobe.Probe("QV-71xx", port) for port in ports]

    def one(probe: zelprobe.Probe) -> None:
        reading = probe.read(conditions=True)
        with lock:
            readings.append(reading)

    threads = [threading.Thread(target=one, args=(p,)) for p in probes]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for p in probes:
        p.close()
    return readings


def main() -> int:
    try:
        with zelprobe.Probe() as probe:
            combined: float = probe.read().combined
            x, y, z = probe.query_range()[:3]
            print(combined, x + y + z, zelprobe.library_path(), zelprobe.describe(0))
    except zelprobe.BusyError as error:
        return error.code
    print(len(read_all(["COM2"])), [p.com_name for p in zelprobe.ports()], zelprobe.detect([]))
    return 0
'''

# A fault the hints must catch, so that a passing check means something.
WRONG_PROGRAM = '''
import zelprobe

zelprobe.set_port_lock_scope(2)
scope: int = zelprobe.port_lock_scope()
'''

CASES = [
    ("package on Linux", "linux", None, []),
    ("package on Windows", "win32", None, []),
    ("typed program", "linux", TYPED_PROGRAM, []),
    ("typed program on Windows", "win32", TYPED_PROGRAM, []),
    ("wrong lock scope types", "linux", WRONG_PROGRAM, ["host.py:4: error", "host.py:5: error"]),
]


@pytest.fixture(scope="module")
def mypy_cache(tmp_path_factory):
    if importlib.util.find_spec("mypy") is None:
        pytest.fail("mypy is missing (Debian: python3-mypy)")
    return str(tmp_path_factory.mktemp("mypy-cache"))


@pytest.mark.parametrize("what, platform, program, errors", CASES, ids=[c[0] for c in CASES])
def test_mypy_strict_accepts_the_package_and_typed_hosts(mypy_cache, tmp_path, what, platform, program, errors):
    env = dict(os.environ)
    if program is None:
        target = PACKAGE
    else:
        target = str(tmp_path / "host.py")
        with open(target, "w", encoding="utf-8") as f:
            f.write(program)
    if not support.INSTALLED:
        # The checkout's package, as the tests import it (an installed copy is found by mypy itself).
        env["MYPYPATH"] = os.path.dirname(PACKAGE)
    result = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--platform", platform,
                             "--cache-dir", mypy_cache, "--no-error-summary", target],
                            cwd=str(tmp_path), env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            universal_newlines=True, timeout=600)
    found = [line.split(": error")[0] + ": error" for line in result.stdout.splitlines() if ": error" in line]
    assert [os.path.basename(e) for e in found] == errors, result.stdout
    assert result.returncode == (1 if errors else 0), result.stdout
