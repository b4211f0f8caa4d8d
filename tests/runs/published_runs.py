#!/usr/bin/env python3
"""The network published by the native edition, grenlix: --format=json, csv
and html, and --changes=OLD (and alone, since the list before), as whole runs
on the real lists, with the README's weekly job run as written.

Every format holds the entries of the information file in the same mode, in
its order, with the names and places it shows; the counts are held to a
counter written here from the format's own definition (a node line is every
line that is no comment, not empty and before the end mark), and a few to
figures a reader of the list can check by hand. The changes between two
weeks are held to the two weeks' information files. Errors are those of any
run: a wrong format name is a usage error, an unreadable OLD is named, and
nothing is written unless the run succeeds.

    python3 tests/runs/published_runs.py --exe build/grenlix [--data-dir ../shared/data]
"""

import csv
import datetime
import io
import json
import os
import re
import sys
import tempfile
import zipfile

import fixtures
from fixtures import CRLF, Dir
import native_runs
from native_runs import LIST, data, info_of, lines_of, run, with_crlf, with_new_date

MODES = {"all": [], "regions": ["-r"], "zones": ["-z"]}
REAL = ("tqwnet.233", "retrox.070", "z2daily.067", "nodelist.362", "nodelist.003", "FSXNET.Z50")
COUNTS = ("nodes", "total", "hub", "pvt", "hold", "down")


def plain_list(name):
    """The list's own bytes (the ZIP's member, LF restored to CR LF)."""
    raw = data(name)
    if name.endswith(".Z50"):
        with zipfile.ZipFile(io.BytesIO(raw)) as z:
            raw = z.read(z.namelist()[0])
    return with_crlf(raw) if b"\r\n" not in raw[:200] else raw


def counted(list_data, mode):
    """The entries of a list with their counts, as the format defines them:
    (kind, address, counts) in the list's order, only those of the mode."""
    entries, zone, open_at = [], "", {}
    for raw in list_data.split(b"\x1a")[0].split(b"\r\n"):
        line = raw.decode("latin-1")
        if not line or line.startswith(";"):
            continue
        keyword = line.split(",")[0].upper()
        fields = line.split(",")
        kind = {"ZONE": "zone", "REGION": "region", "HOST": "host"}.get(keyword)
        if kind:
            if kind == "zone":
                zone, open_at = fields[1], {}
            address = fields[1] if kind == "zone" else "%s:%s" % (zone, fields[1])
            for scope in {"zone": [], "region": ["zone"], "host": ["zone", "region"]}[kind]:
                if scope in open_at:
                    entries[open_at[scope]]["total"] += 1
            for closed in {"zone": ["region", "host"], "region": ["host"], "host": []}[kind]:
                open_at.pop(closed, None)
            entries.append(dict(kind=kind, address=address, nodes=0, total=1, hub=0, pvt=0, hold=0, down=0))
            open_at[kind] = open_at["direct"] = len(entries) - 1
            continue
        if "direct" in open_at:
            entries[open_at["direct"]]["nodes"] += 1
        for scope in ("zone", "region", "host"):
            if scope in open_at:
                entry = entries[open_at[scope]]
                entry["total"] += 1
                if keyword.lower() in ("hub", "pvt", "hold", "down"):
                    entry[keyword.lower()] += 1
    shown = {"all": ("zone", "region", "host"), "regions": ("zone", "region"), "zones": ("zone",)}[mode]
    return [e for e in entries if e["kind"] in shown]


def information_entries(info):
    """(kind, address, name, location) of each line of an information file."""
    out = []
    for line in info.decode("latin-1").split("\r\n")[:-1]:
        m = re.match(r"^ *(Zone|Region|Host) +(\S+) - (.*) \[(.*)\]$", line)
        out.append((m.group(1).lower(), m.group(2), m.group(3), m.group(4)))
    return out


def cp437(text):
    return text.encode("latin-1").decode("cp437")


def published(test, words, entries, stderr=b""):
    """Standard output of a run that must succeed, leaving its files as they were."""
    got, out, err, files = run(words, entries)
    test.assertEqual(got, 0, err)
    if isinstance(stderr, re.Pattern):
        test.assertRegex(err, stderr)
    else:
        test.assertEqual(err, stderr)
    test.assertEqual(files, fixtures.plain(entries))
    return out


