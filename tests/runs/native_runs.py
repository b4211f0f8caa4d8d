#!/usr/bin/env python3
"""Whole runs of the native edition, grenlix, as a sysop on this host runs it.

Each case runs the executable in a fresh temporary directory and compares
standard output, standard error, the exit status and the files afterwards.
The information file is the Windows target's, byte for byte (CR LF lines);
the console is this host's (LF lines, messages on standard error starting
with "grenlix: ").

    python3 tests/runs/native_runs.py --exe build/grenlix --win32 build/grenlix-win32 \
        [--data-dir ../shared/data]
"""

import argparse
import contextlib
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
WIN32 = None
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
    """The information file, and the zone echo as this host's console shows it."""
    info, echo, status = whole_runs.model_run(data, "win", mode)
    assert status == 0
    return info, echo.replace(CRLF, b"\n")


INFO, _ = info_of(LIST)
INFO_Z, ECHO_Z = info_of(LIST, "Z")


def with_crc(body_lines, day=40):
    """A list whose header carries the CRC of its body."""
    import binascii
    body = crlf(*body_lines)
    return crlf(";A A List for Monday -- Day number %03d : %05d" % (day, binascii.crc_hqx(body, 0))) + body + b"\x1a"


def zipped(name, data):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(name, data)
    return out.getvalue()


def run(words, entries, stdin=b"", as_nobody=False, cwd_entries=None):
    """(status, stdout, stderr, files afterwards); `words` may use {root}."""
    with tempfile.TemporaryDirectory(prefix="grenlix-native-") as root, contextlib.ExitStack() as held:
        populate(os.fsencode(root), entries)
        exe = held.enter_context(fixtures.reachable_by_others(EXE)) if as_nobody else EXE
        argv = [exe] + [w.replace("{root}", root) if isinstance(w, str) else w for w in words]
        preexec = None
        if as_nobody:
            os.chmod(root, 0o777)

            def preexec():
                os.setgroups([])
                os.setgid(NOBODY)
                os.setuid(NOBODY)
        proc = subprocess.run(argv, cwd=root, input=stdin, capture_output=True, timeout=TIMEOUT,
                              preexec_fn=preexec)
        return proc.returncode, proc.stdout, proc.stderr, snapshot(os.fsencode(root))


class NativeCase(unittest.TestCase):
    maxDiff = 3000

    def check(self, words, entries, status, stdout=b"", stderr=b"", after=None, stdin=b""):
        got, out, err, files = run(words, entries, stdin)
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

    def test_newest_list_across_the_years_turn(self):
        lists = {"NODELIST.358": with_crc(["Zone,1,Old,A,x"], 358), "NODELIST.365": with_crc(["Zone,2,Older,B,x"], 365),
                 "NODELIST.001": with_crc(["Zone,3,Newest,C,x"], 1)}
        newest = info_of(lists["NODELIST.001"])[0]
        self.check(["NODELIST", "out"], dict(lists), 0, after=dict(lists, out=newest))
        self.check(["lists", "out"], {"lists": Dir(dict(lists))}, 0, after={"lists": Dir(dict(lists)), "out": newest})
        # The weekly archive is a candidate too.
        archive = zipped("NODELIST.008", with_crc(["Zone,4,Archived,D,x"], 8))
        both = dict(lists, **{"NODELIST.Z08": archive})
        self.check(["NODELIST", "out"], both, 0,
                   after=dict(both, out=info_of(with_crc(["Zone,4,Archived,D,x"], 8))[0]))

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
        self.check(["nl", "out", "--strict", "-o"], {"nl": broken, "out": OLD}, 3,
                   stderr=message(b"nl: refused: the list's CRC does not match its header: header \\d+, list \\d+"))


class Messages(NativeCase):
    """Each failure one line on standard error, naming the file; the statuses
    of the targets."""

    def test_failures_name_their_files(self):
        self.check(["missing", "out"], {}, 3, stderr=message(b"missing: cannot open the nodelist: .*"))
        self.check(["nl", "out"], {"nl": LIST, "out": OLD}, 4, stderr=message(b"out: exists already.*"))
        self.check(["nl", "nodir/out"], {"nl": LIST}, 5,
                   stderr=message(b"nodir/out: cannot create the information file: no such file or directory"))
        self.check(["nl", "nl", "-o"], {"nl": LIST}, 5, stderr=message(b"nl: is the nodelist itself"))
        point = crlf("Zone,2,Z,P,x", "Boss,2:1/1", ",1,Point,Here,x")
        self.check(["nl", "out", "-o"], {"nl": point, "out": OLD}, 6, stderr=message(b"nl: is a point list.*"))


class RealNodelists(NativeCase):
    """The real lists, plain and as archives built here, give the Windows
    target's information file byte for byte."""

    def test_real_lists_as_the_windows_target(self):
        if not DATA_DIR or not os.path.isdir(DATA_DIR):
            self.skipTest("no data directory %s" % DATA_DIR)
        names = [SAMPLE] + [os.path.join(DATA_DIR, n) for n in sorted(os.listdir(DATA_DIR)) if n != "README.md"]
        for path in names:
            with open(path, "rb") as f:
                data = f.read()
            for words in ([], ["/R"], ["/Z"]):
                with self.subTest(list=os.path.basename(path), words=words):
                    got, _, _, files = run(["nl", "out"] + words, {"nl": data})
                    self.assertEqual(got, 0)
                    if zipfile.is_zipfile(io.BytesIO(data)):
                        continue  # the Windows target reads only plain lists
                    with tempfile.TemporaryDirectory() as root:
                        with open(os.path.join(root, "nl"), "wb") as f:
                            f.write(data)
                        subprocess.run([WIN32, "nl", "out"] + words, cwd=root, capture_output=True, timeout=TIMEOUT)
                        with open(os.path.join(root, "out"), "rb") as f:
                            windows = f.read()
                    self.assertEqual(files[b"out"], windows)
                    zipped_run = run(["nl.zip", "out"] + words, {"nl.zip": zipped(os.path.basename(path), data)})
                    self.assertEqual(zipped_run[3][b"out"], windows, "the same list as a ZIP archive")


def main():
    global EXE, WIN32, DATA_DIR
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", required=True)
    parser.add_argument("--win32", required=True, help="the Windows target, whose information files are matched")
    parser.add_argument("--data-dir", default=None)
    args, rest = parser.parse_known_args()
    EXE = os.path.abspath(args.exe)
    WIN32 = os.path.abspath(args.win32)
    DATA_DIR = args.data_dir
    return fixtures.run_tests("native_runs", EXE, rest)


if __name__ == "__main__":
    sys.exit(main())
