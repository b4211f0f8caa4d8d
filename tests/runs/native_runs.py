#!/usr/bin/env python3
"""Whole runs of the native edition, grenlix, as a sysop on this system runs it.

Each case runs the executable in a fresh temporary directory and compares
standard output, standard error, the exit status and the files afterwards.
The information file has CR LF lines, as the model of whole_runs.py gives
it; the console is this system's (LF lines, messages on standard error
starting with "grenlix: "). Real lists are checked against figures stated
here, ARC and ARJ archives are made with Debian's archivers, NODEDIFFs with
a small differ of our own.

    python3 tests/runs/native_runs.py --exe build/grenlix [--data-dir ../shared/data]
"""

import argparse
import binascii
import calendar
import contextlib
import datetime
import difflib
import gzip
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

import fixtures
from fixtures import CRLF, Dir, Fifo, Mode, ReadOnly, Symlink, crlf, populate, snapshot
import whole_runs

EXE = None
DATA_DIR = None
TIMEOUT = 60
NOBODY = 65534

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SAMPLE = os.path.join(REPO, "samples", "sample.nodelist")

LIST = crlf(";A A List for Monday -- Day number 040 : 00000",  # a header without a matching CRC is not checked
            "Zone,2,Some_Zone,Some_Place,x", "Region,24,Some_Region,Some_Town,x",
            "Host,102,Some_Net,Some_City,x", ",1,A_Node,Here,x") + b"\x1a"
LIST = LIST.replace(b" : 00000", b"")   # no CRC: unchecked
OLD = b"an older information file\r\n"


def info_of(data, mode="all"):
    """The information file, and the zone echo as the native edition's console shows it."""
    info, echo, status = whole_runs.model_run(data, "native", mode)
    assert status == 0
    return info, echo.replace(CRLF, b"\n")


INFO, _ = info_of(LIST)
INFO_Z, ECHO_Z = info_of(LIST, "Z")


def with_crc(body_lines, day=40):
    """A list whose header carries the CRC of its body."""
    body = crlf(*body_lines)
    return crlf(";A A List for Monday -- Day number %03d : %05d" % (day, binascii.crc_hqx(body, 0))) + body + b"\x1a"


def header(date, crc=None):
    """The first line of a distribution list of that date, as published."""
    line = ";A FidoNet Nodelist for %s, %s %d, %d -- Day number %03d" % (
        calendar.day_name[date.weekday()], calendar.month_name[date.month], date.day, date.year,
        date.timetuple().tm_yday)
    return line.encode() + (b" : %05d" % crc if crc is not None else b"")


def dated(date, body_lines):
    """A list of that date whose header carries the CRC of its body."""
    body = crlf(*body_lines)
    return header(date, binascii.crc_hqx(body, 0)) + CRLF + body + b"\x1a"


def seconds(year, month, day):
    return calendar.timegm((year, month, day, 12, 0, 0))


def zipped(name, data, method=zipfile.ZIP_DEFLATED):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", method) as z:
        z.writestr(name, data)
    return out.getvalue()


def lines_of(data):
    """A list's lines up to its Ctrl-Z, without their CR LF."""
    return data.split(b"\x1a")[0].split(CRLF)[:-1]


def make_diff(old, new):
    """The NODEDIFF that turns the list `old` into `new` (both CR LF)."""
    old_lines, new_lines = lines_of(old), lines_of(new)
    out = [old_lines[0]]
    for op, i1, i2, j1, j2 in difflib.SequenceMatcher(None, old_lines, new_lines, autojunk=False).get_opcodes():
        if op == "equal":
            out.append(b"C%d" % (i2 - i1))
            continue
        if i2 > i1:
            out.append(b"D%d" % (i2 - i1))
        if j2 > j1:
            out.append(b"A%d" % (j2 - j1))
            out.extend(new_lines[j1:j2])
    return CRLF.join(out) + CRLF


def with_new_date(data, date, drop=(), add=()):
    """The list `data` as it might be on `date`: its lines `drop` (bytes
    each) left out, the lines `add` put after its first host, and its header
    telling the new date and CRC."""
    lines = [line for line in lines_of(data)[1:] if line not in drop]
    first_host = next(i for i, line in enumerate(lines) if line.startswith(b"Host,"))
    lines[first_host + 1:first_host + 1] = list(add)
    body = b"".join(line + CRLF for line in lines)
    return header(date, binascii.crc_hqx(body, 0)) + CRLF + body