class Formats(native_runs.NativeCase):
    """Each format, in each mode, on every real list."""

    def test_every_format_holds_the_information_files_entries(self):
        for name in REAL:
            list_data = plain_list(name)
            for mode, words in MODES.items():
                with self.subTest(list=name, mode=mode):
                    info, _ = info_of(list_data, {"all": "all", "regions": "R", "zones": "Z"}[mode])
                    expected = [(k, a, cp437(n), cp437(p)) for k, a, n, p in information_entries(info)]
                    got, out, err, _ = run(["-q", "--format=json", "nl", "-"] + words, {"nl": data(name)})
                    self.assertEqual(got, 0, err)
                    document = json.loads(out.decode("utf-8"))
                    self.assertEqual([(e["kind"], e["address"], e["name"], e["location"])
                                      for e in document["entries"]], expected)
                    self.assertEqual([{k: e[k] for k in ("kind", "address") + COUNTS} for e in document["entries"]],
                                     counted(list_data, mode))
                    self.assertEqual(document["mode"], mode)
                    got, out, err, _ = run(["-q", "--format=csv", "nl", "-"] + words, {"nl": data(name)})
                    self.assertEqual(got, 0, err)
                    rows = list(csv.reader(io.StringIO(out.decode("utf-8"), newline="")))
                    self.assertEqual(rows[0], ["kind", "address", "name", "location"] + list(COUNTS))
                    self.assertEqual([tuple(r[:4]) for r in rows[1:]], expected)

    def test_figures_a_reader_checks_by_hand(self):
        out = published(self, ["--format=json", "nl", "-"], {"nl": data("retrox.070")},
                        re.compile(b"grenlix: nl: warning: .*\n"))
        document = json.loads(out)
        # Zone, Region, Host, a Hub and three nodes: seven node lines.
        self.assertEqual(document["totals"], {"zones": 1, "regions": 1, "hosts": 1, "nodes": 7})
        self.assertEqual([(e["nodes"], e["total"], e["hub"]) for e in document["entries"]],
                         [(0, 7, 1), (0, 6, 1), (4, 5, 1)])
        self.assertEqual(document["list"], {"network": None, "files": ["nl"], "date": "2022-03-11", "day_number": 70,
                                            "crc": {"stated": 47145, "computed": 587, "matches": False}})
        out = published(self, ["--format=json", "-z", "nl", "-"], {"nl": data("nodelist.362")},
                        re.compile(b"([1-6]:\\? - [^\n]*\n){6}"))
        document = json.loads(out)
        self.assertEqual(document["totals"]["zones"], 6)
        self.assertEqual(document["totals"]["regions"], 76)
        self.assertEqual(document["totals"]["hosts"], 815)
        self.assertEqual(sum(e["total"] for e in document["entries"]), document["totals"]["nodes"])

    def test_a_page_is_written_whole_or_not_at_all(self):
        broken = native_runs.with_crc(["Zone,2,Z,P,x", "Host,102,N,C,x"]).replace(b"Host,102,N", b"Host,102,M")
        point = native_runs.crlf("Zone,2,Z,P,x", "Host,102,N,C,x", "Boss,2:102/1", ",1,Point,Here,x")
        cases = [("a CRC refused", ["--strict"], broken, 7), ("a point list", [], point, 6),
                 ("no nodelist", [], native_runs.crlf(";A nothing here"), 3)]
        for what, words, list_data, status in cases:
            for fmt in ("json", "csv", "html"):
                with self.subTest(what, format=fmt):
                    self.check(words + ["--format=" + fmt, "-o", "nl", "out"], {"nl": list_data, "out": b"old"},
                               status, stderr=native_runs.message(b"nl: .*"))
        page = published(self, ["--format=html", "nl", "-"], {"nl": LIST})
        self.assertTrue(page.startswith(b"<!DOCTYPE html>") and page.rstrip().endswith(b"</html>"))

    def test_a_wrong_format_name_is_a_usage_error(self):
        self.check(["--format=xml", "nl", "out"], {"nl": LIST}, 1,
                   stderr=b"grenlix: --format=xml: unknown format: give text, json, csv or html\n")


ECHO_COLUMNS = 79


def echo_text(test, out, old, new):
    """The lines of the changes' text, wrapped lines joined back: its header
    checked to name both lists, every line checked to fit an echo."""
    lines = out.split(CRLF)
    test.assertEqual(lines[-1], b"")
    test.assertEqual(lines[:4], [b"Nodelist changes", b"From " + old, b"To " + new, b""])
    test.assertEqual([l for l in lines if len(l) > ECHO_COLUMNS], [])
    joined = []
    for line in lines[4:-1]:
        if line.startswith(b"  "):
            joined[-1] += b" " + line[2:]
        else:
            joined.append(line)
    return joined


