#!/usr/bin/env python3
"""The list recorded in a history database, grenlix --history LIST DB, as
whole runs on the real lists and on weeks made from them.

The weeks: nodelist.362 (1996-12-27), the week after it as nodelist.362 with
nodediff.003 applied (1997-01-03), and a week made here from that one, a
node's sysop changed and a node gone (1997-01-10). What the database holds
is read with Python's sqlite3 and held to a model written here: every node
of every week as the list's format defines it, and its versions, the runs
of weeks in which a node was listed the same. The records are made in order
and out of order, twice, by recorders at once, and by recorders killed at
any moment; files that are no history database of this version are refused
and left as they were.

    python3 tests/runs/history_runs.py --exe build/grenlix [--data-dir ../shared/data]
"""

import binascii
import datetime
import json
import os
import random
import re
import shutil
import signal
import sqlite3
import sys
import tempfile
import time
import unittest

import fixtures
from fixtures import CRLF
import native_runs
from native_runs import data, header

TIMEOUT = 120
STATUSES = {"zone": "Zone", "region": "Region", "host": "Host", "hub": "Hub", "pvt": "Pvt", "hold": "Hold",
            "down": "Down", "": ""}
FIELDS = ("status", "zone", "net", "name", "location", "sysop", "phone", "speed", "flags")


def lines_of(list_data):
    """A list's lines up to its Ctrl-Z, CR LF or LF (as nodelist.003 is kept) taken off."""
    lines = list_data.split(b"\x1a")[0].replace(CRLF, b"\n").split(b"\n")
    return lines[:-1] if lines and not lines[-1] else lines


def week_of(date, lines):
    """A list of `date` with these lines after its first, its CRC stated."""
    body = b"".join(line + CRLF for line in lines)
    return header(date, binascii.crc_hqx(body, 0)) + CRLF + body + b"\x1a"


def nodes_of(list_data):
    """{address: fields} of a list's node lines, the first of an address
    kept: the model of what a week records."""
    nodes, zone, net = {}, None, None
    for raw in lines_of(list_data)[1:]:
        if not raw or raw.startswith(b";"):
            continue
        field = raw.split(b",")
        keyword, number = field[0].strip(b" ").decode("latin-1"), int(field[1])
        status = STATUSES.get(keyword.lower(), keyword)
        if status == "Zone":
            zone = net = number
        elif status in ("Region", "Host"):
            net = number
        address = "%d:%d/%d" % (zone, net, 0 if status in ("Zone", "Region", "Host") else number)

        def text(i, strip, blank=False):
            value = field[i].strip(strip)
            return (value.replace(b"_", b" ") if blank else value).decode("cp437")
        flags = ",".join(f.strip(b" ").decode("cp437") for f in field[7:] if f.strip(b" "))
        nodes.setdefault(address, (status, zone, net, text(2, b" _", True), text(3, b" _", True),
                                   text(4, b" _", True), text(5, b" "), text(6, b" "), flags))
    return nodes


def versions_of(weeks):
    """The versions the weeks {date: nodes} make: {(address, fields, first, last)}."""
    versions, open_at = set(), {}
    dates = sorted(weeks)
    for i, date in enumerate(dates):
        for address, fields in weeks[date].items():
            run = open_at.get(address)
            if run and run[0] == fields and run[2] == dates[i - 1]:
                open_at[address] = (fields, run[1], date)
            else:
                if run:
                    versions.add((address, run[0], run[1], run[2]))
                open_at[address] = (fields, date, date)
    versions.update((address, run[0], run[1], run[2]) for address, run in open_at.items())
    return versions


def stored(db_path):
    """(weeks, versions) as the database holds them, read as a sqlite3 user would."""
    with sqlite3.connect("file:%s?mode=ro" % db_path, uri=True) as db:
        weeks = [row[0] for row in db.execute("SELECT date FROM week ORDER BY date")]
        rows = db.execute("SELECT address, %s, first_date, last_date FROM node" % ", ".join(FIELDS))
        versions = {(row[0], tuple(row[1:-2]), row[-2], row[-1]) for row in rows}
    return weeks, versions


