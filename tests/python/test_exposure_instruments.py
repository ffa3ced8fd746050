"""zelprobe exposure names the instruments of each point from the
.instruments.jsonl beside its logs: their identity, settings and correction
in every output, more than one instrument said, calibrations judged against
--calibration-interval (flagged, never refused), and the survey's site,
operator and note in the report and the json."""

import csv
import io
import json
import subprocess

import pytest

import support

CLI = support.cli()
pytestmark = pytest.mark.skipif(CLI is None, reason="zelprobe program not built")

STANDARD = ("--standard", "icnirp-2020-public", "--frequency", "900MHz")


def record(rid, calibration="15-Mar-2025", serial="00012345", model="QV-8310", probe="COM5", **extra):
    r = {"record": rid, "probe": probe, "label": "QV-8310", "model": model, "serial": serial,
         "firmware": "1.00      ", "calibration": calibration, "units": "V/m",
         "range": {"code": 0, "name": "automatic"}, "axes": "xyz", "correction": None, "coefficients": None,
         "host": "bench", "zelprobe": "1.3.5", "created": "2026-03-01T09:59:59.000Z", "generation": 1}
    r.update(extra)
    return r


def write_pair(folder, day, rows, records, name="COM5"):
    """A log as zelprobe log writes it: rows (time, value, record) and its records."""
    path = folder / ("%s_%s.csv" % (name, day))
    with open(str(path), "w", newline="") as f:
        f.write("time,elapsed_s,probe,x,y,z,combined,units,status,text,record\n")
        for i, (time, value, rid) in enumerate(rows):
            f.write("%s,%d,%s,0,0,%g,%g,V/m,0,,%s\n" % (time, i, name, value, value, rid))
    with open(str(folder / ("%s_%s.instruments.jsonl" % (name, day))), "w", encoding="utf-8") as f:
        for r in records:
            f.write(json.dumps(r, separators=(",", ":")) + "\n")
    return str(path)


def run(*args):
    return subprocess.run([CLI, "exposure"] + [str(a) for a in args], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, universal_newlines=True, timeout=120)


def probe_json(*args):
    r = run(*args, *STANDARD, "--format", "json")
    assert r.returncode == 0, r.stderr
    return json.loads(r.stdout)


@pytest.mark.parametrize("calibration, interval, reading, age, due", [
    ("15-Mar-2025", "1y", "2026-03-14T23:59:59.000Z", "current", "2026-03-15"),
    ("15-Mar-2025", "1y", "2026-03-15T00:00:00.000Z", "old", "2026-03-15"),
    ("31-Jan-2026", "1m", "2026-02-28T12:00:00.000Z", "old", "2026-02-28"),  # no 31 February: its last day
    ("31-Dec-2025", "18m", "2026-03-01T10:00:00.000Z", "current", "2027-06-30"),
    ("01-Mar-2026", "2w", "2026-03-15T00:00:00.000Z", "old", "2026-03-15"),
    ("01-Mar-2026", "400d", "2026-03-15T00:00:00.000Z", "current", "2027-04-05"),
    ("APR-01-2007", "1y", "2026-03-01T10:00:00.000Z", "old", "2008-04-01"),  # the simulated probe's form
    ("Unknown", "1y", "2026-03-01T10:00:00.000Z", "unknown", None),
    ("01xxx-2007", "1y", "2026-03-01T10:00:00.000Z", "unknown", None),  # a month the probe sent wrong
    # A due date given: the readings from that day on are after it, whatever the probe answered.
    ("15-Mar-2025", "2026-03-15", "2026-03-14T23:59:59.000Z", "current", "2026-03-15"),
    ("15-Mar-2025", "2026-03-15", "2026-03-15T00:00:00.000Z", "old", "2026-03-15"),
    ("Unknown", "2024-02-29", "2026-03-01T10:00:00.000Z", "old", "2024-02-29"),
])
def test_a_calibration_is_judged_against_the_interval_at_the_instruments_last_reading(
        tmp_path, calibration, interval, reading, age, due):
    log = write_pair(tmp_path, reading[:10], [(reading, 10, "aaaa000000000001")],
                     [record("aaaa000000000001", calibration=calibration)])
    (probe,) = probe_json(log, "--calibration-interval", interval)["probes"]
    (used,) = probe["instruments"]
    assert (used["calibration"], used["calibration_age"], used["calibration_due"]) == (calibration, age, due)
    assert probe["calibration_old"] == (age == "old")