class Changes(native_runs.NativeCase):
    """--changes=OLD: what changed from OLD to the list read."""

    def test_a_week_of_the_real_list(self):
        l362, l003 = data("nodelist.362"), with_crlf(data("nodelist.003"))
        before, after = information_entries(info_of(l362)[0]), information_entries(info_of(l003)[0])
        moved = {(k, a) for k, a, n, p in set(before) ^ set(after)}
        folder = {"NODELIST.362": l362, "NODEDIFF.003": data("nodediff.003")}
        through_diff = published(self, ["--changes=NODELIST.362", "NODEDIFF.003", "-"], folder)
        plain = published(self, ["--changes=NODELIST.362", "l003", "-"], dict(folder, l003=l003))
        dated = b"NODELIST.362: Friday, 27 December 1996, day 362"
        lines = echo_text(self, through_diff, dated,
                          b"NODELIST.362 with NODEDIFF.003 applied: Friday, 3 January 1997, day 003")
        self.assertEqual(lines, echo_text(self, plain, dated, b"l003: Friday, 3 January 1997, day 003"))
        self.assertEqual(lines[-1], b"0 added, 0 removed, %d changed" % (len(lines) - 1))
        # Lines of the changes wider than an echo were many: each is wrapped.
        self.assertGreater(sum(1 for l in lines if len(l) > ECHO_COLUMNS), 50)
        # The names and places that changed are among them, with what they were.
        self.assertIn(b"~ Host 1:103 - Orange Co CA [HELP OC CA] (was: Orange Co CA [Stanton CA]; "
                      b"nodes 63 -> 65, total 64 -> 66, down 2 -> 4)", lines)
        named = {tuple(re.match(rb"~ (\w+) (\S+) ", l).groups()) for l in lines[:-1]}
        self.assertTrue({(k.capitalize().encode(), a.encode()) for k, a in moved} <= named)

    def test_added_removed_and_changed(self):
        old = with_crlf(data("nodelist.003"))
        gone = next(line for line in lines_of(old) if line.startswith(b"Host,103,"))
        new = with_new_date(old, datetime.date(1997, 1, 10), drop=[gone], add=[b"Host,999,New_Net,New_Town,x"])
        out = published(self, ["--changes=old", "new", "-"], {"old": old, "new": new})
        lines = echo_text(self, out, b"old: Friday, 3 January 1997, day 003", b"new: Friday, 10 January 1997, day 010")
        self.assertIn(b"+ Host 1:999 - New Net [New Town]", lines)
        self.assertIn(b"- Host 1:103 - Orange Co CA [HELP OC CA]", lines)
        self.assertEqual(lines[-1], b"1 added, 1 removed, %d changed" % (len(lines) - 3))
        document = json.loads(published(self, ["--format=json", "--changes=old", "new", "-"],
                                        {"old": old, "new": new}))
        self.assertEqual([e["address"] for e in document["added"]], ["1:999"])
        self.assertEqual([e["address"] for e in document["removed"]], ["1:103"])
        self.assertEqual(document["from"]["date"], "1997-01-03")
        self.assertEqual(document["to"]["date"], "1997-01-10")

    def test_an_unreadable_old_list_is_named(self):
        self.check(["-o", "--changes=gone", "nl", "out"], {"nl": LIST, "out": b"old"}, 3,
                   stderr=b"grenlix: gone: cannot open the nodelist: no such file or directory, nor any nodelist of "
                          b"that name\n")
        self.check(["-o", "--changes=junk", "nl", "out"], {"nl": LIST, "junk": b"no list\r\n", "out": b"old"}, 3,
                   stderr=b"grenlix: junk: holds no Zone, Region or Host line: not a nodelist\n")
        # A name longer than a word holds is refused, not cut to the name of
        # another file that is there.
        long_name = "d/" + "x" * 300
        self.check(["-o", "--changes=" + long_name, "nl", "out"],
                   {"nl": LIST, "out": b"old", "d": Dir({"x" * 243: LIST})}, 1,
                   stderr=native_runs.message(b"--changes=d/x{243}: file name too long"))


def zipped(member, content):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(member, content)
    return buffer.getvalue()


def older_fsxnet():
    """fsxNet's list of the week before FSXNET.Z50's, one node line fewer."""
    new = plain_list("FSXNET.Z50")
    node = next(line for line in lines_of(new)[1:] if line.startswith(b","))
    return with_new_date(new, datetime.date(2021, 2, 12), drop=[node])