def data(name):
    if not DATA_DIR or not os.path.isdir(DATA_DIR):
        raise unittest.SkipTest("no data directory %s" % DATA_DIR)
    with open(os.path.join(DATA_DIR, name), "rb") as f:
        return f.read()


def with_crlf(lf_data):
    """A list stored with LF line ends, as published (CR LF)."""
    return lf_data.replace(b"\n", CRLF)


def packed(command, files, archive):
    """The archive that `command` (a Debian archiver's words, the archive's
    name then the files' names after them) makes of `files`."""
    with tempfile.TemporaryDirectory(prefix="grenlix-pack-") as root:
        for name, content in files.items():
            with open(os.path.join(root, name), "wb") as f:
                f.write(content)
        proc = subprocess.run(command + [archive] + list(files), cwd=root, capture_output=True, timeout=TIMEOUT)
        assert proc.returncode == 0, "%s failed: %r" % (command[0], proc.stdout + proc.stderr)
        with open(os.path.join(root, archive), "rb") as f:
            return f.read()


def programs(*names):
    """A folder for PATH holding only these programs (links to the installed
    ones); removed at exit."""
    folder = tempfile.mkdtemp(prefix="grenlix-path-")
    for name in names:
        found = shutil.which(name)
        assert found, "%s is not installed (tools/install-deps installs it)" % name
        os.symlink(found, os.path.join(folder, name))
    import atexit
    atexit.register(shutil.rmtree, folder, True)
    return folder


def run(words, entries, stdin=b"", as_nobody=False, cwd_entries=None, times=None, path=None, append_to=None):
    """(status, stdout, stderr, files afterwards); `words` may use {root}.
    `times` sets files' modification times (name -> seconds), `path` the
    PATH the run sees, `append_to` a file that standard output is opened on
    for appending (">>"), as a shell would."""
    with tempfile.TemporaryDirectory(prefix="grenlix-native-") as root, contextlib.ExitStack() as held:
        populate(os.fsencode(root), entries)
        exe = held.enter_context(fixtures.reachable_by_others(EXE)) if as_nobody else EXE
        for name, seconds in (times or {}).items():
            os.utime(os.path.join(root, name), (seconds, seconds))
        env = dict(os.environ, PATH=path) if path is not None else None
        if append_to is not None:
            with open(os.path.join(root, append_to), "ab") as out:
                proc = fixtures.run([EXE] + [w.replace("{root}", root) for w in words], cwd=root, input=stdin,
                                    stdout=out, stderr=subprocess.PIPE, timeout=TIMEOUT, env=env)
            return proc.returncode, b"", proc.stderr, snapshot(os.fsencode(root))
        argv = [exe] + [w.replace("{root}", root) if isinstance(w, str) else w for w in words]
        preexec = None
        if as_nobody:
            os.chmod(root, 0o777)

            def preexec():
                os.setgroups([])
                os.setgid(NOBODY)
                os.setuid(NOBODY)
        proc = fixtures.run(argv, cwd=root, input=stdin, capture_output=True, timeout=TIMEOUT,
                            preexec_fn=preexec, env=env)
        return proc.returncode, proc.stdout, proc.stderr, snapshot(os.fsencode(root))


class NativeCase(unittest.TestCase):
    maxDiff = 3000

    def check(self, words, entries, status, stdout=b"", stderr=b"", after=None, stdin=b"", **how):
        got, out, err, files = run(words, entries, stdin, **how)
        self.assertEqual(got, status, "exit status (stderr %r)" % err)
        self.assertEqual(out, stdout, "standard output")
        if isinstance(stderr, re.Pattern):
            self.assertRegex(err, stderr)
        else:
            self.assertEqual(err, stderr, "standard error")
        if status != 0:
            self.assertNotIn(b"\r", err)
        self.assertEqual(files, fixtures.plain(after if after is not None else entries), "files afterwards")
        return out, err


def message(pattern):
    """One diagnostic line on standard error."""
    return re.compile(b"grenlix: " + pattern + b"\n", re.S)