def grenlix(*words, cwd):
    done = fixtures.run([native_runs.EXE] + list(words), TIMEOUT, capture_output=True, cwd=cwd)
    return done.returncode, done.stderr.decode("utf-8", "replace")


def file_bytes(path):
    with open(path, "rb") as f:
        return f.read()


class Weeks:
    """The three weeks, their files written into a folder, and their models."""

    DATES = ("1996-12-27", "1997-01-03", "1997-01-10")

    def __init__(self, root):
        self.root = root
        first, after = data("nodelist.362"), data("nodelist.003")
        lines = lines_of(after)[1:]
        # 1997-01-10: the first node of a net with a sysop gets another, and
        # the node after it is gone.
        at = next(i for i, line in enumerate(lines) if line.startswith(b",") and line.count(b",") >= 7)
        changed = lines[at].split(b",")
        changed[4] = b"Another_Sysop"
        self.changed = lines[at]
        lines[at] = b",".join(changed)
        del lines[at + 1]
        made = week_of(datetime.date(1997, 1, 10), lines)
        self.write("nodelist.362", first)
        self.write("nodediff.003", data("nodediff.003"))
        self.write("nodelist.003", after)
        self.write("made/nodelist.010", made)
        # What a run is given for each week: the list, the list and the diff
        # after it, the list made here.
        self.inputs = dict(zip(self.DATES, ("nodelist.362", "nodediff.003", "made/nodelist.010")))
        self.nodes = dict(zip(self.DATES, (nodes_of(first), nodes_of(after), nodes_of(made))))

    def write(self, name, content):
        path = os.path.join(self.root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)

    def versions(self, dates):
        return versions_of({date: self.nodes[date] for date in dates})