class ChangesSinceTheListBefore(native_runs.NativeCase):
    """--changes alone: the list before the one read, found as it is."""

    def old_chosen(self, words, entries, times=None):
        """The changes written, and the files --verbose names for OLD."""
        got, out, err, files = run(["--verbose", "--quiet"] + words, entries, times=times)
        self.assertEqual(got, 0, err)
        self.assertEqual(files, fixtures.plain(entries))
        read = re.findall(rb"^grenlix: (.*?): (?:dated|undated)", err, re.M)
        self.assertEqual(len(read), 2, err)
        return out, read[0].decode()

    def test_the_list_before_in_each_spool_layout(self):
        l362, l003, d003 = data("nodelist.362"), with_crlf(data("nodelist.003")), data("nodediff.003")
        fsx043, fsx050 = older_fsxnet(), data("FSXNET.Z50")
        # A list of August 1995, 17 months before: what "ls -t | sed -n 2p"
        # picks in a folder copied at once, the names sorted as the times tie.
        l220 = with_new_date(l362, datetime.date(1995, 8, 8))
        copied = {"nodelist.003": 1e9, "nodelist.220": 1e9, "nodelist.362": 1e9}
        cases = [
            # (what, spool, the name given, OLD's files)
            ("a list and a diff", {"nodelist.362": l362, "nodediff.003": d003},
             "spool/NODELIST", "spool/nodelist.362"),
            ("... the folder", {"nodelist.362": l362, "nodediff.003": d003}, "spool", "spool/nodelist.362"),
            ("... the diff named", {"nodelist.362": l362, "nodediff.003": d003},
             "spool/nodediff.003", "spool/nodelist.362"),
            ("a list and this week's archive", {"nodelist.362": l362, "NODELIST.Z03": zipped("NODELIST.003", l003)},
             "spool/NODELIST", "spool/nodelist.362"),
            ("this week's list beside its archive", {"nodelist.362": l362, "nodelist.003": l003,
                                                     "NODELIST.Z03": zipped("NODELIST.003", l003)},
             "spool/NODELIST", "spool/nodelist.362"),
            ("FSXNET.Z50 and the list before it", {"FSXNET.043": fsx043, "FSXNET.Z50": fsx050},
             "spool/FSXNET.Z50", "spool/FSXNET.043"),
            ("... by its name", {"FSXNET.043": fsx043, "FSXNET.Z50": fsx050}, "spool/FSXNET", "spool/FSXNET.043"),
            ("a folder copied at once", {"nodelist.003": l003, "nodelist.220": l220, "nodelist.362": l362},
             "spool", "spool/nodelist.362"),
        ]
        for what, spool, given, old in cases:
            with self.subTest(what):
                entries = {"spool": Dir(spool)}
                times = {"spool/" + name: t for name, t in copied.items()} if "copied" in what else None
                out, chosen = self.old_chosen(["--changes", given, "-"], entries, times)
                self.assertEqual(chosen, old)
                named = published(self, ["--changes=" + old, given, "-"], entries)
                self.assertEqual(out, named)
                self.assertRegex(out, rb"\r\n\d+ added, \d+ removed, [1-9]\d* changed\r\n$")

    def test_no_list_before_is_said(self):
        l362 = data("nodelist.362")
        spool = {"spool": Dir({"nodelist.362": l362, "NODELIST.Z62": zipped("NODELIST.362", l362)}), "out": b"old"}
        for given in ("spool/NODELIST", "spool", "spool/nodelist.362"):
            with self.subTest(given):
                self.check(["-o", "--changes", given, "out"], spool, 3,
                           stderr=b"grenlix: %s: no list before nodelist.362 of 1996-12-27 there to compare with\n"
                                  % given.encode())
        self.check(["--changes", "-", "-"], {}, 3, stdin=l362,
                   stderr=b"grenlix: standard input: no list before it to compare with: it is read as it comes, "
                          b"not from a folder of lists (name the list with --changes=OLD)\n")

    def test_an_old_list_newer_or_the_same_is_warned_of(self):
        folder = {"NODELIST.362": data("nodelist.362"), "NODEDIFF.003": data("nodediff.003")}
        backwards = published(self, ["--changes=NODEDIFF.003", "NODELIST.362", "-"], folder,
                              stderr=b"grenlix: NODEDIFF.003: warning: the list to compare with, of 1997-01-03, is "
                                     b"newer than the list read, of 1996-12-27: the changes run backwards\n")
        self.assertTrue(backwards.endswith(b"0 added, 0 removed, 127 changed\r\n"))
        same = b"warning: the list to compare with is the list read itself: nothing changed\n"
        for old, new in (("NODELIST.362", "NODELIST.362"), ("NODELIST.362", "./NODELIST.362"),
                         ("NODEDIFF.003", "NODEDIFF.003")):
            with self.subTest(old=old, new=new):
                out = published(self, ["--changes=" + old, new, "-"], folder,
                                stderr=b"grenlix: " + old.encode() + b": " + same)
                self.assertTrue(out.endswith(b"0 added, 0 removed, 0 changed\r\n"))

    def test_a_required_value_in_the_next_word(self):
        folder = {"nl": LIST}
        self.assertEqual(published(self, ["--format", "json", "nl", "-"], folder),
                         published(self, ["--format=json", "nl", "-"], folder))
        self.assertEqual(published(self, ["nl", "--format", "csv", "-"], folder),
                         published(self, ["--format=csv", "nl", "-"], folder))
        self.check(["nl", "-", "--format"], folder, 1,
                   stderr=b'grenlix: --format: needs a value, in the next word or after "=" (grenlix --help)\n')
        self.check(["--format", "xml", "nl", "-"], folder, 1,
                   stderr=b"grenlix: --format=xml: unknown format: give text, json, csv or html\n")
        # After "--", "--format" is a name; --changes takes no next word.
        self.check(["--", "--format", "json", "-"], folder, 1,
                   stderr=b"grenlix: -: one file name too many: give the nodelist and the information file\n")
        self.check(["--changes", "nl", "nl", "-"], folder, 1,
                   stderr=b"grenlix: -: one file name too many: give the nodelist and the information file\n")
        self.check(["--changes=", "nl", "-"], folder, 1,
                   stderr=b"grenlix: --changes=: unknown option (grenlix --help lists them)\n")