class CommandLine(NativeCase):
    """Both habits: the DOS switches, Unix options, and absolute paths."""

    def test_switch_spellings(self):
        for spelling in (["/Z"], ["/z"], ["-z"], ["--zones"], ["/zones"]):
            with self.subTest(spelling=spelling):
                self.check(["nl", "out"] + spelling, {"nl": LIST}, 0, ECHO_Z, after={"nl": LIST, "out": INFO_Z})
        for spelling in (["/O"], ["-o"], ["--overwrite"], ["/o"]):
            with self.subTest(spelling=spelling):
                self.check(["nl", "out"] + spelling, {"nl": LIST, "out": OLD}, 0, after={"nl": LIST, "out": INFO})
        self.check(["-zo", "nl", "out"], {"nl": LIST, "out": OLD}, 0, ECHO_Z, after={"nl": LIST, "out": INFO_Z})
        self.check(["nl", "out", "-r"], {"nl": LIST}, 0, after={"nl": LIST, "out": info_of(LIST, "R")[0]})

    def test_absolute_paths_in_any_position(self):
        self.check(["{root}/nl", "{root}/out"], {"nl": LIST}, 0, after={"nl": LIST, "out": INFO})
        self.check(["-z", "{root}/d/nl", "{root}/out"], {"d": Dir({"nl": LIST})}, 0, ECHO_Z,
                   after={"d": Dir({"nl": LIST}), "out": INFO_Z})

    def test_end_of_options(self):
        self.check(["--", "-o", "out", "/Z"], {"-o": LIST}, 1, stderr=message(b"/Z: one file name too many.*"))
        entries = {"-odd": LIST}
        self.check(["-z", "--", "-odd", "-out"], entries, 0, ECHO_Z, after={"-odd": LIST, "-out": INFO_Z})

    def test_help_and_version(self):
        for words in (["-h"], ["--help"], ["/?"], ["nl", "--help"]):
            with self.subTest(words=words):
                out, _ = self.check(words, {}, 0, stdout=run(["--help"], {})[1])
                self.assertTrue(out.startswith(b"Usage: grenlix"))
                self.assertNotIn(b"\r", out)
        # The lines of --format, made from the formats' table, cut as the other options are.
        self.assertIn(b"      --format=FORMAT  write the network as text (the information file, the\n"
                      b"                       default), json, csv or html (a web page), with the\n"
                      b"                       node lines counted under each zone, region and host\n"
                      b"      --changes=OLD    ", out)
        self.check(["-V"], {}, 0, b"grenlix 1.10\n")
        self.check(["--version"], {}, 0, b"grenlix 1.10\n")

    def test_refused_command_lines(self):
        self.check(["-x", "nl", "out"], {}, 1, stderr=message(b"-x: unknown option.*"))
        self.check(["--bogus"], {}, 1, stderr=message(b"--bogus: unknown option.*"))
        self.check(["/X"], {}, 1, stderr=message(b"/X: unknown option.*"))
        self.check(["a", "b", "c"], {}, 1, stderr=message(b"c: one file name too many.*"))
        self.check([], {}, 2, stderr=message(b"two file names are needed.*"))
        self.check(["nl"], {}, 2, stderr=message(b"two file names are needed.*"))
        self.check(["x" * 300, "out"], {}, 1, stderr=message(b"x{255}: file name too long"))


class StandardStreams(NativeCase):
    """"-" reads standard input and writes standard output."""

    def test_list_from_standard_input(self):
        self.check(["-", "out"], {}, 0, after={"out": INFO}, stdin=LIST)

    def test_information_file_to_standard_output(self):
        self.check(["nl", "-"], {"nl": LIST}, 0, INFO, after={"nl": LIST})
        self.check(["nl", "-", "-z"], {"nl": LIST}, 0, INFO_Z, ECHO_Z, after={"nl": LIST})

    def test_empty_standard_input_is_no_nodelist(self):
        self.check(["-", "out"], {}, 3, stderr=message(b"standard input: holds no Zone.*"), after={})


