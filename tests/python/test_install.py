"""Building and installing the package as a user does: the wheel into an
environment of its own, and the errors of a build that lacks CMake or a
compiler. Runs on the clean copy of the sources scripts/test-python makes
(ZELPROBE_SOURCE)."""

import importlib.util
import os
import shutil
import subprocess
import sys
import sysconfig
import zipfile

import pytest

import support  # noqa: F401  (the package under test)
import zelprobe
from zelprobe import _library

SOURCE = os.environ.get("ZELPROBE_SOURCE")
pytestmark = pytest.mark.skipif(not SOURCE, reason="needs a clean copy of the sources in ZELPROBE_SOURCE "
                                                   "(scripts/test-python makes one)")
BIN = "Scripts" if sys.platform.startswith("win") else "bin"


def run(command, cwd=None, env=None, timeout=900):
    return subprocess.run([str(c) for c in command], cwd=None if cwd is None else str(cwd), env=env,
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          universal_newlines=True, timeout=timeout)


@pytest.fixture(scope="module")
def wheel(tmp_path_factory):
    if importlib.util.find_spec("build") is None:
        pytest.fail("the build module is missing (Debian: python3-build)")
    out = os.environ.get("ZELPROBE_WHEEL_DIR") or str(tmp_path_factory.mktemp("dist"))
    built = run([sys.executable, "-m", "build", "--wheel", "--no-isolation", "--outdir", out, SOURCE])
    assert built.returncode == 0, built.stdout
    names = [n for n in os.listdir(out) if n.endswith(".whl")]
    assert len(names) == 1, names
    return os.path.join(out, names[0])


def test_wheel_is_platform_tagged_and_holds_the_package_with_its_library(wheel):
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    assert os.path.basename(wheel) == "zelprobe-%s-py3-none-%s.whl" % (zelprobe.__version__, platform)
    info = "zelprobe-%s.dist-info/" % zelprobe.__version__
    with zipfile.ZipFile(wheel) as archive:
        assert archive.testzip() is None
        names = set(archive.namelist())
        metadata = archive.read(info + "METADATA").decode()
        record = archive.read(info + "RECORD").decode().splitlines()
        version_file = archive.read("zelprobe/_version.py").decode()
    modules = {"__init__", "__main__", "_errors", "_library", "_plot", "_ports", "_records", "_version", "exposure"}
    expected = {"zelprobe/%s.py" % m for m in modules} | {"zelprobe/py.typed", "zelprobe/libZELProbe.so"}
    expected |= {info + n for n in ("METADATA", "WHEEL", "RECORD", "LICENSE", "THIRD-PARTY-NOTICES", "CHANGELOG.md")}
    assert names == expected
    assert "Version: %s\n" % zelprobe.__version__ in metadata
    for line in ("License: MIT", "License-File: LICENSE", "License-File: THIRD-PARTY-NOTICES",
                 "Classifier: License :: OSI Approved :: MIT License"):
        assert line + "\n" in metadata
    assert 'Requires-Dist: matplotlib; extra == "plot"' in metadata
    assert version_file == '__version__ = "%s"\n' % zelprobe.__version__
    assert sorted(line.split(",")[0] for line in record) == sorted(names)


def test_wheel_ships_the_library_stripped_with_its_exports(wheel, tmp_path):
    readelf = shutil.which("readelf")
    assert readelf, "readelf is missing (Debian: binutils, which comes with g++)"
    with zipfile.ZipFile(wheel) as archive:
        library = archive.extract("zelprobe/libZELProbe.so", str(tmp_path))
    sections = run([readelf, "--section-headers", "--wide", library]).stdout
    assert ".dynsym" in sections and ".symtab" not in sections, sections
    exports = run([readelf, "--dyn-syms", "--wide", library]).stdout
    assert all(" %s\n" % name in exports for name in _library.EXPORTS), exports


