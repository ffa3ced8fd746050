"""python -m zelprobe plot: logs it cannot read, the figure it draws from the
logged values, and what it says without matplotlib or a display."""

import importlib.util
import math
import os
import subprocess
import sys

import pytest

import support
from zelprobe import _plot

HEADER = "time,elapsed_s,x,y,z,combined,units,status\n"
ROWS = [
    ("2026-03-01T10:00:00.000Z", 1.5, 2.0, 2.5, 3.5355339),
    ("2026-03-01T10:00:00.500Z", 1.0, 4.0, 0.5, 4.1533119),
    ("2026-03-01T10:00:02.000Z", 3.0, 0.0, 4.0, 5.0),
]


def write_log(path, rows=ROWS, units="V/m", header=HEADER, extra=None):
    with open(str(path), "w", encoding="utf-8") as f:
        f.write(header)
        for n, (t, x, y, z, c) in enumerate(rows):
            line = "%s,%.3f,%g,%g,%g,%g,%s,0" % (t, n * 0.5, x, y, z, c, units)
            f.write(line + ("," + extra[n] if extra else "") + "\n")
    return str(path)


def run_plot(*args, env=None, cwd=None):
    return subprocess.run([sys.executable, "-m", "zelprobe", "plot"] + [str(a) for a in args], cwd=cwd,
                          env=env or support.python_env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          universal_newlines=True, timeout=120)


BAD_LOGS = [
    ("empty file", "", "row 1"),
    ("missing column", "time,x,y,z,units\n2026-03-01T10:00:00Z,1,2,3,V/m\n", "row 1, column 'combined'"),
    ("not a number", HEADER + "2026-03-01T10:00:00.000Z,0,1,2,zwei,3,V/m,0\n", "row 2, column 'z'"),
    ("infinite value", HEADER + "2026-03-01T10:00:00.000Z,0,1,2,3,inf,V/m,0\n", "row 2, column 'combined'"),
    ("short row", HEADER + "2026-03-01T10:00:00.000Z,0,1,2,3,4,V/m,0\n2026-03-01T10:00:01Z,1,1,2\n",
     "row 3, column 'z'"),
    ("bad time", HEADER + "yesterday,0,1,2,3,4,V/m,0\n", "row 2, column 'time'"),
    ("header only", HEADER, "row 2"),
]


@pytest.mark.parametrize("what, content, where", BAD_LOGS, ids=[b[0] for b in BAD_LOGS])
def test_a_log_it_cannot_read_gets_one_line_naming_row_and_column_and_exit_3(tmp_path, what, content, where):
    log = tmp_path / "log.csv"
    log.write_text(content)
    result = run_plot(log, "-o", tmp_path / "out.png")
    assert result.returncode == 3
    assert result.stderr.count("\n") == 1 and "Traceback" not in result.stderr
    assert where in result.stderr and str(log) in result.stderr
    assert not (tmp_path / "out.png").exists()


def test_a_missing_log_is_exit_3_naming_it(tmp_path):
    result = run_plot(tmp_path / "absent.csv", "-o", tmp_path / "out.png")
    assert result.returncode == 3 and "absent.csv: cannot be read" in result.stderr


needs_matplotlib = pytest.mark.skipif(importlib.util.find_spec("matplotlib") is None,
                                      reason="matplotlib is not installed (python3-matplotlib)")


def panel_lines(figure):
    """{panel's y label: {line label: y values}} of a drawn figure."""
    return {axes.get_ylabel(): {line.get_label(): list(line.get_ydata()) for line in axes.get_lines()}
            for axes in figure.axes}


@needs_matplotlib
def test_figure_has_a_line_per_axis_with_the_logged_values_and_units(tmp_path):
    log = _plot.load_log(write_log(tmp_path / "one.csv", units="A/m"))
    drawn = panel_lines(_plot.figure(log))
    expected = {"X (A/m)": 1, "Y (A/m)": 2, "Z (A/m)": 3, "combined (A/m)": 4}
    assert sorted(drawn) == sorted(expected)
    for label, column in expected.items():
        assert list(drawn[label].values()) == [pytest.approx([r[column] for r in ROWS], rel=1e-5)]
    assert log.seconds("") == [0.0, 0.5, 2.0]


@needs_matplotlib
def test_several_probes_get_a_line_each_by_file_or_by_probe_column(tmp_path):
    first = write_log(tmp_path / "north.csv")
    second = write_log(tmp_path / "south.csv", rows=[(t, x * 2, y * 2, z * 2, c * 2) for t, x, y, z, c in ROWS])
    drawn = panel_lines(_plot.figure(_plot.load_log(first, second)))
    assert drawn["X (V/m)"] == {"north": pytest.approx([1.5, 1.0, 3.0]), "south": pytest.approx([3.0, 2.0, 6.0])}

    mixed = write_log(tmp_path / "mixed.csv", header=HEADER.strip() + ",probe\n", extra=["a", "b", "a"])
    drawn = panel_lines(_plot.figure(_plot.load_log(mixed)))
    assert drawn["Z (V/m)"] == {"a": pytest.approx([2.5, 4.0]), "b": pytest.approx([0.5])}


def colour_pixels(png, colour, tolerance=0.02):
    from matplotlib import image

    pixels = image.imread(str(png))[:, :, :3]
    return int((abs(pixels - colour) < tolerance).all(axis=2).sum())


