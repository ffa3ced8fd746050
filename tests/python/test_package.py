"""The package's Python side: the installed copy, the Reading record, the
exception classes, stream, ports, detection, finding the library and the
README's examples, all on the simulated probe unless an emulator is named."""

import dataclasses
import datetime
import itertools
import os
import re
import shutil
import subprocess
import sys

import pytest

import support
import zelprobe
from zelprobe import _library

PACKAGE = os.path.dirname(os.path.abspath(zelprobe.__file__))


def cmake_version():
    with open(os.path.join(support.REPOSITORY, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"project\s*\(\s*ZELProbe\s+VERSION\s+([0-9.]+)", f.read()).group(1)


# ---- the copy under test -----------------------------------------------------

@pytest.mark.skipif(not support.INSTALLED, reason="only for an installed copy (scripts/test-python)")
def test_installed_copy_is_outside_the_source_and_loads_its_own_library():
    assert not PACKAGE.startswith(support.REPOSITORY + os.sep)
    assert "ZELPROBE_LIBRARY" not in os.environ
    assert os.path.dirname(zelprobe.library_path()) == PACKAGE
    assert os.path.isfile(os.path.join(PACKAGE, "py.typed"))


def test_package_version_is_the_project_version_and_the_library_keeps_its_text():
    assert zelprobe.__version__ == cmake_version()
    assert zelprobe.version() == "1.3.3"


# ---- Reading -------------------------------------------------------------------

def test_reading_is_immutable_unpacks_as_five_values_and_compares_without_time():
    first = zelprobe.Reading(1.0, 2.0, 3.0, 4.0, "V/m", datetime.datetime(2026, 1, 1), 0)
    later = dataclasses.replace(first, time=datetime.datetime(2026, 1, 2))
    x, y, z, combined, units = first
    assert (x, y, z, combined, units) == (1.0, 2.0, 3.0, 4.0, "V/m")
    assert (len(first), first[3], first[-1]) == (5, 4.0, "V/m")
    assert first == later
    assert first != dataclasses.replace(first, status=26)
    assert str(first) == "X 1.000  Y 2.000  Z 3.000  combined 4.000 V/m"
    with pytest.raises(dataclasses.FrozenInstanceError):
        first.x = 5.0  # type: ignore[misc]


def test_read_gives_a_reading_with_units_time_and_status():
    before = datetime.datetime.now(datetime.timezone.utc)
    with zelprobe.Probe() as probe:
        reading = probe.read()
        units = probe.units
    after = datetime.datetime.now(datetime.timezone.utc)
    assert isinstance(reading, zelprobe.Reading)
    assert (reading.units, reading.status) == (units, 0)
    assert before <= reading.time <= after
    assert reading.combined == pytest.approx((reading.x ** 2 + reading.y ** 2 + reading.z ** 2) ** 0.5, rel=1e-5)


# ---- Probe life ------------------------------------------------------------------

def test_with_block_removes_the_probe_and_frees_its_name():
    with zelprobe.Probe(name="life") as probe:
        assert zelprobe._get().ZEL_FindProbeHandleGivenName(b"life") == probe.handle.value
    assert zelprobe._get().ZEL_FindProbeHandleGivenName(b"life") is None
    with pytest.raises(ValueError):
        probe.read()
    probe.close()  # a second close is harmless


def test_with_block_removes_the_probe_when_its_body_raises():
    with pytest.raises(RuntimeError):
        with zelprobe.Probe(name="raising"):
            raise RuntimeError("body")
    assert zelprobe._get().ZEL_FindProbeHandleGivenName(b"raising") is None


# ---- stream ----------------------------------------------------------------------

def test_stream_yields_the_same_readings_as_reads_in_order():
    with zelprobe.Probe(name="reads") as probe:
        expected = [probe.read() for _ in range(4)]
    with zelprobe.Probe(name="stream") as probe:
        streamed = list(probe.stream(0.0, count=4))
    assert streamed == expected
    times = [r.time for r in streamed]
    assert times == sorted(times)


def test_stream_without_count_goes_on_until_the_loop_stops():
    with zelprobe.Probe() as probe:
        taken = list(itertools.islice(probe.stream(0.0), 25))
        assert len(taken) == 25
        assert list(probe.stream(0.0, count=0)) == []


@pytest.mark.parametrize("interval, count", [(-0.1, 1), (0.0, -1)])
def test_stream_refuses_negative_interval_or_count(interval, count):
    with zelprobe.Probe() as probe:
        with pytest.raises(ValueError):
            next(probe.stream(interval, count))


# ---- exceptions -------------------------------------------------------------------

CONDITIONS = [
    (7, zelprobe.BusyError),
    (6, zelprobe.ProbeTimeoutError), (9, zelprobe.ProbeTimeoutError),
    (3, zelprobe.NotConnectedError), (4, zelprobe.NotConnectedError), (13, zelprobe.NotConnectedError),
    (17, zelprobe.NotConnectedError),
    (10, zelprobe.OutOfRangeError), (26, zelprobe.OutOfRangeError), (27, zelprobe.OutOfRangeError),
    (29, zelprobe.BatteryError), (30, zelprobe.BatteryError),
    (31, zelprobe.CorrectionError), (32, zelprobe.CorrectionError), (33, zelprobe.CorrectionError),
    (21, zelprobe.NotAvailableError), (28, zelprobe.NotAvailableError),
    (1, zelprobe.ZelProbeError), (5, zelprobe.ZelProbeError), (12, zelprobe.ZelProbeError),
]


@pytest.mark.parametrize("code, cls", CONDITIONS)
def test_each_status_raises_the_class_of_its_condition_with_the_library_text(code, cls):
    error = zelprobe.ZelProbeError(code)
    assert type(error) is cls
    assert isinstance(error, zelprobe.ZelProbeError)
    assert (error.code, error.text, str(error)) == (code, zelprobe.describe(code), zelprobe.describe(code))
    assert error.text.startswith("Error# %d " % code)


def test_probe_operations_raise_the_subclass():
    with pytest.raises(zelprobe.NotConnectedError) as caught:
        zelprobe.Probe("Virtual", "COM250")
    assert caught.value.code == 3
    with zelprobe.Probe() as probe:
        with pytest.raises(zelprobe.CorrectionError) as caught:
            probe.correction_frequency(1e9)
        assert caught.value.code == 33
        with pytest.raises(zelprobe.NotAvailableError):
            probe.zero()


def test_library_error_is_an_os_error():
    assert issubclass(zelprobe.LibraryError, OSError)


# ---- ports and detection ----------------------------------------------------------

@pytest.mark.skipif(sys.platform.startswith("win"), reason="pseudo-terminals are POSIX")
def test_ports_list_an_overridden_com_name_with_its_variable(monkeypatch):
    leader, follower = os.openpty()
    try:
        device = os.ttyname(follower)
        for variable in [v for v in os.environ if v.startswith("ZELPROBE_COM")]:
            monkeypatch.delenv(variable)
        monkeypatch.setenv("ZELPROBE_COM12", device)
        monkeypatch.setenv("ZELPROBE_COM0", device)  # there is no COM0: ignored
        listed = zelprobe.ports()
        mine = [p for p in listed if p.com_name == "COM12"]
        assert mine == [zelprobe.Port(os.path.realpath(device), "COM12", (), "ZELPROBE_COM12")]
        named = [int(p.com_name[3:]) for p in listed if p.com_name]
        assert named == sorted(named) and len(set(named)) == len(named)
        assert all(p.com_name != "COM0" for p in listed)
    finally:
        os.close(leader)
        os.close(follower)


def test_detect_asks_nothing_without_connections_and_skips_ports_that_do_not_open():
    assert zelprobe.detect([]) == []
    assert zelprobe.detect(["COM250", "ASRL251::INSTR"]) == []


@pytest.mark.skipif(support.emulator() is None, reason="emulator program not built")
def test_detect_finds_the_emulated_probe_and_removes_what_it_made(monkeypatch):
    from test_emulator import Emulator

    with Emulator("--model", "7124HSE") as line:
        monkeypatch.setenv("ZELPROBE_COM5", line.path)
        found = zelprobe.detect(["COM5", "COM250"])
        assert zelprobe._get().ZEL_FindProbeHandleGivenName(b"detect") is None
        assert [(d.connection, d.model, d.status) for d in found] == [("COM5", "QV-7124 HSE", 0)]
        with zelprobe.Probe(found[0].label, "COM5") as probe:
            assert (probe.model, probe.serial_number) == (found[0].model, found[0].serial_number)


# ---- finding and loading the library -------------------------------------------------

WINDOWS_LAYOUTS = [
    # present files, interpreter bits, expected pick (None: nothing; "error": LibraryError)
    (["x86/ZELProbe.dll", "x64/ZELProbe.dll"], 32, "x86/ZELProbe.dll"),
    (["x86/ZELProbe.dll", "x64/ZELProbe.dll"], 64, "x64/ZELProbe.dll"),
    (["x64/ZELProbe.dll", "ZELProbe.dll"], 32, "ZELProbe.dll"),
    (["ZELProbe.dll"], 64, "ZELProbe.dll"),
    (["x64/ZELProbe.dll"], 32, "error"),
    (["x86/ZELProbe.dll"], 64, "error"),
    ([], 64, None),
]


@pytest.mark.parametrize("files, bits, expected", WINDOWS_LAYOUTS)
def test_windows_package_layout_gives_the_dll_of_the_interpreters_machine(tmp_path, files, bits, expected):
    for name in files:
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        (tmp_path / name).write_bytes(b"MZ")
    if expected == "error":
        with pytest.raises(zelprobe.LibraryError, match="%d-bit" % bits):
            _library.library_in_folder(str(tmp_path), windows=True, pointer_bits=bits)
    else:
        found = _library.library_in_folder(str(tmp_path), windows=True, pointer_bits=bits)
        assert found == (None if expected is None else os.path.join(str(tmp_path), *expected.split("/")))


@pytest.mark.parametrize("windows, bits, loader", [(True, 32, "WinDLL"), (True, 64, "CDLL"),
                                                   (False, 64, "CDLL"), (False, 32, "CDLL")])
def test_only_the_32_bit_windows_dll_is_loaded_as_stdcall(windows, bits, loader):
    assert _library.loader_name(windows, bits) == loader


def test_environment_variable_naming_a_folder_uses_the_library_in_it(tmp_path, monkeypatch):
    monkeypatch.setenv("ZELPROBE_LIBRARY", str(tmp_path))
    (tmp_path / "libZELProbe.so").write_bytes(b"")
    assert next(_library.candidate_paths(windows=False)) == str(tmp_path / "libZELProbe.so")
    (tmp_path / "x64").mkdir()
    (tmp_path / "x64" / "ZELProbe.dll").write_bytes(b"")
    assert next(_library.candidate_paths(windows=True, pointer_bits=64)) == str(tmp_path / "x64" / "ZELProbe.dll")


def test_on_windows_the_folder_above_the_package_comes_right_after_it(monkeypatch):
    # The package copied into the unpacked release archive sits beside x86/ and x64/.
    monkeypatch.delenv("ZELPROBE_LIBRARY", raising=False)
    here = os.path.dirname(os.path.abspath(_library.__file__))
    paths = list(_library.candidate_paths(windows=True, pointer_bits=64))
    assert paths[:2] == [os.path.join(here, "ZELProbe.dll"), os.path.join(os.path.dirname(here), "ZELProbe.dll")]
    assert os.path.dirname(here) not in [os.path.dirname(p) for p in _library.candidate_paths(windows=False)]


def _other_machine_copy(folder):
    """The real library with its ELF class byte flipped: a file for the other word size."""
    data = bytearray(open(zelprobe.library_path(), "rb").read())
    assert data[:4] == b"\x7fELF"
    data[4] = 1 if data[4] == 2 else 2
    path = os.path.join(folder, "libZELProbe.so")
    with open(path, "wb") as f:
        f.write(bytes(data))
    return path


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="ELF files")
@pytest.mark.parametrize("kind, reason", [("other machine", "another machine"),
                                          ("not a library", "invalid ELF header"),
                                          ("missing", "does not exist")])