class Inputs(NativeCase):
    """What sysops really have: archives, compressed lists, byte-order marks,
    other owners' files, and the newest list of several."""

    def test_wrappings_give_the_plain_lists_file(self):
        wrapped = {
            "zip": zipped("NODELIST.040", LIST),
            "gzip": gzip.compress(LIST),
            "bom": b"\xef\xbb\xbf" + LIST,
        }
        for what, data in wrapped.items():
            with self.subTest(wrapping=what):
                self.check(["in", "out"], {"in": data}, 0, after={"in": data, "out": INFO})
        self.check(["-", "out"], {}, 0, after={"out": INFO}, stdin=gzip.compress(LIST))

    def test_read_only_and_foreign_lists(self):
        self.check(["nl", "out"], {"nl": ReadOnly(LIST)}, 0, after={"nl": LIST, "out": INFO})
        if os.geteuid() != 0:
            self.skipTest("switching to another user needs root")
        got, _, err, files = run(["nl", "out"], {"nl": Mode(LIST, 0o644)}, as_nobody=True)
        self.assertEqual((got, err), (0, b""))
        self.assertEqual(files[b"out"], INFO)

    def test_junk_is_refused(self):
        for what, data in (("empty", b""), ("text", b"hello world\n"), ("binary", bytes(range(256)) * 40)):
            with self.subTest(input=what):
                self.check(["in", "out"], {"in": data}, 3,
                           stderr=message(b"in: (holds no Zone, Region or Host|cannot open the nodelist).*"))

    def test_damaged_archive_is_refused(self):
        damaged = zipped("NODELIST.040", LIST)[:60]
        self.check(["in.zip", "out"], {"in.zip": damaged}, 3, stderr=message(b"in.zip: cannot open the nodelist: .*"))


class ListCheck(NativeCase):
    """The list's own CRC, stated in its first line."""

    def test_good_and_broken_crc(self):
        good = with_crc(["Zone,2,Some_Zone,Some_Place,x", "Host,102,Some_Net,Some_City,x"])
        info = info_of(good)[0]
        broken = good.replace(b"Some_City", b"Other_City")
        broken_info = info_of(broken)[0]
        for strict in ([], ["--strict"]):
            with self.subTest(strict=strict):
                self.check(["nl", "out"] + strict, {"nl": good}, 0, after={"nl": good, "out": info})
        self.check(["nl", "out"], {"nl": broken}, 0,
                   stderr=message(b"nl: warning: the list's CRC does not match its header: header \\d+, list \\d+"),
                   after={"nl": broken, "out": broken_info})
        # Its own status, so that a cron job can tell it from a missing list.
        self.check(["nl", "out", "--strict", "-o"], {"nl": broken, "out": OLD}, 7,
                   stderr=message(b"nl: refused: the list's CRC does not match its header: header \\d+, list \\d+"))


class NewestByDate(NativeCase):
    """The newest list by the date its first line states; undated lists by
    their day numbers up to when they were written."""

    def test_a_year_of_weekly_lists(self):
        for newest in (datetime.date(2026, 8, 21), datetime.date(2027, 1, 1), datetime.date(2026, 12, 25),
                       datetime.date(2024, 12, 31)):
            lists = {}
            for week in range(52):
                date = newest - datetime.timedelta(days=7 * week)
                lists["NODELIST.%03d" % date.timetuple().tm_yday] = dated(date, ["Zone,1,%s,x,x" % date])
            info = b"Zone     1 - %s [x]\r\n" % str(newest).encode()
            for typed in ("lists", "lists/NODELIST"):
                with self.subTest(newest=str(newest), typed=typed):
                    self.check([typed, "-"], {"lists": Dir(lists)}, 0, info)

    def test_a_year_of_undated_weekly_lists_written_at_once(self):
        lists = {}
        for week in range(52):
            date = datetime.date(2026, 8, 21) - datetime.timedelta(days=7 * week)
            lists["NODELIST.%03d" % date.timetuple().tm_yday] = crlf("Zone,1,%s,x,x" % date)
        self.check(["y", "-"], {"y": Dir(lists)}, 0, b"Zone     1 - 2026-08-21 [x]\r\n")

    def test_undated_lists_by_their_times(self):
        lists = {name: crlf("Zone,1,%s,x,x" % name) for name in ("NODELIST.358", "NODELIST.365", "NODELIST.001")}
        received_weekly = {"lists/NODELIST.358": seconds(2025, 12, 24), "lists/NODELIST.365": seconds(2025, 12, 31),
                           "lists/NODELIST.001": seconds(2026, 1, 2)}
        self.check(["lists", "-"], {"lists": Dir(lists)}, 0, b"Zone     1 - NODELIST.001 [x]\r\n",
                   times=received_weekly)
        # January's list a year older than December's: the times tell.
        years_apart = {"lists/NODELIST.001": seconds(2026, 1, 1), "lists/NODELIST.358": seconds(2026, 12, 24),
                       "lists/NODELIST.365": seconds(2025, 12, 31)}
        self.check(["lists", "-"], {"lists": Dir(lists)}, 0, b"Zone     1 - NODELIST.358 [x]\r\n",
                   times=years_apart)

    def test_an_archive_among_the_lists(self):
        lists = {"NODELIST.001": dated(datetime.date(2027, 1, 1), ["Zone,3,Plain,C,x"]),
                 "NODELIST.Z08": zipped("NODELIST.008", dated(datetime.date(2027, 1, 8), ["Zone,4,Archived,D,x"]))}
        self.check(["NODELIST", "out"], dict(lists), 0, after=dict(lists, out=b"Zone     4 - Archived [D]\r\n"))