@needs_matplotlib
def test_command_draws_a_png_with_each_probes_line(tmp_path):
    from matplotlib import colors

    first, second = write_log(tmp_path / "a.csv"), write_log(tmp_path / "b.csv")
    out = tmp_path / "field.png"
    result = run_plot(first, second, "-o", out, env=support.python_env(MPLBACKEND="Agg"))
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "%s: 6 readings of 2 probes" % out
    assert out.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    blue, orange = (colors.to_rgb(c) for c in ("C0", "C1"))
    # Both lines are drawn: each colour covers a fair number of pixels.
    assert colour_pixels(out, blue) > 200 and colour_pixels(out, orange) > 200

    # One probe: only the first colour.
    single = tmp_path / "single.png"
    assert run_plot(first, "-o", single).returncode == 0
    assert colour_pixels(single, blue) > 200 and colour_pixels(single, orange) == 0


@needs_matplotlib
@pytest.mark.skipif(support.cli() is None, reason="zelprobe program not built")
def test_command_plots_a_log_of_the_zelprobe_program(tmp_path):
    log = tmp_path / "program.csv"
    made = subprocess.run([support.cli(), "read", "--count", "4", "--interval", "0", "--csv", str(log),
                           "--format", "none"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, universal_newlines=True, timeout=120)
    assert made.returncode == 0, made.stderr
    loaded = _plot.load_log(str(log))
    assert [len(s.times) for s in loaded.series.values()] == [4]
    result = run_plot(log, "-o", tmp_path / "program.svg")
    assert result.returncode == 0, result.stderr
    assert (tmp_path / "program.svg").read_text().lstrip().startswith("<?xml")


@needs_matplotlib
def test_show_without_a_display_says_so_and_exit_1(tmp_path):
    env = support.python_env()
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    result = run_plot(write_log(tmp_path / "a.csv"), "--show", env=env)
    assert result.returncode == 1 and "needs a display" in result.stderr


def test_without_matplotlib_it_says_how_to_get_it_and_exit_1(tmp_path):
    log = write_log(tmp_path / "a.csv")
    # A finder that refuses matplotlib, as in an environment without it.
    blocker = ("import sys\n"
               "class Refuse:\n"
               "    def find_spec(self, name, path=None, target=None):\n"
               "        if name.split('.')[0] == 'matplotlib': raise ImportError('no matplotlib')\n"
               "sys.meta_path.insert(0, Refuse())\n"
               "from zelprobe.__main__ import main\n"
               "sys.exit(main(['plot', %r, '-o', %r]))\n" % (log, str(tmp_path / "out.png")))
    result = subprocess.run([sys.executable, "-c", blocker], env=support.python_env(), stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, universal_newlines=True, timeout=60)
    assert result.returncode == 1
    assert "zelprobe[plot]" in result.stderr and "python3-matplotlib" in result.stderr
    assert "python3 -m venv --system-site-packages" in result.stderr
    assert not (tmp_path / "out.png").exists()


def write_exposure_log(path, units="V/m"):
    """Six minutes at one reading a second: 10 V/m, then 50 V/m halfway, and a
    failed reading (status 9, empty values) in the middle of the second half."""
    with open(str(path), "w", encoding="utf-8") as f:
        f.write("time,elapsed_s,x,y,z,combined,units,status\n")
        for s in range(361):
            stamp = "2026-03-01T10:%02d:%02d.000Z" % (s // 60, s % 60)
            if s == 270:
                f.write("%s,%d,,,,,%s,9\n" % (stamp, s, units))
                continue
            value = 10.0 if s < 180 else 50.0
            f.write("%s,%d,0,0,%g,%g,%s,0\n" % (stamp, s, value, value, units))
    return str(path)


@needs_matplotlib
def test_standard_draws_the_running_average_and_the_reference_level(tmp_path):
    log = _plot.load_log(write_exposure_log(tmp_path / "step.csv"))
    assert len(log.series[""].gaps) == 1
    drawn = panel_lines(_plot.figure(log, standard="icnirp-2020-local-public", frequency="900MHz"))
    combined = drawn["combined (V/m)"]
    average = combined["running average"]
    # The library's average: 10 V/m until 180 s; at 360 s (the 6-minute window
    # full, one second of gap after the failed reading at 270 s) the root of
    # (180 * 100 + 179 * 2500) / 359.
    assert average[1] == pytest.approx(10.0)
    assert average[-1] == pytest.approx(math.sqrt((180 * 100 + 179 * 2500) / 359.0))
    (reference_label,) = [label for label in combined if "reference level" in label]
    assert combined[reference_label] == [pytest.approx(4.72 * 900 ** 0.43)] * 2  # 88.0 V/m, Table 6
    assert "ICNIRP 2020, Table 6" in reference_label


def test_standard_refusals_exit_as_the_command_line_does_with_the_library_reason(tmp_path):
    # A standard or frequency refused is a wrong command line (1); units in
    # the log that no standard measures make the log unusable (3).
    log = write_exposure_log(tmp_path / "step.csv")
    for arguments, says in ((["--standard", "icnirp-2020-public", "--frequency", "50kHz"], "outside the bands"),
                            (["--standard", "nobody", "--frequency", "900MHz"], 'no exposure standard "nobody"')):
        result = run_plot(log, "-o", tmp_path / "out.png", *arguments)
        assert result.returncode == 1, result.stderr
        assert says in result.stderr and "Traceback" not in result.stderr
    counts = write_exposure_log(tmp_path / "counts.csv", units="counts")
    result = run_plot(counts, "-o", tmp_path / "out.png", "--standard", "fcc-public", "--frequency", "900MHz")
    assert result.returncode == 3 and 'the units "counts"' in result.stderr
    result = run_plot(log, "-o", tmp_path / "out.png", "--standard", "fcc-public")
    assert result.returncode == 1 and "go together" in result.stderr