def test_a_library_that_cannot_load_names_the_path_and_why(tmp_path, monkeypatch, kind, reason):
    zelprobe.library_path()  # the real one, loaded before the environment changes
    if kind == "other machine":
        path = _other_machine_copy(str(tmp_path))
    else:
        path = str(tmp_path / "libZELProbe.so")
        if kind == "not a library":
            (tmp_path / "libZELProbe.so").write_text("not a library\n" * 100)
    monkeypatch.setenv("ZELPROBE_LIBRARY", path)
    with pytest.raises(zelprobe.LibraryError) as caught:
        _library.load()
    message = str(caught.value)
    assert path in message and reason in message
    assert "\n" not in message


# ---- the README's examples -------------------------------------------------------------

README = os.path.join(support.REPOSITORY, "python", "README.md")


def readme_examples():
    """The README's ```python blocks (```py blocks need a probe on a port and are not run)."""
    with open(README, encoding="utf-8") as f:
        return re.findall(r"^```python\n(.*?)^```", f.read(), re.S | re.M)


def test_readme_has_examples_for_each_part_of_the_api():
    text = "".join(readme_examples())
    for used in ("Probe()", ".read()", ".stream(", "ports()", "detect(", "except zelprobe.", "with "):
        assert used in text


@pytest.mark.parametrize("index", range(len(readme_examples())))
def test_readme_example_runs_and_prints_what_its_comments_show(tmp_path, index):
    code = readme_examples()[index]
    result = subprocess.run([sys.executable, "-c", code], cwd=str(tmp_path), env=support.python_env(),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True, timeout=120)
    assert result.returncode == 0, result.stderr
    for shown in re.findall(r"^\s*print\(.*\)\s+# (X .*)$", code, re.M):
        assert shown in result.stdout


