"""Instrument records beside the logs: every row names the record of the
probe that read it, NAME_YYYY-MM-DD.instruments.jsonl holds that record
before the row exists (also after a SIGKILL at any moment), a swapped probe
is a new record, and the files stay readable by plain CSV readers.

ZELPROBE_CLI, ZELPROBE_EMU and ZELPROBE_SERVE_EMU name the programs, as for
test_log; ZELPROBE_SOURCE the source tree (docs/logging.md)."""

import csv
import glob
import hashlib
import json
import os
import random
import re
import shutil
import signal
import sqlite3
import subprocess
import tempfile
import time
import unittest

from test_log import BOUND, CLI, Logger, SteeredLines, wait_for

SOURCE = os.environ.get("ZELPROBE_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
PREFIX = '{"record":"'


def records_of(path):
    """The records of one .instruments.jsonl file, each checked whole: one
    object a line, and an id that is the start of the SHA-256 of the object
    without it."""
    out = []
    with open(path, encoding="utf-8", newline="") as f:
        text = f.read()
    assert text == "" or text.endswith("\n"), path + " ends in the middle of a record"
    for line in text.splitlines():
        record = json.loads(line)
        assert line.startswith(PREFIX + record["record"] + '",'), line
        content = "{" + line[len(PREFIX) + len(record["record"]) + 2:]
        assert hashlib.sha256(content.encode("utf-8")).hexdigest()[:16] == record["record"], line
        out.append(record)
    return out


def consistent_pairs(folder):
    """{csv path: (rows, {id: record})}; fails when a row names a record its
    day's file does not hold."""
    out = {}
    for path in sorted(glob.glob(os.path.join(folder, "*.csv"))):
        with open(path, newline="") as f:
            text = f.read()
        rows = list(csv.DictReader(text.splitlines()))
        jsonl = path[:-len(".csv")] + ".instruments.jsonl"
        records = {r["record"]: r for r in records_of(jsonl)} if os.path.exists(jsonl) else {}
        for row in rows:
            # A row is a reading of a probe that was created (the attempts to
            # create a lost one again are in the events file), so every row
            # names its record.
            assert row["record"] in records, (path, row, sorted(records))
            assert records[row["record"]]["probe"] == row["probe"], (row, records[row["record"]])
        out[path] = (rows, records)
    return out


class Fixture(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="zelprobe-instruments-")
        self.logs = os.path.join(self.folder, "logs")

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def start(self, args, env=None):
        """A logger that a failing test leaves behind is killed, so it cannot
        take a later test's terminal once its number comes round again."""
        logger = Logger(args, env=env)
        self.addCleanup(lambda: logger.process.poll() is None and logger.stop(signal.SIGKILL))
        return logger

    def pairs(self):
        return consistent_pairs(self.logs)

    def rows(self):
        return [row for rows, _ in self.pairs().values() for row in rows]


class Swapped(Fixture):
    def test_a_probe_swapped_behind_its_line_is_a_second_record_and_the_summary_names_both(self):
        lines = SteeredLines("8310")
        try:
            port = lines.ports[0]
            logger = self.start(["--dir", self.logs, "--interval", "0.05", "--retry-max", "1", "--probe",
                             "QV-8310@" + port], env=lines.env())
            wait_for("readings", lambda: len(self.rows()) >= 5)
            # Another probe behind the same line: its serial and calibration differ.
            self.assertIn("OK", lines.ask(1, "set serial 77777777"))
            self.assertIn("OK", lines.ask(1, "set calibration 06 30 2024"))
            self.assertIn("OK", lines.ask(1, "fault noreply always"))
            wait_for("the loss", lambda: len([r for r in self.rows() if r["status"] != "0"]) >= 3)
            self.assertIn("OK", lines.ask(1, "fault clear"))
            wait_for("readings of the second probe", lambda: len(
                {r["record"] for r in self.rows() if r["status"] == "0"}) == 2)
            self.assertEqual(logger.stop(), 0, logger.stderr())

            ((rows, records),) = self.pairs().values()
            self.assertEqual(len(records), 2, records)
            first, second = sorted(records.values(), key=lambda r: r["generation"])
            self.assertEqual((first["serial"], first["calibration"]), ("00012345", "01-Apr-2007"))
            self.assertEqual((second["serial"], second["calibration"]), ("77777777", "30-Jun-2024"))
            self.assertEqual((first["generation"], second["generation"]), (1, 2))
            self.assertLess(first["created"], second["created"])
            # Rows in order name the first instrument, then the second, never back.
            named = [r["record"] for r in rows if r["record"]]
            switch = named.index(second["record"])
            self.assertEqual(set(named[:switch]), {first["record"]})
            self.assertEqual(set(named[switch:]), {second["record"]})
            self.assertTrue(all(r["time"] >= second["created"] for r in rows if r["record"] == second["record"]))
            err = logger.stderr()
            self.assertIn("record %s: QV-8310 serial 00012345, calibration 01-Apr-2007" % first["record"], err)
            self.assertRegex(err, r"record %s: QV-8310 serial 77777777, calibration 30-Jun-2024; re-created \S+ "
                                  r"answering another serial: another instrument" % second["record"])

            # The assessment of that log names both, and flags their old calibrations.
            (log,) = self.pairs()
            report = os.path.join(self.folder, "report.html")
            r = subprocess.run([CLI, "exposure", log, "--standard", "icnirp-2020-public", "--frequency", "900MHz",
                                "--calibration-interval", "1y", "--site", "bench", "--format", "json", "--report",
                                report], capture_output=True, text=True, timeout=BOUND)
            self.assertEqual(r.returncode, 0, r.stderr)
            (point,) = json.loads(r.stdout)["probes"]
            self.assertTrue(point["several_instruments"])
            self.assertEqual([(u["record"], u["serial"], u["calibration_age"]) for u in point["instruments"]],
                             [(first["record"], "00012345", "old"), (second["record"], "77777777", "old")])
            with open(report, encoding="utf-8") as f:
                html = f.read()
            for part in ("serial 00012345", "serial 77777777", "more than one instrument", "<td>bench</td>"):
                self.assertIn(part, html)
        finally:
            lines.close()

    def test_a_re_created_probe_gets_its_settings_again_and_the_same_instrument_is_said_so(self):
        lines = SteeredLines("7124GRE")
        try:
            logger = self.start(["--dir", self.logs, "--interval", "0.05", "--retry-max", "1", "--units", "2",
                             "--probe", "QV-71xx@" + lines.ports[0]], env=lines.env())
            wait_for("readings", lambda: len(self.rows()) >= 3)
            self.assertIn("OK", lines.ask(1, "fault noreply always"))
            wait_for("the loss", lambda: len([r for r in self.rows() if r["status"] != "0"]) >= 3)
            self.assertIn("OK", lines.ask(1, "fault clear"))
            wait_for("readings after the return", lambda: len(
                {r["record"] for r in self.rows() if r["status"] == "0"}) == 2)
            self.assertEqual(logger.stop(), 0, logger.stderr())
            rows = [r for r in self.rows() if r["status"] == "0"]
            # The units chosen at the start hold after the re-creation too.
            self.assertEqual({r["units"] for r in rows}, {rows[0]["units"]})
            self.assertNotEqual(rows[0]["units"], "V/m")
            self.assertRegex(logger.stderr(), r"; re-created \S+, the same instrument")
        finally:
            lines.close()


class Killed(Fixture):
    def check_after_restart(self, env, args):
        # A restart on the same folder adds its own record and keeps the pair whole.
        before = sum(len(rec) for _, rec in self.pairs().values())
        logger = self.start(args + ["--count", "2"], env=env)
        self.assertEqual(logger.stop(None), 0, logger.stderr())
        self.assertEqual(sum(len(rec) for _, rec in self.pairs().values()), before + 1)

    def test_sigkill_at_random_moments_around_a_creation_leaves_no_row_without_its_record(self):
        lines = SteeredLines("8310")
        try:
            args = ["--dir", self.logs, "--interval", "0.02", "--retry-max", "1", "--sync", "5", "--probe",
                    "QV-8310@" + lines.ports[0]]
            seed = random.randrange(1 << 30)
            pick = random.Random(seed)
            for n in range(8):
                with self.subTest(seed=seed, run=n):
                    # The first creation: killed within its first few hundred milliseconds.
                    logger = self.start(args, env=lines.env())
                    time.sleep(pick.uniform(0, 0.4))
                    logger.stop(signal.SIGKILL)
                    self.pairs()
                    # A re-creation: killed at a random moment after the line answers again.
                    answered = len([r for r in self.rows() if r["status"] == "0"])
                    logger = self.start(args, env=lines.env())
                    wait_for("readings", lambda: len([r for r in self.rows() if r["status"] == "0"]) > answered + 2)
                    self.assertIn("OK", lines.ask(1, "fault noreply always"))
                    count = len(self.rows())
                    wait_for("the loss", lambda: len([r for r in self.rows()[count:] if r["status"] != "0"]) >= 3)
                    self.assertIn("OK", lines.ask(1, "fault clear"))
                    time.sleep(pick.uniform(0, 1.5))
                    logger.stop(signal.SIGKILL)
                    self.pairs()
            self.check_after_restart(lines.env(), args)
        finally:
            lines.close()


class Readers(Fixture):
    def test_python_csv_and_sqlite3_import_read_the_rows_and_join_them_to_their_records(self):
        logger = self.start(["--dir", self.logs, "--interval", "0.02", "--count", "5"])
        self.assertEqual(logger.stop(None), 0, logger.stderr())
        ((path, (rows, records)),) = self.pairs().items()
        self.assertEqual(len(rows), 5)
        ((record_id, record),) = records.items()
        self.assertEqual((record["model"], record["serial"], record["calibration"]),
                         ("QV-8310", "12345678", "APR-01-2007"))
        database = os.path.join(self.folder, "log.db")
        subprocess.run(["sqlite3", database], input=".mode csv\n.import '%s' readings\n" % path, text=True,
                       check=True, timeout=BOUND)
        with sqlite3.connect(database) as db:
            db.execute("CREATE TABLE instruments (record TEXT, serial TEXT, calibration TEXT)")
            jsonl = path[:-len(".csv")] + ".instruments.jsonl"
            for r in records_of(jsonl):
                db.execute("INSERT INTO instruments VALUES (?, ?, ?)", (r["record"], r["serial"], r["calibration"]))
            joined = db.execute("SELECT count(*), min(serial), min(calibration) FROM readings JOIN instruments "
                                "USING (record) WHERE status = '0'").fetchone()
        self.assertEqual(joined, (5, "12345678", "APR-01-2007"))

    def test_read_csv_writes_one_record_per_probe_beside_its_file_and_begins_it_afresh(self):
        lines = SteeredLines("8310", "8310")
        try:
            out = os.path.join(self.folder, "run.csv")
            correction = os.path.join(self.folder, "rows.csv")
            with open(correction, "w") as f:
                f.write("# freq,fx,fy,fz\n100,1.0,1.0,1.0\n300,1.2,1.1,1.0\n")
            for _ in range(2):
                r = subprocess.run([CLI, "read", "--count", "2", "--interval", "0", "--format", "none", "--csv", out,
                                    "--probe", "QV-8310@" + lines.ports[0], "--probe", "QV-8310@" + lines.ports[1],
                                    "--correction", correction, "--frequency", "200"],
                                   env=dict(os.environ, **lines.env()), capture_output=True, text=True,
                                   timeout=BOUND)
                self.assertEqual(r.returncode, 0, r.stderr)
                records = records_of(os.path.join(self.folder, "run.instruments.jsonl"))
                self.assertEqual([x["probe"] for x in records], lines.ports)
            with open(correction, "rb") as f:
                digest = hashlib.sha256(f.read()).hexdigest()
            for x in records:
                self.assertEqual(x["correction"], {"file": correction, "sha256": digest, "frequency": 200})
            with open(out, newline="") as f:
                self.assertEqual({row["probe"] for row in csv.DictReader(f)}, set(lines.ports))
        finally:
            lines.close()


    def test_a_coefficient_file_calibrates_the_readings_and_its_digest_is_in_the_record(self):
        lines = SteeredLines("8310CAL")
        try:
            table = os.path.join(self.folder, "probe.cof")
            with open(table, "w", newline="") as f:
                multipliers = ("0.01234", "0.12340", "1.23400", "12.3400")
                for i in range(72):  # offset 0, a multiplier per range, exponent 0.9
                    f.write(("0.90000" if i % 3 == 2 else multipliers[i // 18] if i % 3 else "0.00000") + "\r\n")
            combined = []
            for extra in ([], ["--coefficients", table]):
                out = os.path.join(self.folder, "run%d.csv" % len(extra))
                r = subprocess.run([CLI, "read", "--count", "1", "--format", "none", "--csv", out, "--model",
                                    "QV-8310 ZEL-CAL", "--connection", lines.ports[0]] + extra,
                                   env=dict(os.environ, **lines.env()), capture_output=True, text=True,
                                   timeout=BOUND)
                self.assertEqual(r.returncode, 0, r.stderr)
                with open(out, newline="") as f:
                    combined.append(float(next(csv.DictReader(f))["combined"]))
                (record,) = records_of(out[:-len(".csv")] + ".instruments.jsonl")
            with open(table, "rb") as f:
                digest = hashlib.sha256(f.read()).hexdigest()
            self.assertEqual(record["coefficients"], {"file": table, "sha256": digest})
            # The file's table, not the probe's own, made the second reading.
            self.assertNotAlmostEqual(combined[0], combined[1], places=2)
        finally:
            lines.close()


class Upgrade(Fixture):
    def test_a_file_of_today_begun_without_the_record_column_is_refused_untouched(self):
        os.makedirs(self.logs)
        path = os.path.join(self.logs, time.strftime("SIMULATED_%Y-%m-%d.csv", time.gmtime()))
        old = ("time,elapsed_s,probe,x,y,z,combined,units,status,text\n"
               "2026-01-01T00:00:00.000Z,0.1,SIMULATED,1,2,3,4,V/m,0,\n")
        with open(path, "w") as f:
            f.write(old)
        r = subprocess.run([CLI, "log", "--dir", self.logs, "--count", "1"], capture_output=True, text=True,
                           timeout=BOUND)
        self.assertEqual(r.returncode, 3, r.stderr)
        self.assertIn("an earlier version's (no record column); log into another --dir", r.stderr)
        with open(path) as f:
            self.assertEqual(f.read(), old)


class Guide(Fixture):
    def test_the_commands_of_the_logging_guide_give_what_it_shows(self):
        with open(os.path.join(SOURCE, "docs", "logging.md"), encoding="utf-8") as f:
            guide = f.read()
        section = guide[guide.index("## Instrument records"):]
        block = re.search(r"```sh\n(.*?)```", section, re.S).group(1)
        commands = [line for line in block.splitlines() if line.startswith("zelprobe ")]
        self.assertTrue(commands)
        for command in commands:
            words = command.split()
            r = subprocess.run([CLI] + words[1:], cwd=self.folder, capture_output=True, text=True, timeout=BOUND)
            self.assertEqual(r.returncode, 0, (command, r.stderr))
        (jsonl,) = glob.glob(os.path.join(self.logs, "SIMULATED_*.instruments.jsonl"))
        records = records_of(jsonl)
        self.assertEqual(len(records), len(commands))
        shown = json.loads(re.search(r"^(\{\"record\".*\})$", section, re.M).group(1))
        # The example's members, in its order, are those written, and so are its probe's texts.
        self.assertEqual(list(records[0]), list(shown))
        for member in ("probe", "label", "model", "serial", "firmware", "calibration", "units", "range", "axes",
                       "correction", "coefficients", "generation"):
            self.assertEqual(records[0][member], shown[member], member)
        self.assertEqual(len(self.rows()), 5)


if __name__ == "__main__":
    unittest.main()