README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")


def readme_weekly_job():
    """The README's weekly job and its publishing lines, as written."""
    with open(README, encoding="utf-8") as f:
        text = f.read()
    job = re.search(r"## The weekly job\n\n```\n(.*?)```", text, re.S).group(1)
    publishing = re.search(r"Publishing the network beside it.*?\n```\n(.*?)```", text, re.S).group(1)
    return job + publishing


class TheReadmesWeeklyJob(native_runs.NativeCase):
    """The README's cron script and publishing lines, run as written, week by
    week in a spool of each layout it names."""

    def run_job(self, root, spool):
        """A week's run of the job on the spool's files: (status, stderr,
        the web folder's files, what it logged)."""
        script = readme_weekly_job()
        for path in ("/var/spool/ftn/nodelist", "/srv/www"):
            self.assertIn(path, script)
        folder, www, bin_ = (os.path.join(root, name) for name in ("spool", "www", "bin"))
        for made in (folder, www, bin_):
            os.makedirs(made, exist_ok=True)
        for name, content in spool.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(content)
        script = script.replace("/var/spool/ftn/nodelist", folder).replace("/srv/www", www)
        if not os.path.exists(os.path.join(bin_, "grenlix")):
            os.symlink(native_runs.EXE, os.path.join(bin_, "grenlix"))
        with open(os.path.join(bin_, "logger"), "w") as f:
            f.write('#!/bin/sh\nshift 2\necho "$*" >> "%s"\n' % os.path.join(root, "log"))
        os.chmod(os.path.join(bin_, "logger"), 0o755)
        if os.path.exists(os.path.join(root, "log")):
            os.remove(os.path.join(root, "log"))
        proc = fixtures.run(["sh", "-c", script], cwd=root, capture_output=True, timeout=native_runs.TIMEOUT,
                            env=dict(os.environ, PATH=bin_ + os.pathsep + os.environ["PATH"]))
        web = {}
        for name in sorted(os.listdir(www)):
            with open(os.path.join(www, name), "rb") as f:
                web[name] = f.read()
        log = b""
        if os.path.exists(os.path.join(root, "log")):
            with open(os.path.join(root, "log"), "rb") as f:
                log = f.read()
        return proc.returncode, proc.stderr, web, log

    def test_week_by_week(self):
        l362, l003 = data("nodelist.362"), with_crlf(data("nodelist.003"))
        # Each layout's week, and what the changes' header names as the list read.
        layouts = {
            "a list and a diff": ({"nodediff.003": data("nodediff.003")}, b"nodelist.362 with nodediff.003 applied"),
            "a list and an archive": ({"NODELIST.Z03": zipped("NODELIST.003", l003)}, b"NODELIST.Z03"),
        }
        expected = published(self, ["--changes=nodelist.362", "nodelist.003", "-"],
                             {"nodelist.362": l362, "nodelist.003": l003})
        for layout, (this_week, read) in layouts.items():
            with self.subTest(layout), tempfile.TemporaryDirectory(prefix="grenlix-cron-") as root:
                # The first week: one list, nothing before it to compare with.
                status, err, web, log = self.run_job(root, {"nodelist.362": l362})
                self.assertEqual(status, 3, err)
                spool = os.fsencode(root) + b"/spool/"
                # The job's --verbose line on the list read, then why there are no changes.
                self.assertEqual(err.split(b"\n"), [
                    b"grenlix: %snodelist.362: dated 1996-12-27, day number 362, CRC 21696 matches" % spool,
                    b"grenlix: %sNODELIST: no list before nodelist.362 of 1996-12-27 there to compare with" % spool,
                    b""])
                self.assertEqual(sorted(web), ["nodelist.html", "nodelist.inf"])
                self.assertEqual(log, b"nodelist.inf updated\n")
                # The next week's list arrives: everything written, status 0.
                status, err, web, log = self.run_job(root, this_week)
                self.assertEqual(status, 0, err)
                self.assertRegex(err, rb"\Agrenlix: %s[^\n]*: dated 1997-01-03, day number 003, "
                                      rb"CRC 02616 matches\n\Z" % re.escape(spool))
                self.assertEqual(log, b"nodelist.inf updated\n")
                self.assertEqual(web["nodelist.inf"], info_of(l003)[0])
                self.assertIn(b"1997-01-03", web["nodelist.html"])
                self.assertEqual(web["nodelist-changes.txt"],
                                 expected.replace(b"\r\nTo nodelist.003: ", b"\r\nTo " + read + b": ", 1))
                # A week with nothing new: the same files, status 0.
                status, err, again, log = self.run_job(root, {})
                self.assertEqual((status, log), (0, b""), err)
                self.assertEqual(again, web)