def test_readme_install_block_installs_without_an_index_from_a_plain_venv():
    with open(README, encoding="utf-8") as f:
        block = re.search(r"<!-- install -->\n```sh\n(.*?)```", f.read(), re.S).group(1)
    lines = block.strip().splitlines()
    assert lines[0].startswith("python3 -m venv ") and "--system-site-packages" not in lines[0]
    assert "pip install --no-build-isolation --no-index ." in lines[1]
    assert "zelprobe.Probe().read()" in lines[2]


# ---- python -m zelprobe read ----------------------------------------------------------

def test_python_command_line_logs_the_same_csv_columns_as_the_program(tmp_path):
    log = tmp_path / "log.csv"
    result = subprocess.run([sys.executable, "-m", "zelprobe", "read", "--count", "3", "--csv", str(log)],
                            cwd=str(tmp_path), env=support.python_env(), stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, universal_newlines=True, timeout=120)
    assert result.returncode == 0, result.stderr
    rows = [line.split(",") for line in log.read_text().splitlines()]
    assert rows[0] == ["time", "elapsed_s", "x", "y", "z", "combined", "units", "status"]
    with zelprobe.Probe(name="same") as probe:
        expected = [probe.read() for _ in range(3)]
    assert [[float(v) for v in row[2:6]] for row in rows[1:]] == \
        [pytest.approx([r.x, r.y, r.z, r.combined], rel=1e-6) for r in expected]
    assert [row[6:] for row in rows[1:]] == [["V/m", "0"]] * 3
    assert result.stdout.splitlines()[1:] == [str(r) for r in expected]