def test_without_an_interval_calibrations_are_not_judged_and_a_wrong_interval_is_refused(tmp_path):
    log = write_pair(tmp_path, "2026-03-01", [("2026-03-01T10:00:00.000Z", 10, "aaaa000000000001")],
                     [record("aaaa000000000001", calibration="01-Apr-2007")])
    (probe,) = probe_json(log)["probes"]
    assert probe["instruments"][0]["calibration_age"] is None and probe["calibration_old"] is False
    for wrong in ("1", "y", "0y", "1.5y", "1q", "2025-02-29", "2025-13-01", "2025-1-01", "2025/01/01"):
        r = run(log, *STANDARD, "--calibration-interval", wrong)
        assert r.returncode == 1 and "--calibration-interval" in r.stderr, (wrong, r.stderr)


def test_two_instruments_of_a_point_are_named_in_every_output_and_flagged(tmp_path):
    correction = {"file": "rows.csv", "sha256": "ab" * 32, "frequency": 900000000}
    first, second = record("aaaa000000000001", calibration="01-Apr-2007"), record(
        "bbbb000000000002", serial="77777777", calibration="30-Jun-2025", correction=correction, generation=2)
    rows = [("2026-03-01T10:00:%02d.000Z" % s, 10, first["record"]) for s in range(10)]
    rows += [("2026-03-01T10:01:%02d.000Z" % s, 20, second["record"]) for s in range(10)]
    log = write_pair(tmp_path, "2026-03-01", rows, [first, second])
    survey = ("--calibration-interval", "1y", "--site", "Roof, block B", "--operator", "A. Tester", "--note",
              "<after> the swap")

    out = probe_json(log, *survey)
    assert (out["site"], out["operator"], out["note"], out["calibration_interval"]) == (
        "Roof, block B", "A. Tester", "<after> the swap", "1y")
    (probe,) = out["probes"]
    assert probe["several_instruments"] is True and probe["calibration_old"] is True
    assert [(u["record"], u["serial"], u["readings"], u["calibration_age"]) for u in probe["instruments"]] == [
        (first["record"], "00012345", 10, "old"), (second["record"], "77777777", 10, "current")]
    assert probe["instruments"][1]["correction"] == correction

    text = run(log, *STANDARD, *survey).stdout
    for line in ("site        Roof, block B", "operator    A. Tester",
                 "  instrument          QV-8310 serial 00012345, firmware 1.00, calibration 01-Apr-2007; record "
                 "aaaa000000000001, 10 readings",
                 "    calibration       OLD: due 2008-04-01 (interval 1y)",
                 "correction rows.csv (sha256 " + "ab" * 32 + ") at 900000000",
                 "  MORE THAN ONE INSTRUMENT: 2 in these logs"):
        assert line in text, text

    (row,) = csv.DictReader(io.StringIO(run(log, *STANDARD, *survey, "--format", "csv").stdout))
    assert (row["instruments"], row["several_instruments"], row["serial"], row["calibration_age"]) == (
        "2", "1", "00012345;77777777", "old;current")
    assert row["records"] == first["record"] + ";" + second["record"]

    report = tmp_path / "report.html"
    assert run(log, *STANDARD, *survey, "--report", report).returncode == 0
    html = report.read_text(encoding="utf-8")
    for part in ("<th>site</th><td>Roof, block B</td>", "<th>operator</th><td>A. Tester</td>",
                 "<th>note</th><td>&lt;after&gt; the swap</td>", "serial 77777777",
                 "more than one instrument: 2 in these logs", "OLD: due 2008-04-01"):
        assert part in html, part


def test_a_due_date_is_named_as_such_in_the_text_and_the_report(tmp_path):
    log = write_pair(tmp_path, "2026-03-01", [("2026-03-01T10:00:00.000Z", 10, "aaaa000000000001")],
                     [record("aaaa000000000001")])
    due = ("--calibration-interval", "2026-02-01")
    assert probe_json(log, *due)["calibration_interval"] == "2026-02-01"
    text = run(log, *STANDARD, *due).stdout
    for line in ("calibration due 2026-02-01",
                 "    calibration       OLD: due 2026-02-01 (the due date given), readings until "
                 "2026-03-01T10:00:00.000Z"):
        assert line in text, text
    report = tmp_path / "report.html"
    assert run(log, *STANDARD, *due, "--report", report).returncode == 0
    assert "<th>calibration due</th><td>2026-02-01</td>" in report.read_text(encoding="utf-8")