def node_lines(list_data):
    """The node lines of a list, counted as the format defines them: every
    line before the end mark that is not empty, no comment, and no Boss or
    Point line; each as its comma-separated fields."""
    out = []
    for raw in list_data.split(b"\x1a")[0].split(b"\r\n"):
        line = raw.decode("latin-1")
        if not line or line.startswith(";"):
            continue
        fields = line.split(",")
        if fields[0].strip().lower() in ("boss", "point"):
            continue
        out.append(fields)
    return out


def underscored(field):
    return cp437(field.strip(" _").replace("_", " "))


class Nodes(native_runs.NativeCase):
    """--nodes and --find on the real lists, held to what is counted here."""

    LISTS = ("tqwnet.233", "z2daily.067", "nodelist.362", "FSXNET.Z50")

    def test_every_node_line_an_entry_in_json_and_csv(self):
        for name in self.LISTS:
            with self.subTest(list=name):
                lines = node_lines(plain_list(name))
                out = published(self, ["-q", "--nodes", "--format=json", "nl", "-"], {"nl": data(name)},
                                re.compile(b"^(grenlix: nl: warning: line [0-9]+: [^\n]*\n)*$"))
                document = json.loads(out.decode("utf-8"))
                entries = document["entries"]
                self.assertEqual(len(entries), len(lines))
                self.assertEqual(document["totals"]["nodes"], len(lines))
                self.assertEqual(document["list"]["files"], ["nl"])
                first = plain_list(name).split(b"\r\n")[0].decode("latin-1")
                self.assertEqual(document["list"]["network"], first[3:first.index(" Nodelist")].strip() or None)
                self.assertEqual([e["sysop"] for e in entries], [underscored(f[4]) for f in lines])
                # A record's name as the information file shows it, a node's trimmed.
                self.assertEqual([e["name"].strip() for e in entries], [underscored(f[2]) for f in lines])
                self.assertEqual([e["flags"] for e in entries],
                                 [[cp437(x.strip()) for x in f[7:] if x.strip()] for f in lines])
                # The binkp services are the IBN flags, counted as grep would.
                ibn = sum(1 for f in lines for x in f[7:] if re.match(r"(?i)^ *IBN(:|$| )", x))
                self.assertEqual(sum(1 for e in entries for i in e["internet"] if i["protocol"] == "binkp"), ibn)
                if name == "z2daily.067":
                    self.assertGreater(ibn, 900)
                for e in entries:
                    if e["kind"] == "node":
                        self.assertEqual(e["address"], e["node"])
                        self.assertNotIn("total", e)
                    else:
                        self.assertRegex(e["node"], r"^\d+:\d+/0$")
                    self.assertEqual(e["node"].split(":")[0], str(e["zone"]))
                    self.assertEqual(e["node"].split("/")[0].split(":")[1], str(e["net"]))

                out = published(self, ["-q", "--nodes", "--format=csv", "nl", "-"], {"nl": data(name)},
                                re.compile(b"^(grenlix: nl: warning: line [0-9]+: [^\n]*\n)*$"))
                rows = list(csv.DictReader(io.StringIO(out.decode("utf-8"), newline="")))
                self.assertEqual([(r["node"], r["status"], r["sysop"], r["flags"]) for r in rows],
                                 [(e["node"], e["status"], e["sysop"], ",".join(e["flags"])) for e in entries])

    def test_a_line_of_any_length_is_read_whole(self):
        flags = ",".join("F%03d" % i for i in range(300))
        nl = CRLF.join([b"Zone,2,Z,P,S,1,300", b",1,Long,P,Sysop,1,300," + flags.encode() + b",IBN:far.example.org",
                        b",2,Next,P,S,1,300,CM", b"\x1a"])
        out = published(self, ["--nodes", "--format=json", "-q", "nl", "-"], {"nl": nl})
        entries = json.loads(out)["entries"]
        self.assertEqual(len(entries[1]["flags"]), 301)
        self.assertEqual(entries[1]["internet"], [{"protocol": "binkp", "host": "far.example.org", "port": 24554}])
        self.assertEqual(entries[2]["node"], "2:2/2")

    def test_bad_lines_are_published_and_named_up_to_a_limit(self):
        bad = [b",%d,N,P,S,1,300,IBN:host:x" % i for i in range(1, 31)]
        nl = CRLF.join([b"Zone,2,Z,P,S,1,300", b",x,N,P", b",1,Again,P,S,1,300"] + bad + [b"\x1a"])
        got, out, err, _ = run(["-q", "--nodes", "--format=json", "nl", "-"], {"nl": nl})
        self.assertEqual(got, 0, err)
        self.assertEqual(len(json.loads(out)["entries"]), 33)
        said = err.decode().splitlines()
        self.assertEqual(said[0], "grenlix: nl: warning: line 2: the number \"x\" is not a number from 0 to 65535 (and 1 more)")
        self.assertEqual(said[1], "grenlix: nl: warning: line 4: the address stands on an earlier line too")
        self.assertEqual(said[2], "grenlix: nl: warning: line 5: the flag \"IBN:host:x\" has a port that is not one")
        self.assertEqual(len(said), 21)
        self.assertEqual(said[20], "grenlix: nl: warning: node lines with problems not named one by one "
                         "(published as they stand): 11")

    def test_find_by_address_name_or_sysop_in_every_format(self):
        entries = {"nl": data("nodelist.362")}
        out = published(self, ["-q", "--find=2:5020/0", "nl", "-"], entries)
        self.assertEqual(out.split(CRLF)[:3], [b"Node:      2:5020/0", b"Status:    Host",
                                               b"Name:      NET Moscow Russia"])
        self.assertEqual(out.count(b"Node: "), 1)
        # A sysop in any case, underscores read as blanks: the same nodes as grep finds.
        lines = node_lines(plain_list("nodelist.362"))
        expected = sum(1 for f in lines if "farid vagapov" in (f[2] + " " + f[4]).replace("_", " ").lower())
        out = published(self, ["-q", "--find", "FARID_vagapov", "--format=json", "nl", "-"], entries)
        self.assertEqual(len(json.loads(out)["entries"]), expected)
        self.assertGreater(expected, 1)
        out = published(self, ["-q", "--find=farid vagapov", "--format=csv", "nl", "-"], entries)
        self.assertEqual(len(out.split(CRLF)) - 2, expected)
        # Every input as for the information file: an archive, standard input.
        out = published(self, ["-q", "--find=fsxNet", "FSXNET.Z50", "-"], {"FSXNET.Z50": data("FSXNET.Z50")})
        self.assertIn(b"Node: ", out)
        got, out, err, _ = run(["-q", "--find=2:5020/0", "-", "-"], {}, stdin=data("nodelist.362"))
        self.assertEqual((got, out.count(b"Node: ")), (0, 1), err)

    def test_the_nodes_changed_in_a_week_matched_by_address(self):
        old, new = node_lines(plain_list("nodelist.362")), node_lines(plain_list("nodelist.003"))
        out = published(self, ["-q", "--nodes", "--format=json", "--changes=old", "new", "-"],
                        {"old": data("nodelist.362"), "new": data("nodelist.003")})
        document = json.loads(out)
        # Each side's addresses, counted here: a node gone is removed, a new one added.
        def addresses(document_side):
            return {e["node"] for e in document_side}
        added = addresses(document["added"])
        removed = addresses(document["removed"])
        self.assertTrue(added and removed)
        self.assertEqual(added & removed, set())
        gone_down = [c for c in document["changed"]
                     if c["after"]["status"] == "Down" and c["before"]["status"] != "Down"]
        self.assertTrue(gone_down)
        self.assertTrue(all(c["before"]["node"] == c["after"]["node"] for c in document["changed"]))
        self.assertEqual(len(document["added"]) - len(document["removed"]), len(new) - len(old))
        # Text ready to post: every line within an echo's columns, a change a
        # line once the wrapped lines are joined back.
        out = published(self, ["-q", "--nodes", "--changes=old", "new", "-"],
                        {"old": data("nodelist.362"), "new": data("nodelist.003")})
        lines = echo_text(self, out, b"old: Friday, 27 December 1996, day 362", b"new: Friday, 3 January 1997, day 003")
        self.assertEqual([sum(1 for l in lines if l.startswith(mark)) for mark in (b"+ ", b"- ", b"~ ")],
                         [len(document[group]) for group in ("added", "removed", "changed")])
        self.assertEqual(len(lines), len(document["added"]) + len(document["removed"]) + len(document["changed"]) + 1)
        down = [l for l in lines if l.startswith(b"~ Node %s - " % gone_down[0]["after"]["node"].encode())]
        self.assertEqual(len(down), 1)
        self.assertIn(b"status (none) -> Down", down[0])
        # CSV: the node columns as with --nodes alone, a changed node as it is
        # now and then as it was.
        out = published(self, ["-q", "--nodes", "--format=csv", "--changes=old", "new", "-"],
                        {"old": data("nodelist.362"), "new": data("nodelist.003")})
        rows = list(csv.DictReader(io.StringIO(out.decode("utf-8"), newline="")))
        nodes_alone = published(self, ["-q", "--nodes", "--format=csv", "new", "-"], {"new": data("nodelist.003")})
        self.assertEqual(out.split(CRLF)[0], b"change," + nodes_alone.split(CRLF)[0])
        changed = [(r["node"], r["status"], r["sysop"], r["flags"]) for r in rows if r["change"] == "changed"]
        was = [(r["node"], r["status"], r["sysop"], r["flags"]) for r in rows if r["change"] == "was"]
        def fields(entry):
            return (entry["node"], entry["status"], entry["sysop"], ",".join(entry["flags"]))
        self.assertEqual(changed, [fields(c["after"]) for c in document["changed"]])
        self.assertEqual(was, [fields(c["before"]) for c in document["changed"]])
        self.assertEqual([r["node"] for r in rows if r["change"] == "added"], [e["node"] for e in document["added"]])

    def test_nothing_found_is_status_9_and_nothing_written(self):
        entries = {"nl": data("tqwnet.233")}
        for words in (["--find=nobody at all", "nl", "out"], ["--find", "9:9/9", "--format=json", "nl", "-"]):
            with self.subTest(words=words):
                got, out, err, files = run(["-q"] + words, entries)
                what = words[1] if words[0] == "--find" else words[0][7:]
                self.assertEqual((got, out, err), (9, b"", b"grenlix: %s: no node found: nothing written\n" % what.encode()))
                self.assertEqual(files, fixtures.plain(entries))
        got, _, err, _ = run(["--find"], {})
        self.assertEqual((got, err), (1, b'grenlix: --find: needs a value, in the next word or after "=" (grenlix --help)\n'))

    def test_a_search_of_the_changes_is_refused_before_anything_is_read(self):
        entries = {"old": data("nodelist.362"), "nl": data("nodelist.003")}
        for words, said in ((["--find=1:1/120", "--changes=old"], b"--find=1:1/120"),
                            (["--changes", "--find", "1:1/120"], b"--find")):
            with self.subTest(words=words):
                got, out, err, files = run(["-o"] + words + ["nl", "out"], entries)
                self.assertEqual((got, out, err), (1, b"", b"grenlix: " + said +
                                 b": cannot be given with --changes: a search shows nodes, not what changed\n"))
                self.assertEqual(files, fixtures.plain(entries))


if __name__ == "__main__":
    sys.exit(native_runs.main("published_runs", __doc__))