class Diffs(NativeCase):
    """The weekly NODEDIFF applied to the list it changes, found beside it."""

    def setUp(self):
        self.l362 = data("nodelist.362")
        self.d003 = data("nodediff.003")
        self.l003 = with_crlf(data("nodelist.003"))
        self.info003, _ = info_of(self.l003)

    def test_the_published_diff_makes_the_next_list(self):
        folder = {"lists": Dir({"NODELIST.362": self.l362, "NODEDIFF.003": self.d003})}
        verbose = (b"grenlix: lists/NODELIST.362 + lists/NODEDIFF.003: dated 1997-01-03, day number 003, "
                   b"CRC 02616 matches\n")
        for typed in ("lists", "lists/NODELIST", "lists/NODEDIFF", "lists/NODEDIFF.003"):
            with self.subTest(typed=typed):
                out, _ = self.check(["-v", typed, "-"], folder, 0, self.info003, verbose)
        # The figures of the list of 1997-01-03, stated here.
        self.assertEqual(out.count(b"\r\n"), 897)
        self.assertIn(b"    Host 1:103 - Orange Co CA [HELP OC CA]\r\n", out)
        self.assertNotIn(b"[Stanton CA]", out)

    def test_a_chain_of_diffs_and_a_zipped_one(self):
        l010 = with_new_date(self.l003, datetime.date(1997, 1, 10),
                             drop=[next(line for line in lines_of(self.l003) if line.startswith(b"Host,103,"))],
                             add=[b"Host,999,New_Net,New_Town,x"])
        d010 = make_diff(self.l003, l010)
        folder = {"NODELIST.362": self.l362, "NODEDIFF.Z03": zipped("NODEDIFF.003", self.d003),
                  "NODEDIFF.010": d010, "NODELIST.355": dated(datetime.date(1996, 12, 20), ["Zone,9,Old,x,x"])}
        info, _ = info_of(l010)
        self.assertIn(b"    Host 1:999 - New Net [New Town]\r\n", info)
        self.check(["-v", "NODELIST", "out"], folder, 0,
                   stderr=b"grenlix: NODELIST.362 + NODEDIFF.Z03 + NODEDIFF.010: dated 1997-01-10, day number 010, "
                          b"CRC %05d matches\n" % int(lines_of(l010)[0][-5:]),
                   after=dict(folder, out=info))

    def test_a_diff_without_its_list_is_refused(self):
        for words in (["lists", "out"], ["lists/NODEDIFF.003", "-"]):
            with self.subTest(words=words):
                older = dated(datetime.date(1996, 12, 20), ["Zone,1,Z,P,x"])
                self.check(words, {"lists": Dir({"NODEDIFF.003": self.d003, "NODELIST.355": older})}, 3,
                           stderr=b"grenlix: lists/NODEDIFF.003: cannot be applied: the list it changes, "
                                  b"NODELIST.362 of 1996-12-27, is not beside it\n")

    def test_a_diff_on_standard_input_is_refused(self):
        self.check(["-", "-"], {}, 3, stdin=self.d003,
                   stderr=b"grenlix: standard input: a NODEDIFF: name its file, so that the list it changes is "
                          b"found beside it\n")

    def test_a_diff_that_does_not_fit_is_refused(self):
        cut = self.l362[:len(self.l362) // 2]
        cut = cut[:cut.rindex(CRLF) + 2]
        self.check(["lists", "-"], {"lists": Dir({"NODELIST.362": cut, "NODEDIFF.003": self.d003})}, 3,
                   stderr=message(b"lists/NODEDIFF.003: does not fit lists/NODELIST.362: it copies lines past the "
                                  b"list's end \\(line \\d+\\)"))


class NothingWrittenOnARefusal(NativeCase):
    """Standard output gets the information file only when the run succeeds,
    and is never the nodelist itself."""

    def test_refusals_write_nothing_to_standard_output(self):
        broken = with_crc(["Zone,2,Z,P,x", "Host,102,N,C,x"]).replace(b"Host,102,N", b"Host,102,M")
        point = crlf("Zone,2,Z,P,x", "Host,102,N,C,x", "Boss,2:102/1", ",1,Point,Here,x")
        damaged = gzip.compress(data("z2daily.067"))
        damaged = damaged[:len(damaged) * 2 // 3]
        cases = [("a CRC refused", ["--strict", "nl", "-"], broken, 7),
                 ("a point list", ["nl", "-"], point, 6),
                 ("no nodelist", ["nl", "-"], crlf(";A nothing here"), 3),
                 ("a read failing part-way", ["nl", "-"], damaged, 3)]
        for what, words, list_data, status in cases:
            with self.subTest(what):
                self.check(words, {"nl": list_data}, status, b"", message(b"nl: .*"))

    def test_standard_output_onto_the_nodelist_is_refused(self):
        self.check(["nl", "-"], {"nl": LIST}, 5, stderr=b"grenlix: standard output: is the nodelist itself\n",
                   append_to="nl")
        lists = {"NODELIST.362": data("nodelist.362"), "NODEDIFF.003": data("nodediff.003")}
        self.check(["NODELIST", "-"], lists, 5, stderr=b"grenlix: standard output: is the nodelist itself\n",
                   append_to="NODEDIFF.003")
        # Another file is fine.
        self.check(["nl", "-"], {"nl": LIST, "log": b"before\n"}, 0, after={"nl": LIST, "log": b"before\n" + INFO},
                   append_to="log")


class Archives(NativeCase):
    """ARC and ARJ archives through whichever of Debian's archivers is there;
    text is never taken for an archive."""

    def test_arc_and_arj_through_each_archiver(self):
        lst = data("tqwnet.233")
        info, _ = info_of(lst)
        arc = packed(["arc", "a"], {"NODELIST.233": lst}, "NODELIST.A33")
        arj = packed(["arj", "a"], {"NODELIST.233": lst}, "NODELIST.J33")
        several = packed(["arc", "a"], {"README.TXT": b"read me\r\n", "NODELIST.226": LIST, "NODELIST.233": lst},
                         "NODELIST.A33")
        cases = [("ARC", arc, "nomarch"), ("ARC", arc, "arc"), ("ARC", arc, "unar"), ("ARC, several files", several,
                 "nomarch"), ("ARC, several files", several, "arc"), ("ARJ", arj, "unar"), ("ARJ", arj, "arj")]
        for what, archive, tool in cases:
            with self.subTest(what, tool=tool):
                self.check(["-v", "NODELIST.A33", "out"], {"NODELIST.A33": archive}, 0,
                           stderr=b"grenlix: NODELIST.A33: dated 2026-08-21, day number 233, CRC 18117 matches\n",
                           after={"NODELIST.A33": archive, "out": info}, path=programs(tool))
        # Through a folder, a week older list beside it.
        folder = {"NODELIST.A33": arc, "NODELIST.226": LIST}
        self.check(["-v", ".", "-"], folder, 0, info, message(b"./NODELIST.A33: dated 2026-08-21, .*"),
                   path=programs("nomarch"))

    def test_without_an_archiver_the_message_names_the_package(self):
        lst = data("tqwnet.233")
        cases = [("NODELIST.A62", packed(["arc", "a"], {"NODELIST.062": lst}, "NODELIST.A62"), b"an ARC archive: "
                  b"install arc or nomarch to read it"),
                 ("NODELIST.J62", packed(["arj", "a"], {"NODELIST.062": lst}, "NODELIST.J62"), b"an ARJ archive: "
                  b"install arj or unar to read it")]
        for name, archive, said in cases:
            with self.subTest(name):
                self.check([name, "out"], {name: archive}, 3,
                           stderr=b"grenlix: " + name.encode() + b": " + said + b"\n", path=programs())
                self.check(["lists", "out"], {"lists": Dir({name: archive})}, 3,
                           stderr=b"grenlix: lists/" + name.encode() + b": " + said + b"\n", path=programs())

    def test_a_damaged_arc_archive(self):
        arc = packed(["arc", "a"], {"NODELIST.233": data("tqwnet.233")}, "NODELIST.A33")
        self.check(["NODELIST.A33", "out"], {"NODELIST.A33": arc[:len(arc) // 2]}, 3,
                   stderr=message(b"NODELIST.A33: cannot (open|read) the nodelist: damaged ARC archive: .*"),
                   path=programs("nomarch"))

    def test_text_is_never_an_archive(self):
        # Without comment lines and with LF line ends libarchive's text
        # formats would take it for theirs.
        lf_only = b"".join(line.replace(b"\r", b"") + b"\n"
                           for line in data("nodelist.362").split(b"\r\n") if line and not line.startswith(b";"))
        out, _ = self.check(["x", "-"], {"x": lf_only}, 0, info_of(data("nodelist.362"))[0])
        self.assertEqual(out.count(b"\r\n"), 897)

    def test_a_zip_method_that_cannot_be_read_is_named(self):
        archive = packed(["7z", "a", "-tzip", "-mm=Deflate64"], {"NODELIST.233": data("tqwnet.233")}, "nl.zip")
        self.check(["nl.zip", "out"], {"nl.zip": archive}, 3,
                   stderr=message(b"nl.zip: cannot read the nodelist: a ZIP archive packed by a method that cannot be "
                                  b"read: .*deflat.*64.*"))


class Messages(NativeCase):
    """Each failure one line on standard error, naming the file read; the
    statuses of the targets, and 7; -q and -v for cron."""

    def test_failures_name_their_files(self):
        self.check(["missing", "out"], {}, 3, stderr=message(b"missing: cannot open the nodelist: .*"))
        self.check(["nl", "out"], {"nl": LIST, "out": OLD}, 4, stderr=message(b"out: exists already.*"))
        self.check(["nl", "nodir/out"], {"nl": LIST}, 5,
                   stderr=message(b"nodir/out: cannot create the information file: no such file or directory"))
        self.check(["nl", "nl", "-o"], {"nl": LIST}, 5, stderr=message(b"nl: is the nodelist itself"))
        point = crlf("Zone,2,Z,P,x", "Boss,2:1/1", ",1,Point,Here,x")
        self.check(["nl", "out", "-o"], {"nl": point, "out": OLD}, 6, stderr=message(b"nl: is a point list.*"))
        # The list a folder leads to is the one named.
        self.check(["lists", "out"], {"lists": Dir({"NODELIST.101": point})}, 6,
                   stderr=message(b"lists/NODELIST.101: is a point list.*"))

    def test_quiet_and_verbose(self):
        broken = with_crc(["Zone,2,Some_Zone,P,x", "Host,102,N,C,x"]).replace(b"Host,102,N", b"Host,102,M")
        broken_info, echo = info_of(broken, "Z")
        # A CRC that does not match stays seen under -q; --ignore-crc silences it.
        self.check(["-q", "-z", "nl", "-"], {"nl": broken}, 0, broken_info,
                   message(b"nl: warning: the list's CRC does not match its header: header \\d{5}, list \\d{5}"))
        self.check(["-q", "-z", "--ignore-crc", "nl", "-"], {"nl": broken}, 0, broken_info)
        self.check(["--strict", "--ignore-crc", "nl", "-"], {"nl": broken}, 0, info_of(broken)[0])
        self.check(["--quiet", "--strict", "nl", "-"], {"nl": broken}, 7,
                   stderr=message(b"nl: refused: the list's CRC does not match its header: .*"))
        self.check(["-zv", "nl", "-"], {"nl": broken}, 0, broken_info,
                   re.compile(re.escape(echo) + b"grenlix: nl: undated, day number 040, CRC does not match: "
                              b"header \\d{5}, list \\d{5}\ngrenlix: nl: warning: .*"))
        self.check(["--verbose", "-", "out"], {}, 0,
                   stderr=b"grenlix: standard input: undated, day number 040, no CRC stated\n",
                   after={"out": INFO}, stdin=LIST)


class NothingNew(unittest.TestCase):
    """A week with nothing new changes nothing: the information file that
    holds what the run would write keeps its file number and time, and a
    script tells it by status with --unchanged-status."""

    def test_an_unchanged_file_is_left_as_it_was(self):
        with tempfile.TemporaryDirectory(prefix="grenlix-native-") as root:
            def grenlix(*words):
                proc = fixtures.run([EXE] + list(words), cwd=root, capture_output=True, timeout=TIMEOUT)
                return proc.returncode, proc.stderr

            def identity():
                st = os.stat(os.path.join(root, "out"))
                return st.st_ino, st.st_mtime_ns

            with open(os.path.join(root, "nl"), "wb") as f:
                f.write(LIST)
            self.assertEqual(grenlix("nl", "out"), (0, b""))
            os.utime(os.path.join(root, "out"), (1000000000, 1000000000))
            before = identity()
            for words, status, said in ((["-o"], 0, b""), (["-o", "--unchanged-status"], 8, b""),
                                        (["-ov"], 0, b"grenlix: out: unchanged: it holds what the list gives, "
                                                     b"and is left as it was\n")):
                with self.subTest(words=words):
                    got, err = grenlix(*words, "nl", "out")
                    self.assertEqual(got, status)
                    self.assertTrue(err.endswith(said), err)
                    self.assertEqual(identity(), before)
                    self.assertEqual(sorted(os.listdir(root)), ["nl", "out"])
            # Something new, of the same size: the file is replaced, and the status is 0.
            with open(os.path.join(root, "nl"), "wb") as f:
                f.write(LIST.replace(b"Some_Net", b"Some_Neu"))
            self.assertEqual(grenlix("-o", "--unchanged-status", "nl", "out"), (0, b""))
            self.assertNotEqual(identity(), before)


class RealNodelists(NativeCase):
    """The real lists, plain and in a ZIP archive built here: their figures,
    stated here, and a few of their lines."""

    # list: (lines of the information file in full, with /R, with /Z; lines it holds; standard error)
    FIGURES = {
        "tqwnet.233": ((5, 2, 1), [b"Zone     1337 - tqwNet ZC WHQ [Ramsgate UK]",
                                    b"    Host 1337:2 - tqwNet R2 HQ [Parkdale VIC AU]"], b""),
        "retrox.070": ((3, 2, 1), [], b"grenlix: nl: warning: the list's CRC does not match its header: "
                                      b"header 47145, list 00587\n"),
        "z2daily.067": ((191, 34, 4), [b"  Region 2:24 - Germany [RC Germany]",
                                       b"    Host 2:2432 - Ostwestfalen-Lippe-Net [Enger/Westf.]",
                                       b"    Host 4:930 - Colombia [Colombia]"], b""),
        "nodelist.362": ((897, 82, 6), [b"Zone     1 - North America [Surrey BC]",
                                        b"    Host 1:103 - Orange Co CA [Stanton CA]",
                                        b"    Host 6:760 - Taehan Net [Anjung-ni-Paengsong-up]"], b""),
        "nodelist.003": ((897, 82, 6), [b"    Host 1:103 - Orange Co CA [HELP OC CA]"], b""),
        "FSXNET.Z50": ((7, 2, 1), [b"Zone     21 - fsxNet ZC [Dunedin NZL]",
                                   b"    Host 21:5 - fsxNet (NET 5) [Mesquite USA]"], b""),
    }

    def test_real_lists(self):
        for name, (counts, known, stderr) in self.FIGURES.items():
            list_data = data(name)
            for words, count in zip(([], ["/R"], ["/Z"]), counts):
                with self.subTest(list=name, words=words):
                    got, out, err, files = run(["nl", "out"] + words, {"nl": list_data})
                    self.assertEqual((got, err if words != ["/Z"] else b""), (0, stderr if words != ["/Z"] else b""))
                    info = files[b"out"]
                    self.assertEqual(info.count(b"\r\n"), count)
                    self.assertTrue(info.endswith(b"\r\n"))
                    for line in known:
                        if words == [] or (words == ["/R"] and not line.startswith(b"    Host")):
                            self.assertIn(line + b"\r\n", info)
                    if not zipfile.is_zipfile(io.BytesIO(list_data)):
                        zipped_run = run(["nl.zip", "out"] + words, {"nl.zip": zipped(name, list_data)})
                        self.assertEqual(zipped_run[3][b"out"], info, "the same list in a ZIP archive")


def main(script="native_runs", doc=__doc__, more_arguments=None, take_arguments=None):
    """The command line of a script of whole runs of the native edition: --exe,
    --data-dir and what `more_arguments` adds to the parser (handed to
    `take_arguments` once read); then the script's cases, the exit status."""
    global EXE, DATA_DIR
    parser = argparse.ArgumentParser(description=doc.splitlines()[0])
    parser.add_argument("--exe", required=True)
    parser.add_argument("--data-dir", default=None)
    if more_arguments:
        more_arguments(parser)
    args, rest = parser.parse_known_args()
    EXE = os.path.abspath(args.exe)
    DATA_DIR = args.data_dir
    if take_arguments:
        take_arguments(args)
    return fixtures.run_tests(script, EXE, rest)


if __name__ == "__main__":
    sys.exit(main())