def test_a_re_created_probe_that_answered_the_same_is_one_instrument(tmp_path):
    first, again = record("aaaa000000000001"), record("cccc000000000003", generation=2,
                                                      created="2026-03-01T10:00:30.000Z")
    rows = [("2026-03-01T10:00:%02d.000Z" % s, 10, first["record"]) for s in range(10)]
    rows += [("2026-03-01T10:00:%02d.000Z" % s, 10, again["record"]) for s in range(31, 40)]
    (probe,) = probe_json(write_pair(tmp_path, "2026-03-01", rows, [first, again]))["probes"]
    assert len(probe["instruments"]) == 2 and probe["several_instruments"] is False


def test_rows_whose_record_is_missing_and_logs_without_records_say_so(tmp_path):
    log = write_pair(tmp_path, "2026-03-01", [("2026-03-01T10:00:00.000Z", 10, "dddd000000000004")], [])
    (probe,) = probe_json(log)["probes"]
    assert probe["instruments"] == [dict(probe["instruments"][0], record="dddd000000000004", found=False)]
    text = run(log, *STANDARD).stdout
    assert "record dddd000000000004 is in no .instruments.jsonl beside the logs" in text, text
    plain = tmp_path / "plain.csv"
    plain.write_text("time,elapsed_s,x,y,z,combined,units,status\n2026-03-01T10:00:00.000Z,0,0,0,1,1,V/m,0\n")
    assert "no instrument record: the log names none" in run(plain, *STANDARD).stdout


def test_a_read_csv_log_is_joined_to_its_records_by_probe(tmp_path):
    path = tmp_path / "run.csv"
    path.write_text("time,elapsed_s,probe,x,y,z,combined,units,status\n"
                    "2026-03-01T10:00:00.000Z,0,COM5,0,0,1,1,V/m,0\n"
                    "2026-03-01T10:00:00.000Z,0,COM6,0,0,2,2,V/m,0\n")
    with open(str(tmp_path / "run.instruments.jsonl"), "w") as f:
        for rid, probe, serial in (("aaaa000000000001", "COM5", "11111111"), ("bbbb000000000002", "COM6", "22222222")):
            f.write(json.dumps(record(rid, probe=probe, serial=serial)) + "\n")
    out = probe_json(path)
    assert [(p["probe"], [u["serial"] for u in p["instruments"]]) for p in out["probes"]] == [
        ("COM5", ["11111111"]), ("COM6", ["22222222"])]


def test_the_guide_example_prints_what_it_shows(tmp_path):
    import os
    import re
    guide = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "exposure.md")
    with open(guide, encoding="utf-8") as f:
        section = f.read().split("## Instruments, site and calibration", 1)[1]
    script, shown = re.findall(r"```(?:sh)?\n(.*?)```", section, re.S)[:2]
    env = dict(os.environ, PATH=os.path.dirname(CLI) + os.pathsep + os.environ["PATH"])
    r = subprocess.run(["sh", "-e", "-c", script], cwd=str(tmp_path), env=env, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, universal_newlines=True, timeout=120)
    assert r.returncode == 0, r.stderr

    def normal(line):
        line = re.sub(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z", "TIME", line)
        line = re.sub(r"SIMULATED_\d{4}-\d\d-\d\d", "SIMULATED_DAY", line)
        return re.sub(r"record [0-9a-f]{16}", "record ID", line)

    printed = [normal(line) for line in r.stdout.splitlines()]
    lines = [normal(line) for line in shown.splitlines()]
    # Everything shown between the statement and the figures, which follow the simulated field.
    assert lines[0] == "..." and lines[-1] == "..."
    lines = lines[1:-1]
    start = printed.index(lines[0])
    assert printed[start:start + len(lines)] == lines
    html = (tmp_path / "report.html").read_text(encoding="utf-8")
    for name, value in re.findall(r"^\| (site|operator|note|calibration interval) \| (.*) \|$", section, re.M):
        assert "<th>%s</th><td>%s</td>" % (name, value) in html
    assert 'OLD: due 2008-04-01' in html