class HistoryRuns(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="grenlix-history-")
        self.addCleanup(shutil.rmtree, self.root)
        self.weeks = Weeks(self.root)
        self.db = os.path.join(self.root, "history.db")

    def record(self, date, *options, db="history.db"):
        return grenlix(*options, "--history", self.weeks.inputs[date], db, cwd=self.root)

    def assert_holds(self, dates, db=None):
        weeks, versions = stored(db or self.db)
        self.assertEqual(weeks, sorted(dates))
        expected = self.weeks.versions(dates)
        self.assertEqual(len(versions), len(expected))
        self.assertEqual(versions, expected)

    def test_weeks_in_any_order_give_the_same_versions(self):
        first, second, third = Weeks.DATES
        # The model's own figures, so that a model that changed nothing
        # cannot pass: the node changed has two versions, the node gone ends.
        model = self.weeks.versions(Weeks.DATES)
        self.assertEqual(len(self.weeks.nodes[first]), 33699)
        self.assertEqual(len(self.weeks.nodes[third]), len(self.weeks.nodes[second]) - 1)
        changed = [v[0] for v in model if v[1][5] == "Another Sysop"]
        self.assertEqual(len(changed), 1)
        spans = sorted((v[2], v[3]) for v in model if v[0] == changed[0])
        self.assertEqual((len(spans), spans[-2][1], spans[-1]), (2, second, (third, third)))
        gone = set(self.weeks.nodes[second]) - set(self.weeks.nodes[third])
        self.assertEqual(len(gone), 1)
        self.assertEqual(max(v[3] for v in model if v[0] in gone), second)
        for order in ((first, second, third), (third, first, second), (second, third, first)):
            with self.subTest(order=order):
                if os.path.exists(self.db):
                    os.remove(self.db)
                for date in order:
                    self.assertEqual(self.record(date), (0, ""))
                self.assert_holds(Weeks.DATES)
        with sqlite3.connect(self.db) as db:
            self.assertEqual(db.execute("SELECT date, day, network, file, crc FROM week ORDER BY date").fetchall(),
                             [(first, 362, "FidoNet", "nodelist.362", 21696),
                              (second, 3, "FidoNet", "nodediff.003", 2616),
                              (third, 10, "FidoNet", "nodelist.010", binascii.crc_hqx(
                                  file_bytes(os.path.join(self.root, "made/nodelist.010")).split(CRLF, 1)[1]
                                  .split(b"\x1a")[0], 0))])

    def test_a_week_recorded_again_changes_nothing(self):
        first, second, _ = Weeks.DATES
        self.assertEqual(self.record(first), (0, ""))
        self.assertEqual(self.record(second), (0, ""))
        before = file_bytes(self.db)
        self.assertEqual(self.record(first, "--unchanged-status"), (8, ""))
        self.assertEqual(self.record(first), (0, ""))
        status, err = self.record(first, "-v")
        self.assertEqual(status, 0)
        self.assertRegex(err, r"grenlix: history\.db: unchanged, the week recorded already: 1996-12-27, 33699 nodes\n$")
        # The same week by the real list of its date: the nodes are the
        # same as those the diff made.
        self.assertEqual(grenlix("--unchanged-status", "--history", "nodelist.003", "history.db", cwd=self.root),
                         (8, ""))
        self.assertEqual(file_bytes(self.db), before)
        self.assertEqual(sorted(os.listdir(self.root)),
                         ["history.db", "made", "nodediff.003", "nodelist.003", "nodelist.362"])
        status, err = self.record(Weeks.DATES[2], "-v")
        self.assertEqual(status, 0)
        self.assertRegex(err, r"grenlix: history\.db: week recorded: 1997-01-10, %d nodes\n$"
                         % len(self.weeks.nodes[Weeks.DATES[2]]))

    def test_refusals_leave_every_file_as_it_was(self):
        first = Weeks.DATES[0]
        self.assertEqual(self.record(first, db="recorded.db"), (0, ""))
        recorded = file_bytes(os.path.join(self.root, "recorded.db"))
        newer = bytearray(recorded)
        newer[60:64] = (3).to_bytes(4, "big")  # the header's user_version: the schema version
        other = os.path.join(self.root, "other.db")
        with sqlite3.connect(other) as db:
            db.execute("CREATE TABLE t (x)")
        other_bytes = file_bytes(other)
        os.remove(other)
        lines = lines_of(data("nodelist.362"))[1:]
        long_line = next(line for line in lines if line.startswith(b",")) + b",XX" * 90
        cases = [
            # (what, the database's bytes or None for none, the words before it, status, message)
            ("a text file", b"some notes\n", ["nodelist.362"], 3,
             r"history\.db: not a history database \(file is not a database\)"),
            ("a truncated history", recorded[:len(recorded) // 2], ["nodelist.362"], 3,
             r"history\.db: a damaged history database \((truncated: \d+ bytes of \d+|database disk image is malformed)\)"),
            ("a newer schema", bytes(newer), ["nodelist.362"], 3,
             r"history\.db: a history database of schema version 3, newer than this program knows \(2\); "
             r"left as it is"),
            ("another program's database", other_bytes, ["nodelist.362"], 3,
             r"history\.db: an SQLite database of another program, not a history database"),
            ("an undated list", None, ["undated"], 3,
             r"undated: states no date in its first line: a week is recorded by its date"),
            ("a line too long", None, ["long"], 3,
             r"long: line \d+ is too long to record whole \(255 characters or more\)"),
            ("a point list", None, ["points"], 6, r"points: is a point list, not a nodelist"),
            ("a CRC under --strict", None, ["--strict", "bad"], 7,
             r"bad: refused: the list's CRC does not match its header: header \d{5}, list \d{5}"),
            ("no list", recorded, ["missing"], 3, r"missing: cannot open the nodelist: no such file or directory.*"),
        ]
        self.weeks.write("undated", b";A a list with no date\r\n" + b"\r\n".join(lines[:50]) + b"\r\n")
        self.weeks.write("long", week_of(datetime.date(1997, 1, 10), lines[:40] + [long_line]))
        self.weeks.write("points", week_of(datetime.date(1997, 1, 10), [b"Boss,2:5020/1042", b",1,Point,,,,,"]))
        bad = bytearray(week_of(datetime.date(1997, 1, 10), lines[:50]))
        bad[200] ^= 1
        self.weeks.write("bad", bytes(bad))
        for what, db_bytes, given, status, message in cases:
            with self.subTest(what):
                if os.path.exists(self.db):
                    os.remove(self.db)
                if db_bytes is not None:
                    self.weeks.write("history.db", db_bytes)
                before = fixtures.snapshot(os.fsencode(self.root))
                got, err = grenlix("--history", *given, "history.db", cwd=self.root)
                self.assertEqual(got, status, err)
                self.assertRegex(err, "^grenlix: " + message + "\n$")
                self.assertEqual(fixtures.snapshot(os.fsencode(self.root)), before)

    def test_the_list_or_a_file_it_read_is_no_database(self):
        for given, db in (("nodelist.362", "nodelist.362"), ("nodediff.003", "nodelist.362"),
                          ("nodediff.003", "./nodediff.003"), ("nodelist.362", "-")):
            with self.subTest(given=given, db=db):
                before = fixtures.snapshot(os.fsencode(self.root))
                status, err = grenlix("--history", given, db, cwd=self.root)
                self.assertEqual(status, 5)
                self.assertEqual(err, "grenlix: %s: is the nodelist itself\n" % db if db != "-" else
                                 "grenlix: -: a history database is a file: give its name, not standard output\n")
                self.assertEqual(fixtures.snapshot(os.fsencode(self.root)), before)

    def test_a_database_is_read_as_its_newest_week(self):
        for given in ("nodelist.003", "nodelist.362"):
            self.assertEqual(grenlix("--history", given, "history.db", cwd=self.root), (0, ""))

        def run(*words):
            status, err = grenlix(*words, cwd=self.root)
            self.assertEqual((status, err), (0, ""), words)

        for given, out in (("history.db", "db"), ("nodelist.003", "list")):
            run(given, out + ".inf")
            run("--nodes", "--format=json", given, out + ".json")
        # Every line as listed, also where its fields do not give it back
        # (nodelist.003 has a Host line with blanks about its name, lines
        # with empty flags): the same information file, the same entries,
        # and no change from the list to the week rebuilt.
        inf_db, inf_list = (file_bytes(os.path.join(self.root, out + ".inf")) for out in ("db", "list"))
        self.assertIn(b"Host 2:244 -  Fidonet Hessen  [", inf_list)
        self.assertEqual(inf_db, inf_list)
        db, listed = (json.loads(file_bytes(os.path.join(self.root, out + ".json"))) for out in ("db", "list"))
        self.assertEqual(db["entries"], listed["entries"])
        changes = fixtures.run([native_runs.EXE, "-q", "--nodes", "--changes=nodelist.003", "history.db", "-"],
                               TIMEOUT, capture_output=True, cwd=self.root)
        self.assertEqual(changes.returncode, 0, changes.stderr)
        self.assertTrue(changes.stdout.endswith(b"\r\n\r\n0 added, 0 removed, 0 changed\r\n"), changes.stdout)
        self.assertEqual(db["list"]["files"], ["history.db"])
        self.assertIsNone(db["list"]["crc"]["stated"])
        self.assertEqual(db["totals"], listed["totals"])

    def test_a_database_that_is_no_history_is_refused_as_a_list(self):
        self.assertEqual(self.record(Weeks.DATES[0]), (0, ""))
        recorded = file_bytes(self.db)
        other = os.path.join(self.root, "other.db")
        with sqlite3.connect(other) as db:
            db.execute("CREATE TABLE t (x)")
        self.weeks.write("damaged.db", recorded[:len(recorded) // 2])
        self.weeks.write("weekless.db", recorded)
        with sqlite3.connect(os.path.join(self.root, "weekless.db")) as db:
            db.executescript("DELETE FROM week; DELETE FROM node; DELETE FROM place;")
        cases = [
            ("other.db", None, r"other\.db: an SQLite database, not a history database"),
            ("weekless.db", None, r"weekless\.db: a history database with no week recorded"),
            ("damaged.db", None, r"damaged\.db: a damaged history database \(.+\)"),
            ("-", "history.db",
             r"standard input: an SQLite database is read from its file, not from standard input or a pipe: "
             r"give the file's name instead"),
        ]
        for given, stdin, message in cases:
            for words in ([given, "out.inf"], ["--nodes", "--format=json", given, "out.json"]):
                with self.subTest(given=given, words=words):
                    before = fixtures.snapshot(os.fsencode(self.root))
                    with open(os.path.join(self.root, stdin) if stdin else os.devnull, "rb") as source:
                        done = fixtures.run([native_runs.EXE] + words, TIMEOUT, capture_output=True,
                                            cwd=self.root, stdin=source)
                    self.assertEqual(done.returncode, 3, done.stderr)
                    self.assertRegex(done.stderr.decode(), "^grenlix: " + message + "\n$")
                    self.assertEqual(fixtures.snapshot(os.fsencode(self.root)), before)

    def test_recorders_at_once_all_succeed(self):
        # Six weeks: the three, and three more made from the last, each a
        # node gone.
        lines = lines_of(file_bytes(os.path.join(self.root, "made/nodelist.010")))[1:]
        dates = list(Weeks.DATES)
        for n in range(3):
            date = datetime.date(1997, 1, 17) + datetime.timedelta(days=7 * n)
            del lines[100 + n]
            name = "made/nodelist.%03d" % date.timetuple().tm_yday
            content = week_of(date, lines)
            self.weeks.write(name, content)
            self.weeks.inputs[date.isoformat()] = name
            self.weeks.nodes[date.isoformat()] = nodes_of(content)
            dates.append(date.isoformat())
        procs = [fixtures.start([native_runs.EXE, "--history", self.weeks.inputs[date], "history.db"], cwd=self.root,
                                stderr=fixtures.subprocess.PIPE) for date in dates]
        statuses = fixtures.wait_all(procs, TIMEOUT)
        errors = [p.stderr.read() for p in procs]
        for p in procs:
            p.stderr.close()
        self.assertEqual(statuses, [0] * len(dates), errors)
        self.assert_holds(dates)

    def test_a_recorder_killed_at_any_moment(self):
        first, second, third = Weeks.DATES
        self.assertEqual(self.record(first), (0, ""))
        started = time.monotonic()
        self.assertEqual(self.record(second, db="timed.db"), (0, ""))
        took = time.monotonic() - started
        chance = random.Random(33)
        for attempt in range(10):
            date = (second, third)[attempt % 2]
            with self.subTest(attempt=attempt):
                before, _ = stored(self.db)
                proc = fixtures.start([native_runs.EXE, "--history", self.weeks.inputs[date], "history.db"],
                                      cwd=self.root)
                time.sleep(chance.uniform(0, took))
                fixtures.end_session(proc)
                # What the kill left, looked at in a copy (its journal too),
                # so that the next recorder meets it as it was.
                aside = os.path.join(self.root, "aside")
                shutil.rmtree(aside, ignore_errors=True)
                os.mkdir(aside)
                for name in os.listdir(self.root):
                    if name.startswith("history.db"):
                        shutil.copy(os.path.join(self.root, name), aside)
                weeks, _ = stored(os.path.join(aside, "history.db"))
                self.assertIn(weeks, (before, sorted(set(before) | {date})))
                self.assert_holds(weeks, db=os.path.join(aside, "history.db"))
                self.assertEqual(self.record(date), (0, ""))
                self.assert_holds(sorted(set(weeks) | {date}))

    def test_the_first_recorder_killed_leaves_no_file_or_the_whole_week(self):
        first = Weeks.DATES[0]
        started = time.monotonic()
        self.assertEqual(self.record(first, db="timed.db"), (0, ""))
        took = time.monotonic() - started
        os.remove(os.path.join(self.root, "timed.db"))
        listed = sorted(os.listdir(self.root))
        chance = random.Random(34)
        for attempt in range(10):
            with self.subTest(attempt=attempt):
                proc = fixtures.start([native_runs.EXE, "--history", self.weeks.inputs[first], "history.db"],
                                      cwd=self.root)
                time.sleep(chance.uniform(0, took))
                fixtures.end_session(proc)
                left = sorted(os.listdir(self.root))
                self.assertIn(left, (listed, sorted(listed + ["history.db"])))
                if "history.db" in left:
                    self.assert_holds([first])
                    # A database with its week: a list as any other.
                    self.assertEqual(grenlix("-q", "history.db", "out.inf", cwd=self.root), (0, ""))
                    for name in ("history.db", "out.inf"):
                        os.remove(os.path.join(self.root, name))

    def record_four_weeks(self):
        """The three weeks and a fourth, 1997-01-17: nodelist.003 again but
        for 1:1/3, gone. So 1:1/1, whose sysop 1997-01-10 changed, has three
        versions; 1:1/2, gone on 1997-01-10, is back; and 1:1/3 is gone in
        the newest week."""
        lines = lines_of(data("nodelist.003"))[1:]
        at = lines.index(self.weeks.changed)
        self.assertEqual([line.split(b",")[1] for line in lines[at:at + 3]], [b"1", b"2", b"3"])
        del lines[at + 2]
        self.weeks.write("made/nodelist.017", week_of(datetime.date(1997, 1, 17), lines))
        self.weeks.inputs["1997-01-17"] = "made/nodelist.017"
        for date in sorted(self.weeks.inputs):
            self.assertEqual(self.record(date), (0, ""))

    def run_on(self, *words):
        done = fixtures.run([native_runs.EXE, "-q"] + list(words) + ["-"], TIMEOUT, capture_output=True,
                            cwd=self.root)
        return done.returncode, done.stdout, done.stderr.decode("utf-8", "replace")

    def test_find_in_a_database_gives_every_version_of_each_node_found(self):
        self.record_four_weeks()
        geno, other = "Geno DellaMattia", "Another Sysop"
        changed = [("1996-12-27", "1997-01-03", geno), ("1997-01-10", "1997-01-10", other),
                   ("1997-01-17", None, geno)]
        cases = [
            # (what, the node found, its versions (from, to, sysop), its timeline)
            ("1:1/1", "1:1/1", changed, ["1996-12-27 to 1997-01-03", "1997-01-10 to 1997-01-10", "since 1997-01-17"]),
            # A sysop held by an old version only, in another case, underscores as blanks.
            ("another_SYSOP", "1:1/1", changed, None),
            ("1:1/2", "1:1/2", [("1996-12-27", "1997-01-03", "Zonegate 2"), ("1997-01-17", None, "Zonegate 2")],
             ["1996-12-27 to 1997-01-03", "then gone", "since 1997-01-17"]),
            # Gone in the newest week, found all the same.
            ("1:1/3", "1:1/3", [("1996-12-27", "1997-01-10", "Zonegate 3")], ["1996-12-27 to 1997-01-10", "then gone"]),
        ]
        for what, address, versions, timeline in cases:
            with self.subTest(what=what):
                status, out, err = self.run_on("--find=" + what, "--format=json", "history.db")
                self.assertEqual((status, err), (0, ""))
                entries = json.loads(out)["entries"]
                self.assertEqual([(e["node"], e["from"], e["to"], e["sysop"]) for e in entries],
                                 [(address,) + version for version in versions])
                # Each version as --nodes gives the node in a week it was listed so.
                for entry in entries:
                    status, listed, _ = self.run_on("--find=" + address, "--format=json",
                                                    self.weeks.inputs[entry.pop("from")])
                    entry.pop("to")
                    self.assertEqual(entry, json.loads(listed)["entries"][0])
                status, out, err = self.run_on("--find=" + what, "--format=csv", "history.db")
                rows = out.decode().split("\r\n")
                self.assertTrue(rows[0].endswith(",net,from,to"), rows[0])
                self.assertEqual([tuple(row.split(",")[-2:]) for row in rows[1:-1]],
                                 [(v[0], v[1] or "") for v in versions])
                status, out, err = self.run_on("--find=" + what, "--format=html", "history.db")
                self.assertEqual(out.count(b'id="%s"' % address.encode()), 1)
                self.assertEqual(out.count(b" \xc2\xb7 listed "), len(versions))
                self.assertIn(b"listed since 1997-01-17" if versions[-1][1] is None else
                              b"listed %s to %s" % (versions[-1][0].encode(), versions[-1][1].encode()), out)
                if timeline is None:
                    continue
                status, out, err = self.run_on("--find=" + what, "history.db")
                lines = out.decode("cp437").replace("\r\n  ", " ").split("\r\n")
                self.assertEqual(lines[0], "Node " + address)
                self.assertEqual(lines[-1], "")
                pieces = lines[1:-1]
                self.assertEqual([re.match(r"(since [-0-9]+|[-0-9]+ to [-0-9]+|then gone)", p).group(1) for p in pieces],
                                 timeline)
                self.assertEqual([p.endswith(";") for p in pieces], [True] * (len(pieces) - 1) + [False])
        before = fixtures.snapshot(os.fsencode(self.root))
        status, err = grenlix("--find=nobody at all", "history.db", "found.txt", cwd=self.root)
        self.assertEqual((status, err), (9, "grenlix: nobody at all: no node found: nothing written\n"))
        self.assertEqual(fixtures.snapshot(os.fsencode(self.root)), before)

    def test_changes_since_a_date_compare_its_week_with_the_newest(self):
        self.record_four_weeks()
        newest = self.weeks.inputs["1997-01-17"]
        cases = [
            # (DATE, the week taken, the list of that week)
            ("1997-01-10", "1997-01-10", "made/nodelist.010"),
            ("1997-01-15", "1997-01-10", "made/nodelist.010"),
            ("1996-12-27", "1996-12-27", "nodelist.362"),
        ]
        for date, week, listed in cases:
            warning = ("" if date == week else
                       "grenlix: history.db: warning: no week recorded on %s: the week of %s taken, "
                       "the newest before it\n" % (date, week))
            for fmt, nodes in ((f, n) for f in ("text", "json", "csv", "html") for n in ([], ["--nodes"])):
                with self.subTest(date=date, format=fmt, nodes=nodes):
                    words = ["--format=" + fmt] + nodes
                    status, ours, err = self.run_on("--changes=" + date, *words, "history.db")
                    self.assertEqual((status, err), (0, warning))
                    status, theirs, err = self.run_on("--changes=" + listed, *words, newest)
                    self.assertEqual(status, 0, err)
                    if fmt == "text":
                        head, ours = ours.split(b"\r\n\r\n", 1)
                        theirs = theirs.split(b"\r\n\r\n", 1)[1]
                        self.assertEqual(head.decode().split("\r\n"), [
                            "Nodelist changes",
                            "From history.db: %s" % datetime.date.fromisoformat(week).strftime("%A, %-d %B %Y, day %j"),
                            "To history.db: Friday, 17 January 1997, day 017"])
                    elif fmt == "json":
                        ours, theirs = json.loads(ours), json.loads(theirs)
                        self.assertEqual([(ours[end]["files"], ours[end]["date"]) for end in ("from", "to")],
                                         [(["history.db"], week), (["history.db"], "1997-01-17")])
                        for changes in (ours, theirs):
                            del changes["from"], changes["to"]
                    elif fmt == "html":
                        ours, theirs = ours.count(b"<li"), theirs.count(b"<li")
                    self.assertEqual(ours, theirs)
        # The changes the weeks make, for a change of 1:1/1's sysop between them.
        status, out, err = self.run_on("--changes=1997-01-10", "--nodes", "history.db")
        self.assertIn(b"~ Node 1:1/1 - Dead Mail & FNews Relay [New Westminster BC] "
                      b"(sysop Another Sysop -> Geno DellaMattia)", out.replace(b"\r\n  ", b" "))
        # A date before every week, or none of the calendar: refused. On a
        # list, a name of that form is a file's name.
        self.weeks.write("1997-01-10", data("nodelist.362"))
        for date, given, status, message in (
                ("1996-12-20", "history.db", 3,
                 "grenlix: history.db: no week recorded on or before 1996-12-20: the first is of 1996-12-27\n"),
                ("1997-02-30", "history.db", 3, "grenlix: 1997-02-30: no date of the calendar: a week of a history "
                                               "database is named by its date, YYYY-MM-DD\n"),
                ("1997-01-10", "nodelist.003", 0, "")):
            with self.subTest(date=date, given=given):
                got, out, err = self.run_on("--changes=" + date, given)
                self.assertEqual((got, err), (status, message))
                if status == 0:
                    self.assertEqual(out, self.run_on("--changes=nodelist.362", given)[1]
                                     .replace(b"From nodelist.362", b"From 1997-01-10"))


if __name__ == "__main__":
    sys.exit(native_runs.main("history_runs", __doc__))