# The zelprobe program's exit codes: 1 a wrong command line, 2 a library status, 3 a file.
EXIT_CASES = [
    ("negative count", ["read", "--count", "-1"], 1, "--count"),
    ("negative interval", ["read", "--interval", "-2"], 1, "--interval"),
    ("plot without output", ["plot", "x.csv"], 1, "-o FILE"),
    ("unknown option", ["read", "--colour", "red"], 1, "unrecognized arguments: --colour red"),
    ("count not a number", ["read", "--count", "many"], 1, "invalid int value: 'many'"),
    ("unknown command", ["draw"], 1, "invalid choice: 'draw'"),
    ("plot without a log", ["plot"], 1, "the following arguments are required: log"),
    ("refused creation", ["read", "--connection", "COM250"], 2, None),
    ("unknown model", ["read", "--model", "QV-0000"], 2, None),
    ("unwritable csv", ["read", "--csv", "{tmp}/no/such/folder/log.csv"], 3, "cannot be created"),
    ("unreadable log", ["plot", "{tmp}/absent.csv", "-o", "{tmp}/f.png"], 3, "absent.csv: cannot be read"),
]


@pytest.mark.parametrize("what, args, code, said", EXIT_CASES, ids=[c[0] for c in EXIT_CASES])
def test_python_command_line_exits_with_the_programs_codes_without_a_traceback(tmp_path, what, args, code, said):
    args = [a.replace("{tmp}", str(tmp_path)) for a in args]
    result = subprocess.run([sys.executable, "-m", "zelprobe"] + args, cwd=str(tmp_path), env=support.python_env(),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True, timeout=60)
    assert result.returncode == code, result.stderr
    assert "Traceback" not in result.stderr and result.stderr.strip()
    if said:
        assert said in result.stderr


def test_python_command_line_reports_a_refused_creation_with_the_library_text(tmp_path):
    result = subprocess.run([sys.executable, "-m", "zelprobe", "read", "--connection", "COM250"],
                            cwd=str(tmp_path), env=support.python_env(), stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, universal_newlines=True, timeout=60)
    assert result.returncode == 2
    assert result.stderr.strip() == "zelprobe: " + zelprobe.describe(3).strip()