def test_wheel_installs_into_a_plain_environment_and_reads_the_simulated_probe(wheel, tmp_path):
    env_dir = tmp_path / "wheel-env"
    made = run([sys.executable, "-m", "venv", env_dir])
    assert made.returncode == 0, made.stdout
    python = env_dir / BIN / "python"
    installed = run([python, "-m", "pip", "install", "--no-index", "--disable-pip-version-check", wheel])
    assert installed.returncode == 0, installed.stdout

    clean = {k: v for k, v in os.environ.items() if not k.startswith(("ZELPROBE_", "PYTHON"))}
    script = ("import zelprobe; print(zelprobe.Probe().read()); print(zelprobe.library_path()); "
              "print(zelprobe.__version__)")
    result = run([python, "-c", script], cwd=tmp_path, env=clean)
    assert result.returncode == 0, result.stdout
    with zelprobe.Probe(name="first") as probe:
        first = str(probe.read())
    reading, library, version = result.stdout.splitlines()
    assert reading == first
    assert library.startswith(str(env_dir)) and os.path.basename(library) == "libZELProbe.so"
    assert version == zelprobe.__version__

    # That environment has no matplotlib: plot says how to get it.
    log = tmp_path / "log.csv"
    assert run([python, "-m", "zelprobe", "read", "--count", "2", "--csv", log], cwd=tmp_path,
               env=clean).returncode == 0
    plotted = run([python, "-m", "zelprobe", "plot", log, "-o", tmp_path / "f.png"], cwd=tmp_path, env=clean)
    assert plotted.returncode == 1
    assert "zelprobe[plot]" in plotted.stdout and "Traceback" not in plotted.stdout


@pytest.fixture
def bare_source(tmp_path):
    """A copy of the sources without a build folder, so CMake starts afresh."""
    copy = tmp_path / "src"
    shutil.copytree(SOURCE, str(copy), ignore=shutil.ignore_patterns("build-python", "dist", "*.egg-info"))
    return copy


MISSING_TOOLS = [
    ("cmake", {"PATH": "{empty}"}, "CMake was not found on PATH"),
    ("compiler", {"CC": "/nonexistent/cc", "CXX": "/nonexistent/c++"}, "C++17 compiler are needed"),
    # Any other refusal is quoted from CMake, not blamed on the compilers.
    ("generator", {"ZELPROBE_CMAKE_ARGS": "-GNoSuchGenerator"}, "Could not create named generator NoSuchGenerator"),
]


@pytest.mark.parametrize("missing, change, message", MISSING_TOOLS, ids=[m[0] for m in MISSING_TOOLS])
def test_a_source_build_without_its_tools_names_what_is_missing(bare_source, tmp_path, missing, change, message):
    empty = tmp_path / "empty"
    empty.mkdir()
    env = dict(os.environ)
    env.update({k: v.replace("{empty}", str(empty)) for k, v in change.items()})
    result = run([sys.executable, "-m", "pip", "wheel", "--no-build-isolation", "--no-index", "--no-deps",
                  "--disable-pip-version-check", "-w", tmp_path / "out", bare_source], env=env)
    assert result.returncode != 0
    said = [line for line in result.stdout.splitlines() if "zelprobe build: " in line]
    assert said and message in said[-1], result.stdout
    assert ("compiler" in said[-1]) == (missing != "generator"), said[-1]
    assert not (tmp_path / "out").exists() or not os.listdir(str(tmp_path / "out"))


def read_only(source, command, env=None):
    """command run with source mounted read-only over itself, in a mount
    namespace of its own (nothing changes outside it)."""
    script = 'mount --bind -o ro "$0" "$0" && exec "$@"'
    return run(["unshare", "--mount", "sh", "-c", script, source] + [str(c) for c in command], env=env)


needs_mounts = pytest.mark.skipif(not shutil.which("unshare") or os.geteuid() != 0,
                                  reason="a read-only checkout is made with a bind mount, as root (CI is)")


@needs_mounts
def test_a_read_only_checkout_builds_its_wheel_in_a_temporary_folder(bare_source, tmp_path):
    scratch = tmp_path / "tmp"
    scratch.mkdir()
    env = dict(os.environ, TMPDIR=str(scratch))
    # -v: pip shows the build's own lines even when it succeeds.
    result = read_only(bare_source, [sys.executable, "-m", "pip", "wheel", "-v", "--no-build-isolation",
                                     "--no-index", "--no-deps", "--disable-pip-version-check", "-w",
                                     tmp_path / "out", bare_source], env=env)
    assert result.returncode == 0, result.stdout
    assert "build-python cannot be written (Read-only file system); building in %s" % scratch in result.stdout
    assert [n.endswith(".whl") for n in os.listdir(str(tmp_path / "out"))] == [True]
    assert not (bare_source / "build-python").exists()
    assert not [n for n in os.listdir(str(scratch)) if n.startswith("zelprobe-build-")]
