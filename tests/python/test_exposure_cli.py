"""zelprobe exposure on logs written here: the figures a person can check by
hand, every output form, the exit codes, and zelprobe read's logs as input."""

import csv
import io
import json
import math
import os
import subprocess

import pytest

import support

CLI = support.cli()
pytestmark = pytest.mark.skipif(CLI is None, reason="zelprobe program not built")

HEADER = "time,elapsed_s,x,y,z,combined,units,status\n"


def stamp(second):
    return "2026-03-01T10:%02d:%02d.000Z" % (second // 60, second % 60)


def write_log(path, values, units="V/m", failed=(), probe=None):
    """One reading a second: values[s] at second s; seconds in failed are
    failed readings (status 9, empty values), as zelprobe log writes them."""
    with open(str(path), "w", encoding="utf-8", newline="") as f:
        f.write(HEADER.strip() + (",probe\n" if probe else "\n"))
        for s, v in enumerate(values):
            tail = ("," + probe) if probe else ""
            if s in failed:
                f.write("%s,%d,,,,,%s,9%s\n" % (stamp(s), s, units, tail))
            else:
                f.write("%s,%d,0,0,%g,%g,%s,0%s\n" % (stamp(s), s, v, v, units, tail))
    return str(path)


def run(*args):
    return subprocess.run([CLI, "exposure"] + [str(a) for a in args], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, universal_newlines=True, timeout=120)


def step(tmp_path, name="step.csv", **kw):
    # 10 V/m for three minutes, then 50 V/m: the six-minute window ending at
    # 360 s averages sqrt((180 * 100 + 180 * 2500) / 360) = sqrt(1300).
    return write_log(tmp_path / name, [10.0] * 180 + [50.0] * 181, **kw)


def test_json_gives_the_hand_worked_figures(tmp_path):
    r = run(step(tmp_path), "--standard", "icnirp-2020-local-public", "--frequency", "900MHz", "--format", "json")
    assert r.returncode == 0, r.stderr
    out = json.loads(r.stdout)
    assert out["standard"] == "icnirp-2020-local-public" and out["frequency_hz"] == 9e8
    (probe,) = out["probes"]
    reference = 4.72 * 900 ** 0.43  # ICNIRP 2020 Table 6, general public: 87.96 V/m
    assert probe["reference"] == {"quantity": "E", "units": "V/m", "value": pytest.approx(reference, rel=1e-6),
                                  "plane_wave": False, "averaging_s": 360,
                                  "source": "ICNIRP 2020, Table 6; band >400-2000 MHz"}
    assert probe["readings"] == 361 and probe["failed"] == 0
    assert probe["max_instant"] == 50 and probe["max_instant_time"] == "2026-03-01T10:03:00.000Z"
    assert probe["max_average"] == pytest.approx(math.sqrt(1300), rel=1e-6)
    assert probe["max_average_time"] == "2026-03-01T10:06:00.000Z"
    assert probe["coverage"] == 1 and probe["partial"] is False
    assert probe["percent"] == pytest.approx(100 * math.sqrt(1300) / reference, rel=1e-6)  # 41.0 %
    assert probe["ratio"] == pytest.approx(1300 / reference ** 2, rel=1e-6)
    assert probe["time_above_s"] == 0
    assert out["spatial_average"] is None and out["failed"] is False


def test_failed_readings_are_gaps_and_short_logs_are_partial(tmp_path):
    # Thirty minutes needed, six logged: the whole log's average, partial; the
    # failed second counts for nothing.
    log = write_log(tmp_path / "gap.csv", [20.0] * 361, failed={100})
    out = json.loads(run(log, "--standard", "icnirp-2020-public", "--frequency", "900MHz", "--format",
                         "json").stdout)
    (probe,) = out["probes"]
    assert probe["failed"] == 1 and probe["partial"] is True
    assert probe["coverage"] == pytest.approx(359 / 1800)
    assert probe["max_average"] == pytest.approx(20)
    assert probe["max_average_time"] == "2026-03-01T10:06:00.000Z"


def test_a_plane_wave_equivalent_is_said_in_every_form(tmp_path):
    log = step(tmp_path)
    args = (log, "--standard", "fcc-public", "--frequency", "2.45GHz")
    text = run(*args).stdout
    assert "plane-wave equivalent" in text and "47 CFR 1.1310, Table 1 (B)" in text
    rows = list(csv.DictReader(io.StringIO(run(*args, "--format", "csv").stdout)))
    assert rows[0]["plane_wave"] == "1"
    assert float(rows[0]["reference"]) == pytest.approx(math.sqrt(10 * 120 * math.pi))  # 61.4 V/m from 1 mW/cm2
    assert json.loads(run(*args, "--format", "json").stdout)["probes"][0]["reference"]["plane_wave"] is True


def test_power_density_logs_are_converted_to_watts_per_square_metre(tmp_path):
    log = write_log(tmp_path / "s.csv", [0.1] * 180 + [0.3] * 181, units="mW/cm\u00b2")
    out = json.loads(run(log, "--standard", "fcc-occupational", "--frequency", "100MHz", "--format",
                         "json").stdout)
    (probe,) = out["probes"]
    assert probe["reference"]["units"] == "W/m2" and probe["reference"]["value"] == pytest.approx(10)
    assert probe["max_average"] == pytest.approx(2.0)  # (1 W/m2 + 3 W/m2) / 2
    assert probe["percent"] == pytest.approx(20) and probe["ratio"] == pytest.approx(0.2)


def test_several_points_get_a_spatial_average(tmp_path):
    a = write_log(tmp_path / "a.csv", [10.0] * 361)
    b = write_log(tmp_path / "b.csv", [30.0] * 361)
    out = json.loads(run(a, b, "--standard", "icnirp-1998-public", "--frequency", "900MHz", "--format",
                         "json").stdout)
    assert [p["probe"] for p in out["probes"]] == ["a", "b"]
    assert out["spatial_average"]["points"] == 2
    assert out["spatial_average"]["value"] == pytest.approx(math.sqrt(500))  # root of the mean of 100 and 900
    # One log of two probes (a probe column) is two points as well.
    both = tmp_path / "both.csv"
    with open(str(both), "w") as f:
        f.write(open(a).read() + "".join(open(b).readlines()[1:]))
    one = write_log(tmp_path / "p1.csv", [10.0] * 361, probe="COM3")
    two = write_log(tmp_path / "p2.csv", [30.0] * 361, probe="COM4")
    out = json.loads(run(one, two, "--standard", "icnirp-1998-public", "--frequency", "900MHz", "--format",
                         "json").stdout)
    assert [p["probe"] for p in out["probes"]] == ["COM3", "COM4"]


def test_fail_above_exits_4_after_its_output(tmp_path):
    log = step(tmp_path)
    args = (log, "--standard", "icnirp-2020-local-public", "--frequency", "900MHz", "--format", "json")
    r = run(*args, "--fail-above", "40")  # 41.0 % passes 40
    assert r.returncode == 4 and json.loads(r.stdout)["failed"] is True
    assert "passes 40.0 %" in r.stderr
    assert run(*args, "--fail-above", "42").returncode == 0


@pytest.mark.parametrize("arguments, code, says", [
    (["--frequency", "900MHz"], 1, "needs --standard"),
    (["--standard", "icnirp-2020-public"], 1, "needs --frequency"),
    (["--standard", "nobody", "--frequency", "900MHz"], 1, 'no exposure standard "nobody"'),
    (["--standard", "icnirp-2020-public", "--frequency", "50kHz"], 1, "50 kHz lies outside the bands"),
    (["--standard", "fcc-public", "--frequency", "fast"], 1, '"fast" is not a frequency'),
    (["--standard", "fcc-public", "--frequency", "1GHz", "--format", "xml"], 1, "text, csv, json"),
    (["--standard", "fcc-public", "--frequency", "1GHz", "--fail-above", "x"], 1, "--fail-above"),
    (["--standard", "icnirp-2020-public", "--frequency", "50kHz-6GHz"], 1,
     "the frequency range 50 kHz to 6 GHz leaves the bands of icnirp-2020-public (100 kHz to 300 GHz)"),
    (["--standard", "icnirp-2020-public", "--frequency", "6GHz-80MHz"], 1, "starts above its end"),
    (["--standard", "fcc-public", "--frequency", "1GHz", "--uncertainty", "2"], 1, "--uncertainty needs"),
    (["--standard", "fcc-public", "--frequency", "1GHz", "--uncertainty", "30dB"], 1, "--uncertainty needs"),
    (["--standard", "fcc-public", "--frequency", "1GHz", "--decision", "strict"], 1,
     "--decision is one of simple, guard-band, non-binary"),
    (["{tmp}/./step.csv", "--standard", "fcc-public", "--frequency", "1GHz"], 1, "step.csv is given twice (as "),
])
def test_wrong_settings_are_usage_errors(tmp_path, arguments, code, says):
    r = run(step(tmp_path), *[a.replace("{tmp}", str(tmp_path)) for a in arguments])
    assert r.returncode == code and says in r.stderr, r.stderr


def at(second):
    """The stamp of second s after 2026-03-01T10:00:00Z, for logs of any length."""
    return "2026-03-01T%02d:%02d:%02d.000Z" % (10 + second // 3600, second // 60 % 60, second % 60)


def write_rows(path, rows, probe="COM3", units="V/m"):
    """rows: (second, elapsed_s, value) or (second, elapsed_s, value, status),
    value None for a failed reading, a string for a value written as it is;
    as zelprobe log writes them, with a probe column."""
    os.makedirs(os.path.dirname(str(path)), exist_ok=True)
    with open(str(path), "w", encoding="utf-8", newline="") as f:
        f.write("time,elapsed_s,probe,x,y,z,combined,units,status\n")
        for second, elapsed, value, *status in rows:
            if value is None:
                f.write("%s,%d,%s,,,,,%s,9\n" % (at(second), elapsed, probe, units))
            else:
                text = value if isinstance(value, str) else "%g" % value
                f.write("%s,%d,%s,0,0,%s,%s,%s,%d\n" % (at(second), elapsed, probe, text, text, units,
                                                         status[0] if status else 0))
    return str(path)


def only_failed(tmp_path):
    return [write_rows(tmp_path / "failed.csv", [(s, s, None) for s in range(600)])]


def restart_after_an_hour(tmp_path):
    # 10 min ending at 60 V/m, no rows for an hour, then a restarted log (elapsed_s from 0) at 1 V/m.
    rows = [(s, s, 60.0) for s in range(600)] + [(4200 + s, s, 1.0) for s in range(600)]
    return [write_rows(tmp_path / "restart.csv", rows)]


def clock_set_back(tmp_path):
    # 10 min at 50 V/m, then the clock goes back 10 min for 10 min of 5 V/m.
    rows = [(s, s, 50.0) for s in range(600)] + [(s, 600 + s, 5.0) for s in range(600)]
    return [write_rows(tmp_path / "stepped.csv", rows)]


def one_probe_at_two_points(tmp_path):
    # COM3 carried from one point to another, both logged in their own folder at the same times.
    return [write_rows(tmp_path / folder / "2026-03-01.csv", [(s, s, value) for s in range(1801)])
            for folder, value in (("north", 10.0), ("south", 40.0))]


def gap_free_above_10_ghz(tmp_path):
    return [write_rows(tmp_path / "mmwave.csv", [(s, s, 20.0) for s in range(601)])]


def one_row_missing(tmp_path):
    # 60 V/m at 1 Hz for 10 min without the row of second 300: 2 s is within three intervals.
    return [write_rows(tmp_path / "missed.csv", [(s, s, 60.0) for s in range(600) if s != 300])]


def four_rows_missing(tmp_path):
    # Without seconds 300 to 303: 5 s from 299 to 304 is more than three intervals.
    return [write_rows(tmp_path / "gap.csv", [(s, s, 60.0) for s in range(600) if not 300 <= s <= 303])]


def failed_before_units(tmp_path):
    # The probe failed its first ten readings, whose rows name no units, then read 60 V/m.
    path = write_rows(tmp_path / "late.csv", [(s, s, 60.0) for s in range(10, 610)])
    with open(path) as f:
        header, *rows = f.read().splitlines(True)
    with open(path, "w") as f:
        f.write(header + "".join("%s,%d,COM3,,,,,,9\n" % (at(s), s) for s in range(10)) + "".join(rows))
    return [path]


def with_rows_from_10_to_15_min(name, value, status=0, units="V/m", rest=10.0):
    """Half an hour of rest at 1 Hz but for the 5 minutes from 10:10:00, which
    read value (as written) with status."""
    def logs(tmp_path):
        return [write_rows(tmp_path / name, [(s, s, value, status) if 600 <= s < 900 else (s, s, rest)
                                             for s in range(1801)], units=units)]
    return logs


over_range = with_rows_from_10_to_15_min("over.csv", 30.0, status=26)
out_of_range = with_rows_from_10_to_15_min("out.csv", 30.0, status=10)
over_range_without_a_value = with_rows_from_10_to_15_min("overempty.csv", "", status=26)
infinite = with_rows_from_10_to_15_min("inf.csv", "inf")
beyond_any_field = with_rows_from_10_to_15_min("huge.csv", "1e200")
# 5 W/m2 is 111 % of ICNIRP 2020's 4.5 W/m2 at 900 MHz; readings of -5 would once have pulled it down to 74 %.
negative_power_density = with_rows_from_10_to_15_min("negative.csv", -5.0, units="W/m2", rest=5.0)
negative_field_strength = with_rows_from_10_to_15_min("negative.csv", -60.0)
not_a_number = with_rows_from_10_to_15_min("nan.csv", "nan")
not_a_reading = with_rows_from_10_to_15_min("text.csv", "6O.1")


def two_readings_at_each_time(tmp_path):
    # Two probes logged under one name at the same times, at 60 and then 10 V/m: 60 V/m was measured.
    return [write_rows(tmp_path / "twice.csv", [row for s in range(1801) for row in ((s, s, 60.0), (s, s, 10.0))])]


def a_failed_reading_at_the_time_of_one_measured(tmp_path):
    # 60 V/m at 1 Hz; at 10:05:00 a failed row besides the reading, then 5 s without rows.
    rows = [(s, s, 60.0) for s in range(600) if not 301 <= s <= 305]
    rows.insert(301, (300, 300, None))
    return [write_rows(tmp_path / "besides.csv", rows)]


def two_logs_joined(tmp_path):
    # `cat` of a log and the next run's, whose header has its columns in another order: 10 V/m, then 50 V/m.
    first = write_rows(tmp_path / "part1.csv", [(s, s, 10.0) for s in range(900)])
    with open(first) as f:
        text = f.read()
    text += "\ufefftime,probe,combined,units,status,elapsed_s\n" + "".join(
        "%s,COM3,50,V/m,0,%d\n" % (at(s), s - 900) for s in range(900, 1801))
    (tmp_path / "joined.csv").write_text(text, encoding="utf-8")
    return [str(tmp_path / "joined.csv")]


def a_last_line_being_written(tmp_path):
    # The log of a run still going: its last line cut within the value, before the units and status.
    log = write_rows(tmp_path / "today.csv", [(s, s, 20.0) for s in range(1801)])
    with open(log, "a") as f:
        f.write(at(1801) + ",1801,COM3,0,0,20,2")
    return [log]


def one_folder_spelled_two_ways(tmp_path):
    # A point's two files, one named through "./": 60 V/m for the half hour from 10:45 across their split at 11:00.
    rows = [(s, s, 60.0 if 2700 <= s < 4500 else 10.0) for s in range(7201)]
    return [write_rows(tmp_path / "logs" / "COM3_1.csv", rows[:3600]),
            write_rows(tmp_path / "logs" / "COM3_2.csv", rows[3600:]).replace("/logs/", "/./logs/")]


def six_seconds_measured(tmp_path):
    # Half an hour of failed readings but one at 5 V/m every five minutes, each held until the next row: 6 s.
    return [write_rows(tmp_path / "sparse.csv", [(s, s, 5.0 if s % 300 == 0 else None) for s in range(1801)])]


def one_point_over_range(tmp_path):
    # 20 V/m at the north point lifts the spatial average above the south point's own 37.0 %.
    return (with_rows_from_10_to_15_min("north/COM3.csv", 20.0, rest=20.0)(tmp_path) +
            with_rows_from_10_to_15_min("south/COM3.csv", 30.0, status=26)(tmp_path))


ICNIRP_900 = ("--standard", "icnirp-2020-public", "--frequency", "900MHz")


def check_late_units(out):
    (probe,) = out["probes"]
    assert probe["readings"] == 610 and probe["failed"] == 10
    assert probe["first"] == "2026-03-01T10:00:00.000Z" and probe["units"] == "V/m"
    assert probe["time_above_s"] == pytest.approx(599) and probe["hold_gaps"] == 0


def check_joined(out):
    (probe,) = out["probes"]
    assert probe["time_above_s"] == pytest.approx(599) and probe["covered_s"] == pytest.approx(599)
    assert probe["hold_gaps"] == 0


def check_cut(out):
    (probe,) = out["probes"]
    # 299 holds one interval, to 300; 300 to 304 is a gap: 599 - 4 s above the level.
    assert probe["time_above_s"] == pytest.approx(595) and probe["covered_s"] == pytest.approx(595)
    assert probe["hold_gaps"] == 1 and probe["restarts"] == 0


def check_not_decided(out):
    (probe,) = out["probes"]
    assert probe["max_average"] is None and probe["decision"]["statement"] == "not decided"
    assert out["decision"]["statement"] == "not decided" and out["failed"] is False
    assert out["decision"]["text"].startswith("Not decided: nothing was measured")


def check_restart(out):
    (probe,) = out["probes"]
    # The last 60 V/m reading holds one interval (1 s), not the hour without rows.
    assert probe["time_above_s"] == pytest.approx(600)
    assert probe["max_average"] == pytest.approx(60)
    assert probe["coverage"] == pytest.approx(600 / 1800) and probe["partial"] is True
    assert probe["readings"] == 1200 and probe["failed"] == 0


def check_two_points(out):
    names = [p["probe"] for p in out["probes"]]
    assert len(names) == 2 and names[0].startswith("COM3 (") and names[0].endswith("north)"), names
    assert [p["max_average"] for p in out["probes"]] == [pytest.approx(10), pytest.approx(40)]
    assert out["spatial_average"]["points"] == 2
    assert out["spatial_average"]["value"] == pytest.approx(math.sqrt((100 + 1600) / 2))
    assert out["probes"][1]["percent"] == pytest.approx(100 * 40 / 41.25)  # 97.0 %, above 90 %
    assert out["failed"] is True


def check_over_range(read, counted, percent):
    def check(out):
        (probe,) = out["probes"]
        assert probe["over_range"] == 300 and probe["no_value"] == counted and probe["failed"] == counted
        assert probe["decision"] == dict(probe["decision"], statement="not decided", over_range=True)
        assert probe["max_instant"] == pytest.approx(read) and probe["percent"] == pytest.approx(percent)
        assert out["decision"]["statement"] == "not decided" and out["decision"]["exit_code"] == 5
    return check


def check_a_gap(average, reference):
    def check(out):
        (probe,) = out["probes"]
        # The 300 readings are a gap: the average is the rest's, over 1500 s of the window.
        assert probe["max_average"] == pytest.approx(average) and probe["coverage"] == pytest.approx(1500 / 1800)
        assert probe["failed"] == 300 and probe["no_value"] == 300 and probe["over_range"] == 0
        assert probe["covered_s"] == pytest.approx(1500) and probe["percent"] == pytest.approx(100 * average / reference)
    return check


def check_the_highest_holds(out):
    (probe,) = out["probes"]
    assert probe["max_average"] == pytest.approx(60) and probe["readings"] == 3602 and probe["coverage"] == 1


def check_held_one_interval(out):
    (probe,) = out["probes"]
    # 300 holds one interval, to 301, however its failed twin; 301 to 306 is a gap: 599 - 5 s covered.
    assert probe["covered_s"] == pytest.approx(594) and probe["time_above_s"] == pytest.approx(594)
    assert probe["hold_gaps"] == 1 and probe["failed"] == 1


def check_logs_joined(out):
    (probe,) = out["probes"]
    # sqrt((900 * 100 + 900 * 2500) / 1800) = sqrt(1300): the worked example's step, its second part restarted.
    assert probe["readings"] == 1801 and probe["max_average"] == pytest.approx(math.sqrt(1300))
    assert probe["restarts"] == 1 and probe["coverage"] == 1


def check_all_but_the_last_line(out):
    (probe,) = out["probes"]
    assert probe["readings"] == 1801 and probe["max_average"] == pytest.approx(20) and probe["failed"] == 0


def check_one_point(out):
    (probe,) = out["probes"]
    # The window from 10:45 to 11:15 holds only 60 V/m: 145.5 %, where either file alone reaches about 104 %.
    assert probe["max_average"] == pytest.approx(60) and probe["percent"] == pytest.approx(100 * 60 / 41.25)
    assert len(probe["files"]) == 2 and out["spatial_average"] is None


def check_says_how_little(out):
    assert out["decision"]["statement"] == "within" and out["probes"][0]["coverage"] == pytest.approx(6 / 1800)
    assert out["decision"]["text"].endswith(
        " Partial: at COM3 readings cover only 0.3 % of the window of its highest average; the rest was not measured.")


def check_both_points_over_range(out):
    north, south = out["probes"]
    assert north["decision"]["statement"] == "within" and north["over_range"] == 0
    assert south["decision"]["statement"] == "not decided" and south["over_range"] == 300
    assert out["spatial_average"]["decision"]["statement"] == "not decided"
    assert out["spatial_average"]["decision"]["over_range"] is True
    # The spatial average, higher than the point over range, is what the statement rests on.
    assert out["decision"]["text"].startswith("Not decided: readings at COM3 (south) were over the probe's range, "
                                              "so the field may be higher than read; the spatial average of 2 points,"
                                              " at least "), out["decision"]["text"]


def check_full_coverage(out):
    (probe,) = out["probes"]
    # 68 / 30^1.05 min = 114.77 s: a window that needs no rounding to be whole.
    assert probe["reference"]["averaging_s"] == pytest.approx(60 * 68 / 30 ** 1.05)
    assert probe["coverage"] == 1 and probe["partial"] is False


# The surveys that once gave a compliance answer that does not hold up, each
# with the answer it must give: (logs, settings, exit code, what stderr says, check of the json).
SURVEYS = [
    pytest.param(only_failed, ICNIRP_900 + ("--fail-above", "100"), 5, "Not decided: nothing was measured",
                 check_not_decided,
                 id="an unmeasured site is not decided, never passed"),
    pytest.param(restart_after_an_hour, ICNIRP_900, 0, "", check_restart,
                 id="a reading never holds across a restart or a long gap"),
    pytest.param(one_row_missing, ICNIRP_900, 0, "", check_joined, id="a missed row is held over"),
    pytest.param(four_rows_missing, ICNIRP_900, 0, "", check_cut, id="a longer silence is a gap"),
    pytest.param(failed_before_units, ICNIRP_900, 0, "", check_late_units,
                 id="failed readings before the first with units count as gaps"),
    pytest.param(clock_set_back, ICNIRP_900 + ("--fail-above", "100"), 3, "the time steps back", None,
                 id="a clock set back inside a file is refused, never sorted in"),
    pytest.param(one_probe_at_two_points, ICNIRP_900 + ("--fail-above", "90"), 4, "", check_two_points,
                 id="one probe in two folders is two points"),
    pytest.param(gap_free_above_10_ghz, ("--standard", "icnirp-1998-occupational", "--frequency", "30GHz"), 0, "",
                 check_full_coverage, id="a gap-free log is whole whatever the window's rounding"),
    # 10 V/m and 5 min of 30 V/m: sqrt((1500 * 100 + 300 * 900) / 1800) = 15.28 V/m, 37.0 % of 41.25 V/m;
    # without them 10 V/m, 24.2 %.
    pytest.param(over_range, ICNIRP_900 + ("--fail-above", "100"), 5, "were over the probe's range",
                 check_over_range(30, 0, 100 * math.sqrt((1500 * 100 + 300 * 900) / 1800) / 41.25),
                 id="readings over range are lower bounds, never within"),
    pytest.param(out_of_range, ICNIRP_900 + ("--fail-above", "100"), 5, "were over the probe's range",
                 check_over_range(30, 0, 100 * math.sqrt((1500 * 100 + 300 * 900) / 1800) / 41.25),
                 id="readings out of range may lie above it"),
    pytest.param(over_range_without_a_value, ICNIRP_900 + ("--fail-above", "100"), 5, "were over the probe's range",
                 check_over_range(10, 300, 100 * 10 / 41.25), id="over range without a value is a gap, never within"),
    pytest.param(infinite, ICNIRP_900 + ("--fail-above", "100"), 5, "were over the probe's range",
                 check_over_range(10, 300, 100 * 10 / 41.25), id="an infinite reading is over range"),
    pytest.param(beyond_any_field, ICNIRP_900 + ("--fail-above", "100"), 5, "were over the probe's range",
                 check_over_range(10, 300, 100 * 10 / 41.25), id="a value beyond any field is over range"),
    pytest.param(negative_power_density, ICNIRP_900 + ("--fail-above", "100"), 4, "", check_a_gap(5, 4.5),
                 id="negative readings never pull an average down"),
    pytest.param(negative_field_strength, ICNIRP_900, 0, "", check_a_gap(10, 41.25),
                 id="a negative field strength is no reading"),
    pytest.param(not_a_number, ICNIRP_900, 0, "", check_a_gap(10, 41.25), id="a NaN reading is a gap"),
    pytest.param(not_a_reading, ICNIRP_900, 0, "", check_a_gap(10, 41.25), id="a value that is no number is a gap"),
    pytest.param(one_point_over_range, ICNIRP_900 + ("--fail-above", "100"), 5, "were over the probe's range",
                 check_both_points_over_range, id="a spatial average with a point over range is never within"),
    pytest.param(two_readings_at_each_time, ICNIRP_900 + ("--fail-above", "100"), 4, "", check_the_highest_holds,
                 id="of readings at one time the highest holds, whatever their order"),
    pytest.param(a_failed_reading_at_the_time_of_one_measured, ICNIRP_900, 0, "", check_held_one_interval,
                 id="a failed reading beside a measured one neither hides it nor lets it hold longer"),
    pytest.param(two_logs_joined, ICNIRP_900, 0, "", check_logs_joined, id="logs joined into one file, headers and all"),
    pytest.param(a_last_line_being_written, ICNIRP_900, 0, "today.csv:1803: the last line is incomplete",
                 check_all_but_the_last_line, id="a log still being written, its last line incomplete"),
    pytest.param(six_seconds_measured, ICNIRP_900 + ("--fail-above", "100"), 0, "", check_says_how_little,
                 id="a statement of within says how little of its window was measured"),
    pytest.param(one_folder_spelled_two_ways, ICNIRP_900 + ("--fail-above", "120"), 4, "", check_one_point,
                 id="a folder spelled two ways is one point"),
]


@pytest.mark.parametrize("logs, settings, code, says, check", SURVEYS)
def test_survey_answers_hold_up(tmp_path, logs, settings, code, says, check):
    r = run(*logs(tmp_path), *settings, "--format", "json")
    assert r.returncode == code, r.stdout + r.stderr
    assert says in r.stderr, r.stderr
    if check:
        check(json.loads(r.stdout))


def test_an_unmeasured_site_says_not_decided_in_every_form(tmp_path):
    (log,) = only_failed(tmp_path)
    report = tmp_path / "report.html"
    r = run(log, *ICNIRP_900, "--fail-above", "100", "--report", report)
    assert r.returncode == 5
    assert r.stdout.splitlines()[0].startswith("Not decided: nothing was measured"), r.stdout
    rows = list(csv.DictReader(io.StringIO(run(log, *ICNIRP_900, "--format", "csv").stdout)))
    assert rows[0]["statement"] == "not decided" and rows[0]["max_average"] == ""
    assert "Not decided: nothing was measured" in report.read_text()


def test_logs_it_cannot_use_are_file_errors(tmp_path):
    settings = ("--standard", "fcc-public", "--frequency", "1GHz")
    counts = write_log(tmp_path / "counts.csv", [5.0] * 10, units="counts")
    r = run(counts, *settings)
    assert r.returncode == 3 and 'the units "counts" are not a field strength' in r.stderr
    bad = tmp_path / "bad.csv"
    bad.write_text(HEADER + "yesterday,0,1,2,3,4,V/m,0\n")
    r = run(bad, *settings)
    assert r.returncode == 3 and "bad.csv:2: the time \"yesterday\"" in r.stderr
    r = run(tmp_path / "absent.csv", *settings)
    assert r.returncode == 3 and "cannot be opened" in r.stderr
    mixed = tmp_path / "mixed.csv"
    mixed.write_text(HEADER + "%s,0,1,1,1,1,V/m,0\n%s,1,1,1,1,1,A/m,0\n" % (stamp(0), stamp(1)))
    r = run(mixed, *settings)
    assert r.returncode == 3 and "measure different quantities" in r.stderr
    assert run(step(tmp_path), "--report", tmp_path / "no" / "r.html", *settings).returncode == 3
    folder = tmp_path / "survey"
    folder.mkdir()
    r = run(folder, *settings)
    assert r.returncode == 3 and "survey: is a folder, not a log" in r.stderr, r.stderr


def test_a_log_of_zelprobe_read(tmp_path):
    log = tmp_path / "read.csv"
    made = subprocess.run([CLI, "read", "--count", "5", "--interval", "0", "--csv", str(log), "--format", "none"],
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          universal_newlines=True, timeout=120)
    assert made.returncode == 0, made.stderr
    out = json.loads(run(log, "--standard", "icnirp-2020-public", "--frequency", "900MHz", "--format",
                         "json").stdout)
    assert out["probes"][0]["readings"] == 5
    assert out["probes"][0]["max_instant"] > 0


def test_read_with_a_standard_gains_the_running_average(tmp_path):
    r = subprocess.run([CLI, "read", "--count", "6", "--interval", "0.05", "--format", "csv", "--standard",
                        "icnirp-2020-public", "--frequency", "900MHz"], stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True, timeout=120)
    assert r.returncode == 0, r.stderr
    rows = list(csv.DictReader(io.StringIO(r.stdout)))
    assert list(rows[0])[-3:] == ["average", "percent", "coverage"]
    assert rows[0]["average"] == "" and float(rows[0]["coverage"]) == 0  # nothing held yet

    def seconds(row):
        return datetime_seconds(row["time"])

    t0 = seconds(rows[0])
    for k in range(1, len(rows)):
        # Each reading holds until the next: the time-weighted root mean square so far.
        spans = [(seconds(rows[j + 1]) - seconds(rows[j]), float(rows[j]["combined"])) for j in range(k)]
        covered = sum(d for d, _ in spans)
        expected = math.sqrt(sum(d * v * v for d, v in spans) / covered)
        assert float(rows[k]["average"]) == pytest.approx(expected, rel=1e-5)
        assert float(rows[k]["percent"]) == pytest.approx(100 * expected / 41.25, rel=1e-3)
        assert float(rows[k]["coverage"]) == pytest.approx((seconds(rows[k]) - t0) / 1800, rel=1e-3)


def datetime_seconds(stamp):
    import datetime
    return datetime.datetime.strptime(stamp, "%Y-%m-%dT%H:%M:%S.%fZ").replace(
        tzinfo=datetime.timezone.utc).timestamp()


@pytest.mark.parametrize("arguments, says", [
    (["--standard", "icnirp-2020-public"], "needs --frequency"),
    (["--standard", "icnirp-2020-public", "--frequency", "9kHz"], "9 kHz lies outside the bands"),
    (["--standard", "fcc-public", "--frequency", "1GHz", "--correction", "rows.csv"], "cannot be --correction's"),
    (["--standard", "fcc-public", "--frequency", "1GHz-300GHz"], "leaves the bands of fcc-public (300 kHz to 100 GHz)"),
])
def test_read_refuses_wrong_exposure_settings(arguments, says):
    r = subprocess.run([CLI, "read"] + arguments, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, universal_newlines=True, timeout=120)
    assert r.returncode == 1 and says in r.stderr, r.stderr


def test_the_worked_example_of_the_guide(tmp_path):
    # docs/exposure.md: 15 minutes of 10 V/m, 15 of 50 V/m, icnirp-2020-public at 900 MHz.
    log = write_log(tmp_path / "step.csv", [10.0] * 900 + [50.0] * 901)
    with open(log) as f:  # one reading a second for half an hour: hours in the stamps
        rows = f.read().splitlines()
    with open(log, "w") as f:
        f.write(rows[0] + "\n")
        for s, row in enumerate(rows[1:]):
            f.write("2026-03-01T%02d:%02d:%02d.000Z" % (10 + s // 3600, s // 60 % 60, s % 60) + row[24:] + "\n")
    text = run(log, "--standard", "icnirp-2020-public", "--frequency", "900MHz").stdout
    for line in ("E 41.250 V/m, averaged over 30.0 min", "max average         36.056 V/m",
                 "percent of level    87.4 %", "exposure ratio      0.764", "time above level    15.0 min"):
        assert line in text, text


def test_log_with_a_standard_writes_the_figures_and_keeps_its_files_whole(tmp_path):
    folder = tmp_path / "logs"

    def log(*extra):
        return subprocess.run([CLI, "log", "--count", "4", "--interval", "0.05", "--dir", str(folder)] + list(extra),
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              universal_newlines=True, timeout=120)

    settings = ("--standard", "fcc-occupational", "--frequency", "2.45GHz")
    r = log(*settings)
    assert r.returncode == 0, r.stderr
    (name,) = [n for n in os.listdir(str(folder)) if n.endswith(".csv")]
    with open(str(folder / name)) as f:
        rows = list(csv.DictReader(f))
    assert list(rows[0])[-4:] == ["average", "percent", "coverage", "record"] and len(rows) == 4
    assert rows[0]["average"] == "" and float(rows[-1]["average"]) > 0
    # 137.3 V/m: the plane-wave equivalent of 5 mW/cm2
    assert float(rows[-1]["percent"]) == pytest.approx(100 * float(rows[-1]["average"]) / math.sqrt(50 * 120 * math.pi),
                                                       rel=1e-3)
    # Today's file has the figures' columns: a run without them is refused, nothing appended.
    r = log()
    assert r.returncode == 3 and "begun with the columns" in r.stderr
    with open(str(folder / name)) as f:
        assert len(f.readlines()) == 5
    assert log(*settings).returncode == 0
    out = json.loads(run(folder / name, *settings, "--format", "json").stdout)
    assert out["probes"][0]["readings"] == 8


def constant(tmp_path, value, name="constant.csv"):
    # Six minutes of one value: shorter than ICNIRP 2020's 30 minutes, so the
    # highest average is the whole log's, the value itself.
    return write_log(tmp_path / name, [value] * 361)


# A constant 33 V/m is 80 % of ICNIRP 2020's 41.25 V/m at 900 MHz, 45 V/m is
# 109.09 %. The bounds of a field strength's percent with U dB are p / 10^(U/20)
# and p * 10^(U/20): 2 dB is a factor 1.258925, 1.5 dB 1.188502, 0.5 dB
# 1.059254; 20 % of the field is a factor 1.2 (20 log10 1.2 = 1.584 dB).
DECISIONS = [
    # value, options, exit code, statement, lower %, upper %
    (33.0, ["--uncertainty", "2dB"], 5, "conditionally within", 80 / 1.258925, 80 * 1.258925),
    (33.0, ["--uncertainty", "2dB", "--decision", "guard-band"], 4, "exceeds", 80 / 1.258925, 80 * 1.258925),
    (33.0, ["--uncertainty", "2dB", "--decision", "simple"], 0, "within", 80 / 1.258925, 80 * 1.258925),
    (33.0, ["--uncertainty", "1.5dB"], 0, "within", 80 / 1.188502, 80 * 1.188502),
    (33.0, ["--uncertainty", "20%"], 0, "within", 80 / 1.2, 96.0),
    (33.0, ["--uncertainty", "2dB", "--fail-above", "90"], 5, "conditionally within", 80 / 1.258925,
     80 * 1.258925),
    (45.0, ["--uncertainty", "2dB"], 5, "conditionally exceeds", 109.0909 / 1.258925, 109.0909 * 1.258925),
    (45.0, ["--uncertainty", "0.5dB"], 4, "exceeds", 109.0909 / 1.059254, 109.0909 * 1.059254),
    (45.0, ["--fail-above", "100"], 4, "exceeds", 109.0909, 109.0909),
    (33.0, [], 0, "within", 80.0, 80.0),
]


@pytest.mark.parametrize("value, options, code, statement, lower, upper", DECISIONS)
def test_the_statement_is_decided_with_the_uncertainty(tmp_path, value, options, code, statement, lower, upper):
    log = constant(tmp_path, value)
    r = run(log, *ICNIRP_900, "--format", "json", *options)
    assert r.returncode == code, r.stderr
    out = json.loads(r.stdout)
    (probe,) = out["probes"]
    assert probe["decision"]["statement"] == statement == out["decision"]["statement"]
    assert probe["decision"]["lower_percent"] == pytest.approx(lower, rel=1e-5)
    assert probe["decision"]["upper_percent"] == pytest.approx(upper, rel=1e-5)
    assert out["decision"]["text"].lower().startswith(statement)
    text = run(log, *ICNIRP_900, *options).stdout
    assert text.splitlines()[0] == out["decision"]["text"]
    if "20%" in options:
        assert "U = 20 % of the field = 1.58 dB (k = 2)" in text


def test_a_broadband_probe_is_assessed_against_the_strictest_level_of_its_band(tmp_path):
    # ICNIRP 2020 over 80 MHz to 6 GHz: 27.7 V/m up to 400 MHz, 1.375 sqrt(f) above, so 27.5 V/m just
    # above 400 MHz is the lowest; 22 V/m is 80 % of it.
    log = constant(tmp_path, 22.0)
    out = json.loads(run(log, "--standard", "icnirp-2020-public", "--frequency", "80MHz-6GHz", "--format",
                         "json").stdout)
    assert out["frequency_range_hz"] == [80e6, 6e9]
    (probe,) = out["probes"]
    assert probe["reference"]["value"] == pytest.approx(27.5)
    assert probe["reference_at_hz"] == 400e6
    assert probe["reference"]["source"] == ("ICNIRP 2020, Table 5; band >400-2000 MHz; lowest over 80 MHz to "
                                            "6 GHz at 400 MHz")
    assert probe["percent"] == pytest.approx(80)
    r = subprocess.run([CLI, "read", "--count", "2", "--interval", "0", "--format", "csv", "--standard",
                        "icnirp-2020-public", "--frequency", "80MHz-6GHz"], stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True, timeout=120)
    assert r.returncode == 0, r.stderr
    assert "E reference level 27.5 V/m over 80MHz-6GHz: ICNIRP 2020, Table 5; band >400-2000 MHz" in r.stderr
    rows = list(csv.DictReader(io.StringIO(r.stdout)))
    assert float(rows[1]["percent"]) == pytest.approx(100 * float(rows[0]["combined"]) / 27.5, rel=1e-3)


REPORTS = [
    # value, options, the report's first statement
    (33.0, ["--fail-above", "100"], "statement within", "Within the reference level: the highest time average is "
                                                        "80.0 % of the level, at constant"),
    (45.0, ["--fail-above", "100"], "statement exceeds", "Exceeds the reference level: the time average reaches "
                                                         "109.1 % of the level at constant"),
    (33.0, ["--uncertainty", "2dB"], "statement undecided", "Conditionally within the reference level"),
    (None, ["--fail-above", "100"], "statement undecided", "Not decided: nothing was measured at"),
    # 41.27 V/m is 100.048 % of 41.25 V/m, which one decimal would print as the limit itself; 41.249 V/m with
    # 0.001 dB has its upper bound at 99.9976 % * 10^(0.001/20) = 100.009 %.
    (41.27, ["--fail-above", "100"], "statement exceeds", "Exceeds the reference level: the time average reaches "
                                                          "100.05 % of the level at constant"),
    (41.249, ["--uncertainty", "0.001dB"], "statement undecided",
     "Conditionally within the reference level: the highest time average is 100.0 % of the level, at constant, "
     "but its upper bound 100.01 % with"),
]


@pytest.mark.parametrize("value, options, kind, opening", REPORTS)
def test_the_report_opens_with_the_statement_in_the_words_of_the_text(tmp_path, value, options, kind, opening):
    log = constant(tmp_path, value) if value else only_failed(tmp_path)[0]
    report = tmp_path / "report.html"
    r = run(log, *ICNIRP_900, "--report", report, *options)
    html = report.read_text()
    body = html[html.index("<body>"):]
    first = body[body.index("<p "):]
    assert first.startswith('<p class="%s">%s' % (kind, opening)), first[:200]
    assert r.stdout.splitlines()[0] in first
    # No verdict in any other words: a failing run is never "passed".
    assert "passed" not in html
