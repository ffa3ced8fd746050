"""scripts/demo on a machine with only CMake and a compiler: without a build
it builds the library and the command line, tests off, and reads the
simulated probe five times."""

import os
import re
import subprocess

import pytest

import support

DEMO = os.path.join(support.REPOSITORY, "scripts", "demo")
LINE = re.compile(r"^X \S+  Y \S+  Z \S+  combined \S+ V/m$")


@pytest.mark.skipif(support.INSTALLED, reason="the demo does not use the installed package")
@pytest.mark.skipif(not os.access(DEMO, os.X_OK), reason="scripts/demo is not here")
def test_demo_builds_only_the_library_and_command_line_with_tests_off(tmp_path):
    build = tmp_path / "demo-build"
    env = dict(os.environ, ZELPROBE_BUILD_DIR=str(build), JOBS="4")
    result = subprocess.run([DEMO, "--interval", "0"], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, universal_newlines=True, timeout=900)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert len(lines) == 5 and all(LINE.match(line) for line in lines), result.stdout
    cache = (build / "CMakeCache.txt").read_text()
    assert "ZEL_BUILD_TESTS:BOOL=OFF" in cache
    assert "GTest" not in cache  # GoogleTest was never looked for
    assert not (build / "tests").exists()
    assert (build / "tools" / "zelprobe" / "zelprobe").exists()
