#!/usr/bin/env python3
"""The native edition, grenlix, on what reaches a sysop from other systems,
tried as an attacker or an unlucky sysop would: archivers that fail, lie or
never end (stand-ins on PATH), archives and streams that unpack to far more
than any nodelist holds, chains of diffs of any length and any order of
names or that grow their list past any nodelist, a standard output closed or
failing, names that carry control bytes, Ctrl-Z inside a list's lines, lists
that would have the published formats hold millions of entries, and a system
that gives the run less memory than it asks for.

Every run must end with its status and message, keep the old information
file whole, and leave nothing behind: no file in its temporary folder (a
fresh TMPDIR for each run), no temporary file beside the information file,
no stand-in archiver still running.

    python3 tests/runs/hostile_runs.py --exe build/grenlix [--data-dir ../shared/data]
        [--measure build/bench/run_measured]
"""

import binascii
import csv
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tarfile
import tempfile
import threading
import time
import unittest
import zlib
import io
import json
import lzma

import fixtures
from fixtures import CRLF, Dir, Symlink, crlf, populate, snapshot
import native_runs
from native_runs import data, info_of, packed, programs

EXE = None
# bench's run_measured, which reads a command's peak memory from outside.
MEASURE = None
TIMEOUT = 120
OLD = b"last week's information file\r\n"
# The stand-ins' folders carry this in their path, so that a stand-in left
# running is found in the process table: this test run's own, since another
# run of these tests may be under way on the same machine.
STAND_IN_MARK = "grenlix-stand-in-%d-" % os.getpid()
REAL_NOMARCH = shutil.which("nomarch")


def stand_in(name, script):
    """A folder for the front of PATH holding a shell script `name`; its
    body may call the real archiver (REAL) with "$@"."""
    folder = tempfile.mkdtemp(prefix=STAND_IN_MARK)
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write("#!/bin/sh\nREAL=%s\n%s\n" % (shutil.which(name) or "/bin/false", script))
    os.chmod(path, 0o755)
    import atexit
    atexit.register(shutil.rmtree, folder, True)
    return folder + os.pathsep + os.environ["PATH"]


def limits(files=None, stack=None, memory=None):
    """A preexec function: at most `files` open files, `stack` bytes of
    stack and `memory` bytes of address space in the child."""
    def preexec():
        if files is not None:
            resource.setrlimit(resource.RLIMIT_NOFILE, (files, files))
        if stack is not None:
            resource.setrlimit(resource.RLIMIT_STACK, (stack, stack))
        if memory is not None:
            resource.setrlimit(resource.RLIMIT_AS, (memory, memory))
    return preexec


def stand_ins_running():
    found = subprocess.run(["pgrep", "-f", STAND_IN_MARK], capture_output=True)
    return found.stdout.split()


def run(words, entries, path=None, stdin=b"", preexec=None, tmpdir=None, close_stdout=False, measured=False):
    """(status, stdout, stderr, files afterwards), in a fresh folder with a
    fresh TMPDIR, which must be empty afterwards; `measured`: started by
    run_measured, with the peak memory (KB) last in the tuple."""
    with tempfile.TemporaryDirectory(prefix="grenlix-hostile-") as root, \
            tempfile.TemporaryDirectory(prefix="grenlix-tmpdir-") as own_tmpdir:
        populate(os.fsencode(root), entries)
        env = dict(os.environ, TMPDIR=tmpdir if tmpdir is not None else own_tmpdir)
        if path is not None:
            env["PATH"] = path
        argv = [EXE] + [w.replace("{root}", root) if isinstance(w, str) else w for w in words]
        if close_stdout:
            argv = ["sh", "-c", 'exec "$@" >&-', "sh"] + argv
        if measured:
            argv = [MEASURE] + argv
        proc = fixtures.run(argv, cwd=root, input=stdin, stdout=None if close_stdout else subprocess.PIPE,
                            stderr=subprocess.PIPE, timeout=TIMEOUT, env=env, preexec_fn=preexec)
        left = os.listdir(own_tmpdir)
        assert left == [], "left in TMPDIR: %r" % left
        ran = proc.returncode, proc.stdout or b"", proc.stderr, snapshot(os.fsencode(root))
        if not measured:
            return ran
        # run_measured's own line last: the command's status and peak.
        stderr, _, figures = proc.stderr.rstrip(b"\n").rpartition(b"\n")
        _, status, peak_kb, _ = figures.split()
        return int(status), ran[1], stderr + b"\n" if stderr else b"", ran[3], int(peak_kb)


def message(pattern):
    return re.compile(b"grenlix: " + pattern + b"\n", re.S)


class HostileCase(unittest.TestCase):
    maxDiff = 3000

    def tearDown(self):
        self.assertEqual(stand_ins_running(), [], "a stand-in archiver outlived the run")

    def check(self, words, entries, status, stderr, after=None, stdout=b"", **how):
        got, out, err, files = run(words, entries, **how)
        self.assertEqual(got, status, "exit status (stderr %r)" % err)
        self.assertEqual(out, stdout, "standard output")
        if isinstance(stderr, re.Pattern):
            self.assertRegex(err, stderr)
        else:
            self.assertEqual(err, stderr, "standard error")
        self.assertEqual(files, fixtures.plain(after if after is not None else entries), "files afterwards")


def arj_stating(archive, size):
    """The ARJ archive with its first member's stated size changed to `size`
    (the header's own CRC made right again), as a lying packer would make it."""
    out = bytearray(archive)
    at = 0
    for header in range(2):  # the main header, then the first member's
        basic = int.from_bytes(out[at + 2:at + 4], "little")
        if header == 1:
            out[at + 4 + 16:at + 4 + 20] = size.to_bytes(4, "little")
            crc = binascii.crc32(bytes(out[at + 4:at + 4 + basic]))
            out[at + 4 + basic:at + 8 + basic] = crc.to_bytes(4, "little")
            return bytes(out)
        at += 4 + basic + 4
        while True:  # extended headers, up to one of size 0
            extended = int.from_bytes(out[at:at + 2], "little")
            at += 2
            if extended == 0:
                break
            at += extended + 4


def gzip_of(byte, count):
    """gzip data of `count` times the byte, made a piece at a time."""
    packer = zlib.compressobj(9, zlib.DEFLATED, 31)
    piece = byte * (1 << 20)
    out = [packer.compress(piece) for _ in range(count >> 20)]
    return b"".join(out) + packer.flush()


class Archivers(HostileCase):
    """What an archiver gives is held to the size and CRC the archive states;
    one that fails, lies or never ends is stopped and named."""

    def setUp(self):
        self.list = data("tqwnet.233")
        self.arc = packed(["arc", "a"], {"NODELIST.233": self.list}, "NODELIST.A33")

    def test_stand_ins_that_fail_lie_or_never_end(self):
        size = len(self.list)
        cases = [
            ("fails after the member", '"$REAL" "$@"; exit 1', b"damaged ARC archive: nomarch failed \\(status 1\\)"),
            ("gives less", '"$REAL" "$@" | head -c 1000',
             b"damaged ARC archive: nomarch gave 1000 bytes of the member's %d" % size),
            ("gives more", '"$REAL" "$@"; printf more',
             b"damaged ARC archive: nomarch gave more than the member's %d bytes" % size),
            ("gives other bytes", '"$REAL" "$@" | tr Z Y',
             b"damaged ARC archive: nomarch gave bytes that do not match the member's CRC"),
            ("gives nothing, never ends", "sleep 600",
             b"nomarch gave nothing for 15 seconds, and was stopped"),
            ("ends its output, not itself", '"$REAL" "$@"; exec >&-; sleep 600',
             b"nomarch did not end for 15 seconds after its output, and was stopped"),
        ]
        entries = {"NODELIST.A33": self.arc, "out": OLD}
        for what, script, said in cases:
            with self.subTest(what):
                self.check(["-o", "NODELIST.A33", "out"], entries, 3,
                           message(b"NODELIST.A33: cannot (open|read) the nodelist: " + said),
                           path=stand_in("nomarch", script))

    def test_an_ending_signal_stops_the_archiver(self):
        path = stand_in("nomarch", '"$REAL" "$@" | head -c 1000; sleep 600')
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig.name), tempfile.TemporaryDirectory(prefix="grenlix-hostile-") as root, \
                    tempfile.TemporaryDirectory(prefix="grenlix-tmpdir-") as tmpdir:
                entries = {"NODELIST.A33": self.arc, "out": OLD}
                populate(os.fsencode(root), entries)
                proc = fixtures.start([EXE, "-o", "NODELIST.A33", "out"], cwd=root, stderr=subprocess.PIPE,
                                      env=dict(os.environ, PATH=path, TMPDIR=tmpdir))
                for _ in range(500):
                    if stand_ins_running():
                        break
                    time.sleep(0.01)
                time.sleep(0.2)
                proc.send_signal(sig)
                fixtures.communicate(proc, timeout=TIMEOUT)
                self.assertEqual(proc.returncode, -sig)
                self.assertEqual(snapshot(os.fsencode(root)), fixtures.plain(entries))
                self.assertEqual(os.listdir(tmpdir), [])
                time.sleep(0.1)  # the kernel's ending of the killed group
                self.assertEqual(stand_ins_running(), [])

    def test_a_run_that_times_out_ends_every_process_it_started(self):
        # The harness's own deadline, well before the program's 15 seconds
        # for an archiver that gives nothing: the hung archiver goes too.
        path = stand_in("nomarch", "sleep 600")
        with tempfile.TemporaryDirectory(prefix="grenlix-hostile-") as root:
            populate(os.fsencode(root), {"NODELIST.A33": self.arc})
            proc = fixtures.start([EXE, "NODELIST.A33", "out"], cwd=root, stderr=subprocess.PIPE,
                                  env=dict(os.environ, PATH=path))
            for _ in range(500):
                if stand_ins_running():
                    break
                time.sleep(0.01)
            self.assertNotEqual(stand_ins_running(), [], "the stand-in archiver was not started")
            with self.assertRaises(subprocess.TimeoutExpired):
                fixtures.communicate(proc, timeout=0.5)
            self.assertEqual(stand_ins_running(), [])

    def test_a_member_in_a_folder_beside_another_file_through_unar(self):
        with tempfile.TemporaryDirectory(prefix="grenlix-pack-") as root:
            os.mkdir(os.path.join(root, "lists"))
            with open(os.path.join(root, "lists", "NODELIST.233"), "wb") as f:
                f.write(self.list)
            with open(os.path.join(root, "README.TXT"), "wb") as f:
                f.write(b"read me\r\n")
            subprocess.run(["arj", "a", "-r", "NODELIST.J33", "README.TXT", "lists/*"], cwd=root,
                           capture_output=True, check=True, timeout=TIMEOUT)
            with open(os.path.join(root, "NODELIST.J33"), "rb") as f:
                archive = f.read()
        info, _ = info_of(self.list)
        for tool in ("unar", "arj"):
            with self.subTest(tool):
                self.check(["NODELIST.J33", "-"], {"NODELIST.J33": archive}, 0, b"", stdout=info,
                           path=programs(tool))

    def test_a_member_larger_than_stated(self):
        # What the packer stored unpacks to more than the header states: one
        # archiver gives all of it, another stops at the stated size.
        archive = arj_stating(packed(["arj", "a"], {"NODELIST.233": self.list}, "NODELIST.J33"), 1000)
        for tool, said in (("arj", b"arj gave more than the member's 1000 bytes"),
                           ("unar", b"unar gave bytes that do not match the member's CRC")):
            with self.subTest(tool):
                self.check(["NODELIST.J33", "out"], {"NODELIST.J33": archive}, 3,
                           message(b"NODELIST.J33: cannot (open|read) the nodelist: damaged ARJ archive: " + said),
                           path=programs(tool))


class Bombs(HostileCase):
    """Little that unpacks to much: stopped at what a nodelist may be, with
    nothing unpacked to disk."""

    def test_archives_and_streams_larger_than_any_nodelist(self):
        zeros = bytes(20 << 20)
        with tempfile.TemporaryDirectory(prefix="grenlix-pack-") as root:
            with open(os.path.join(root, "NODELIST.100"), "wb") as f:
                f.write(zeros)
            subprocess.run(["arj", "a", "BOMB.J00", "NODELIST.100"], cwd=root, capture_output=True, check=True)
            with open(os.path.join(root, "BOMB.J00"), "rb") as f:
                arj_bomb = f.read()
        cases = [
            ("an ARJ stating less than it holds", "BOMB.J00", arj_stating(arj_bomb, 4096),
             b"damaged ARJ archive: arj gave more than the member's 4096 bytes", ["arj"]),
            ("an ARJ stating all it holds", "BOMB.J00", arj_stating(arj_bomb, 3 << 30),
             b"an ARJ archive whose member unpacks to 3221225472 bytes: more than any nodelist holds", ["arj"]),
            ("gzip data", "nl.gz", gzip_of(b"x", 300 << 20),
             b"gzip data that unpacks to more than 256 MB: more than any nodelist holds", []),
        ]
        for what, name, bomb, said, tools in cases:
            with self.subTest(what):
                self.check(["-o", name, "out"], {name: bomb, "out": OLD}, 3,
                           message(name.encode() + b": cannot (open|read) the nodelist: " + said),
                           path=programs(*tools) if tools else None)

    def test_zeros_are_no_archive(self):
        # A gigabyte of zeros through a pipe, and the endless device itself:
        # refused at once, not spooled.
        proc = fixtures.start([EXE, "-", "out"], stdin=subprocess.PIPE, stderr=subprocess.PIPE,
                              cwd=tempfile.gettempdir())

        def feed():
            try:
                piece = bytes(1 << 20)
                for _ in range(1024):
                    proc.stdin.write(piece)
            except (BrokenPipeError, OSError):
                pass
            finally:
                try:
                    proc.stdin.close()
                except OSError:
                    pass
        said = []
        feeder = threading.Thread(target=feed)
        reader = threading.Thread(target=lambda: said.append(proc.stderr.read()))
        feeder.start()
        reader.start()
        try:
            status = proc.wait(TIMEOUT)
        except subprocess.TimeoutExpired:
            # Ended whole at its deadline: its pipes close, and both threads end.
            fixtures.kill_session(proc.pid)
            proc.wait()
            raise
        finally:
            feeder.join()
            reader.join()
        self.assertEqual(status, 3)
        self.assertEqual(said, [b"grenlix: standard input: holds only zero bytes: not a nodelist\n"])
        self.check(["-o", "/dev/zero", "out"], {"out": OLD}, 3,
                   b"grenlix: /dev/zero: holds only zero bytes: not a nodelist\n")

    def test_an_archive_through_a_pipe_is_held_up_to_a_limit(self):
        member = tarfile.TarInfo("NODELIST.233")
        member.size = 65 << 20
        out = io.BytesIO()
        with tarfile.open(fileobj=out, mode="w", format=tarfile.USTAR_FORMAT) as tar:
            tar.addfile(member, io.BytesIO(b";" * member.size))
        self.check(["-", "out"], {}, 3, b"grenlix: standard input: cannot open the nodelist: an archive of more "
                   b"than 64 MB through a pipe: give its file's name instead\n", stdin=out.getvalue())


def chain(count, reverse_names=False):
    """A list and `count` diffs, each changing the list the one before it
    made; named so that their names sort in the chain's order, or against it."""
    body = crlf("Zone,2,Some_Zone,Some_Place,x", "Host,102,Some_Net,Some_City,x", ",1,A_Node,Here,x")

    def first(i):
        return b";A chained list number %d" % i
    entries = {"NODELIST.001": first(0) + CRLF + body + b"\x1a"}
    for i in range(1, count + 1):
        number = count + 1 - i if reverse_names else i
        entries["D%05d.002" % number] = crlf(first(i - 1), "D1", "A1", first(i), "C%d" % body.count(CRLF))
    return entries


class Chains(HostileCase):
    """Chains of diffs: a flat stack and a few files open whatever their
    length, a fixed cap whatever the order of their names."""

    def test_the_longest_chain_under_a_small_stack_and_few_files(self):
        entries = chain(100)
        info, _ = info_of(crlf(";A x", "Zone,2,Some_Zone,Some_Place,x", "Host,102,Some_Net,Some_City,x"))
        self.check(["lists", "-"], {"lists": Dir(entries)}, 0, b"", stdout=info,
                   preexec=limits(files=12, stack=256 << 10))

    def test_a_chain_too_long_is_refused_whatever_the_names(self):
        for count, reverse in ((101, False), (101, True), (10000, True)):
            with self.subTest(count=count, reverse=reverse):
                entries = chain(count, reverse)
                newest = "D00001.002" if reverse else "D%05d.002" % count
                self.check(["-o", "lists", "out"], {"lists": Dir(entries), "out": OLD}, 3,
                           b"grenlix: lists/%s: cannot be applied: it ends a chain of %d diffs, and at most 100 are "
                           b"applied one after another\n" % (newest.encode(), count),
                           preexec=limits(files=12, stack=256 << 10))


def growing_chain(count, added):
    """A list and `count` diffs, each copying the whole list the one before
    made and adding `added` bytes of comment lines; the diffs compressed by
    xz (a few kilobytes each)."""
    body = crlf("Zone,2,Some_Zone,Some_Place,x", "Host,102,Some_Net,Some_City,x", ",1,A_Node,Here,x")
    line = b";" + b"x" * 1021 + CRLF
    lines = added // len(line)

    def first(i):
        return b";A growing list number %d" % i
    entries = {"NODELIST.001": first(0) + CRLF + body}
    length = body.count(CRLF)
    for i in range(1, count + 1):
        diff = crlf(first(i - 1), "D1", "A1", first(i), "C%d" % length, "A%d" % lines) + line * lines
        entries["D%05d.002" % i] = lzma.compress(diff, preset=0)
        length += lines
    return entries


class Growth(HostileCase):
    """A list made by diffs is held to 64 MB, whether it is held in the
    temporary folder for the next diff or read as the run's list."""

    def test_a_list_made_by_diffs_past_its_limit(self):
        said = b"cannot be applied: the list it makes grows past 64 MB, more than any nodelist holds\n"
        cases = [
            # 17 MB a step: the fourth diff, whose list the fifth would change, crosses.
            ("a chain that grows at every step", growing_chain(5, 17 << 20), "D00004.002"),
            ("the last diff", growing_chain(1, 65 << 20), "D00001.002"),
        ]
        for what, entries, refused in cases:
            with self.subTest(what):
                self.check(["-o", "lists", "out"], {"lists": Dir(entries), "out": OLD}, 3,
                           b"grenlix: lists/%s: %s" % (refused.encode(), said))

    def test_a_chain_within_the_limit(self):
        entries = growing_chain(3, 20 << 20)
        info, _ = info_of(crlf(";A x", "Zone,2,Some_Zone,Some_Place,x", "Host,102,Some_Net,Some_City,x"))
        self.check(["lists", "-"], {"lists": Dir(entries)}, 0, b"", stdout=info)


class EndMark(HostileCase):
    """Ctrl-Z ends a list only where a line starts; inside a line it is text,
    for the reader and for the CRC alike."""

    def test_ctrl_z_inside_a_line_is_text(self):
        body = crlf("Zone,2,Some_Zone,Some_Place,x", "Host,102,Some\x1aNet,Some_City,x",
                    "Host,103,Two\x1aMarks\x1aNet,Far_City,x", ",1,A_Node,Here,x",
                    "Host,104,Later_Net,Late_City,x", "Region,25,Last_Region,Last_Place,x")
        first = b";A A List for Monday -- Day number 040 : %05d" % binascii.crc_hqx(body, 0)
        nl = first + CRLF + body + b"\x1a" + crlf("Host,105,Beyond_Net,Beyond,x")
        info, _ = info_of(nl)
        self.assertIn(b"Two\x1aMarks\x1aNet", info)
        self.assertIn(b"Later Net", info)
        self.assertIn(b"Last Region", info)
        self.assertNotIn(b"Beyond", info)
        self.check(["--strict", "nl", "-"], {"nl": nl}, 0, b"", stdout=info)


class Output(HostileCase):
    """A standard output that is closed or fails is a failed run."""

    def test_closed_standard_output(self):
        lst = data("tqwnet.233")
        self.check(["nl", "-"], {"nl": lst}, 5,
                   b"grenlix: standard output: cannot create the information file: bad file descriptor\n",
                   close_stdout=True)
        self.check(["-z", "nl", "out"], {"nl": lst}, 5,
                   b"grenlix: cannot write to standard output: bad file descriptor\n", close_stdout=True)


class Messages(HostileCase):
    """The system's own reason, from the call that failed; a temporary
    folder's failure names it; names shown with their control bytes escaped."""

    def test_reasons(self):
        lst = data("tqwnet.233")
        encrypted = packed(["7z", "a", "-tzip", "-psecret"], {"NODELIST.233": lst}, "nl.zip")
        cases = [
            ("a loop of links", ["loop", "out"], {"loop": Symlink("loop2"), "loop2": Symlink("loop")}, {},
             b"grenlix: loop: cannot open the nodelist: too many levels of symbolic links\n"),
            ("no temporary folder", ["nl", "-"], {"nl": lst}, {"tmpdir": "/nonexistent/tmp"},
             b"grenlix: standard output: cannot create the information file: no such file or directory "
             b"(the temporary folder /nonexistent/tmp)\n"),
            ("an encrypted ZIP", ["nl.zip", "out"], {"nl.zip": encrypted}, {},
             b"grenlix: nl.zip: cannot open the nodelist: an encrypted ZIP archive: it cannot be read without its "
             b"password\n"),
            ("control bytes in a name", ["bad\nname\x1b[31m", "out"], {}, {},
             b"grenlix: bad\\nname\\x1b[31m: cannot open the nodelist: no such file or directory, nor any nodelist "
             b"of that name\n"),
        ]
        for what, words, entries, how, said in cases:
            with self.subTest(what):
                self.check(words, entries, 3 if words[1] != "-" else 5, said, **how)

    def test_a_full_disk_is_told_as_such(self):
        if os.geteuid() != 0 or not shutil.which("mount"):
            self.skipTest("mounting a small file system needs root")
        with tempfile.TemporaryDirectory(prefix="grenlix-full-") as disk:
            if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=16k", "tmpfs", disk]).returncode != 0:
                self.skipTest("no tmpfs can be mounted here")
            try:
                got = fixtures.run([EXE, "-o", "--", os.path.join(native_runs.DATA_DIR, "nodelist.362"), "out.inf"],
                                   cwd=disk, capture_output=True, timeout=TIMEOUT)
                self.assertEqual(got.returncode, 5)
                self.assertEqual(got.stderr, b"grenlix: out.inf: cannot write the information file: no space left "
                                             b"on device\n")
                self.assertEqual(os.listdir(disk), [])
            finally:
                subprocess.run(["umount", disk])


# Two weeks of a list whose names carry what a terminal obeys (OSC, a screen
# cleared, CSI as UTF-8 carries it, a turn of direction), what a spreadsheet
# runs, and what must stay: CP437's "ö", a phone number, "-Unpublished-".
HOSTILE_OLD = crlf(b";A hostile list", b"Zone,2,Evil\x1b]0;owned\x07_Zone\x1b[2J,Place,Op,1-1,300,CM",
                   b"Host,5,Plain_Net,Town,Op,1,300,CM", b",1,Node,Town,Op,1-1,300,CM") + b"\x1a"
HOSTILE_NEW = crlf(b";A hostile list", b"Zone,2,Evil\x1b]0;owned\x07_Zone\x1b[2J,Place,Op,1-1,300,CM",
                   b"Host,5,Net\xc2\x9b31m\xe2\x80\xaeevil,Town,Op,1,300,CM", b",1,Node,Town,Op,1-1,300,CM",
                   b"Host,6,=cmd|'_/C_calc'!A0,-Unpublished-,Op,1,300,CM",
                   b"Host,7,K\x94ln\x9b2J,+7-095-555-1234,Op,1,300,CM") + b"\x1a"
ZONE_SHOWN = b"2:? - Evil\\x1b]0;owned\\x07 Zone\\x1b[2J\n"
# A file's name with RIGHT-TO-LEFT OVERRIDE, NEL, a noncharacter, LINE
# SEPARATOR and a lone byte 9Bh (CSI to a terminal that reads bytes).
HOSTILE_NAME = b"nl\xe2\x80\xae\xc2\x85\xef\xbf\xbe\xe2\x80\xa8\x9b.lst"
UNREADABLE = (b"\xc2\x85", b"\xc2\x9b", b"\xe2\x80\xae", b"\xe2\x80\xa8", b"\xef\xbf\xbe", b"\x1b")


class HostileText(HostileCase):
    """What a list or a name carries reaches no terminal, reader or
    spreadsheet as something it obeys: escaped on the console (messages, the
    zone echo, the changes' text), escaped in JSON, replaced on the page, a
    formula quoted in CSV; and every format still reads as itself."""

    def test_console(self):
        weeks = {"old.lst": HOSTILE_OLD, "new.lst": HOSTILE_NEW}
        changes = (b"Nodelist changes\r\nFrom old.lst: undated\r\nTo new.lst: undated\r\n\r\n"
                   b"~ Zone 2 - Evil\\x1b]0;owned\\x07 Zone\\x1b[2J [Place] (total 3 -> 5)\r\n"
                   b"~ Host 2:5 - Net\\u009b31m\\u202eevil [Town] (was: Plain Net [Town])\r\n"
                   b"+ Host 2:6 - =cmd|' /C calc'!A0 [-Unpublished-]\r\n"
                   b"+ Host 2:7 - K\x94ln\x9b2J [+7-095-555-1234]\r\n"  # the list's CP437 letters
                   b"2 added, 0 removed, 2 changed\r\n")
        verbose = b"grenlix: nl\\u202e\\u0085\\ufffe\\u2028\\x9b.lst: undated, no day number, no CRC stated\n"
        cases = [
            ("the zone echo", ["-z", "new.lst", "out"], weeks, 0, ZONE_SHOWN, b"",
             {"out": info_of(HOSTILE_NEW, "Z")[0]}),
            ("the zone echo on standard error", ["-z", "new.lst", "-"], weeks, 0, info_of(HOSTILE_NEW, "Z")[0],
             ZONE_SHOWN, {}),
            ("the changes' text", ["--changes=old.lst", "new.lst", "-"], weeks, 0, changes, b"", {}),
            # The header names the list read as the console shows a name.
            ("the changes' header", ["--changes=old.lst", HOSTILE_NAME, "-"],
             {"old.lst": HOSTILE_OLD, HOSTILE_NAME: HOSTILE_NEW}, 0,
             changes.replace(b"To new.lst:", b"To nl\\u202e\\u0085\\ufffe\\u2028\\x9b.lst:"), b"", {}),
            ("a name read", ["-q", "-v", HOSTILE_NAME, "out"], {HOSTILE_NAME: HOSTILE_NEW}, 0, b"", verbose,
             {"out": info_of(HOSTILE_NEW)[0]}),
            ("a name not found", [b"gone\xc2\x9b\xe2\x80\xae\x9b", "out"], {}, 3, b"",
             b"grenlix: gone\\u009b\\u202e\\x9b: cannot open the nodelist: no such file or directory, nor any "
             b"nodelist of that name\n", {}),
        ]
        for what, words, entries, status, stdout, stderr, made in cases:
            with self.subTest(what):
                self.check(words, entries, status, stderr, after={**entries, **made}, stdout=stdout)

    def published(self, fmt):
        got, out, err, _ = run(["-q", "--format=" + fmt, HOSTILE_NAME, "-"], {HOSTILE_NAME: HOSTILE_NEW})
        self.assertEqual((got, err), (0, b""))
        return out

    def test_json(self):
        out = self.published("json")
        for raw in UNREADABLE[:-1]:
            self.assertNotIn(raw, out)
        self.assertIn(b'"nl\\u202e\\u0085\\ufffe\\u2028\xc2\xa2.lst"', out)  # 9Bh read as CP437's cent
        data = json.loads(out.decode("utf-8"))
        self.assertEqual(data["list"]["files"], ["nl\u202e\u0085\ufffe\u2028\u00a2.lst"])
        self.assertEqual([e["name"] for e in data["entries"]][1:3],
                         ["Net\u252c\u00a231m\u0393\u00c7\u00abevil", "=cmd|' /C calc'!A0"])

    def test_page(self):
        page = self.published("html")
        for raw in UNREADABLE:
            self.assertNotIn(raw, page)
        self.assertIsNone(re.search(rb"[\x00-\x08\x0b-\x1f\x7f]", page))
        self.assertIn("nl\ufffd\ufffd\ufffd\ufffd\u00a2.lst".encode(), page)
        self.assertIn("Evil\u2190]0;owned\u2022 Zone\u2190[2J".encode(), page)  # CP437's glyphs

    def test_csv(self):
        rows = list(csv.reader(io.StringIO(self.published("csv").decode("utf-8"), newline=""), strict=True))
        self.assertEqual([row[2:4] for row in rows[1:]], [
            ["Evil\x1b]0;owned\x07 Zone\x1b[2J", "Place"],  # controls are data here, quoted
            ["Net\u252c\u00a231m\u0393\u00c7\u00abevil", "Town"],
            ["'=cmd|' /C calc'!A0", "-Unpublished-"],
            ["K\u00f6ln\u00a22J", "+7-095-555-1234"],
        ])


def as_nobody(*argv, cwd):
    """Runs `argv` as the user nobody, as another user of the machine would."""
    subprocess.run(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"] + list(argv),
                   cwd=cwd, check=True)


def shared_folder(root, lst):
    """`root` as a folder that anyone may write to and that keeps each file to
    its owner, holding the list nl and the root-only private/victim."""
    os.chmod(root, 0o1777)
    os.mkdir(os.path.join(root, "private"), 0o700)
    victim = os.path.join(root, "private", "victim")
    with open(victim, "wb") as f:
        f.write(b"secret\n")
    os.chmod(victim, 0o600)
    with open(os.path.join(root, "nl"), "wb") as f:
        f.write(lst)
    return victim


class SharedFolders(unittest.TestCase):
    """An information file named in a folder that anyone may write to and
    that keeps each file to its owner (sticky, as /tmp): a link that another
    user planted there is never followed, neither to a file (which it would
    have replaced) nor to nowhere (where it would have made one), also where
    it leads to a folder; the caller's own links still are."""

    REFUSED = b"grenlix: %s: cannot create the information file: the link %s is another user's, in a folder " \
              b"that anyone may write to: not followed\n"

    def test_another_users_link_is_refused_and_named(self):
        if os.geteuid() != 0 or not shutil.which("setpriv"):
            self.skipTest("planting another user's link needs root and setpriv")
        lst = data("tqwnet.233")
        info = info_of(lst)[0]
        cases = [
            # what, words, the links (name -> where it leads, planted by nobody or root), status, message
            ("a link to a file", ["-o", "nl", "out"], {"out": ("private/victim", "nobody")}, 5,
             self.REFUSED % (b"out", b"out")),
            ("a link to a file, as a page", ["-o", "--format=html", "nl", "out"],
             {"out": ("private/victim", "nobody")}, 5, self.REFUSED % (b"out", b"out")),
            ("a dangling link", ["nl", "out"], {"out": ("private/made", "nobody")}, 5,
             self.REFUSED % (b"out", b"out")),
            ("a link to a folder", ["-o", "nl", "dir/victim"], {"dir": ("private", "nobody")}, 5,
             self.REFUSED % (b"dir/victim", b"dir")),
            ("the caller's own link to another's", ["-o", "nl", "mine"],
             {"out": ("private/victim", "nobody"), "mine": ("out", "root")}, 5, self.REFUSED % (b"mine", b"out")),
            ("the caller's own link", ["-o", "nl", "mine"], {"mine": ("private/victim", "root")}, 0, b""),
        ]
        for what, words, links, status, said in cases:
            with self.subTest(what), tempfile.TemporaryDirectory(prefix="grenlix-shared-") as root:
                victim = shared_folder(root, lst)
                for name, (leads_to, owner) in links.items():
                    if owner == "nobody":
                        as_nobody("ln", "-s", leads_to, name, cwd=root)
                    else:
                        os.symlink(leads_to, os.path.join(root, name))
                got = fixtures.run([EXE] + words, cwd=root, capture_output=True, timeout=TIMEOUT)
                self.assertEqual((got.returncode, got.stderr), (status, said))
                with open(victim, "rb") as f:
                    self.assertEqual(f.read(), b"secret\n" if status else info)
                self.assertEqual(os.stat(victim).st_mode & 0o7777, 0o600)
                self.assertEqual(sorted(os.listdir(os.path.join(root, "private"))), ["victim"])
                self.assertEqual(sorted(os.listdir(root)), sorted(["nl", "private"] + list(links)))


class LastWeeksList(native_runs.NativeCase):
    """The list that --changes names, and every file read for it (the list a
    NODEDIFF changes, an archive), is never written: not as the information
    file, nor through standard output opened on it."""

    def test_the_old_list_is_refused_as_output(self):
        lst, l362, diff = data("tqwnet.233"), data("nodelist.362"), data("nodediff.003")
        old = data("z2daily.067")  # an older list: one compared with itself, or a newer, is warned of
        refused = b"cannot write the information file: it is a file the lists were read from, which is never written\n"
        plain = {"new": lst, "old": old}
        chain = {"new": lst, "NODELIST.362": l362, "NODEDIFF.003": diff}
        archive = {"new": lst, "old.zip": native_runs.zipped("OLD.067", old)}
        cases = [
            ("the old list", ["-o", "--changes=old", "new", "old"], plain, None),
            ("a link to it", ["-o", "--changes=old", "new", "link"], dict(plain, link=Symlink("old")), None),
            ("the list its NODEDIFF changes", ["-o", "--changes=NODEDIFF.003", "new", "NODELIST.362"], chain, None),
            ("its archive", ["-o", "--changes=old.zip", "new", "old.zip"], archive, None),
            ("standard output onto it", ["--changes=old", "new", "-"], plain, "old"),
            ("standard output onto the list its NODEDIFF changes", ["--changes=NODEDIFF.003", "new", "-"], chain,
             "NODELIST.362"),
        ]
        for what, words, entries, append_to in cases:
            with self.subTest(what):
                subject = b"standard output" if append_to else words[-1].encode()
                self.check(words, entries, 5, stderr=b"grenlix: " + subject + b": " + refused, append_to=append_to)


class ZoneEchoOnAList(native_runs.NativeCase):
    """The zones that -z shows go to standard output where the information
    file goes elsewhere: standard output opened on the nodelist, or on a file
    read for the list that --changes compares with, is refused (status 5)
    before anything is written, in the plain run and the published ones."""

    def test_standard_output_on_a_list_read(self):
        lst, l362, diff = data("tqwnet.233"), data("nodelist.362"), data("nodediff.003")
        old = data("z2daily.067")
        itself = b"grenlix: standard output: is the nodelist itself\n"
        compared = b"grenlix: standard output: is a file the list to compare with was read from, which is never " \
                   b"written\n"
        plain = {"new": lst, "old": old}
        chain = {"new": lst, "NODELIST.362": l362, "NODEDIFF.003": diff}
        cases = [
            ("the nodelist", ["-z", "new", "out"], plain, "new", itself),
            ("the nodelist, as JSON", ["-z", "--format=json", "new", "out"], plain, "new", itself),
            ("the list the nodelist's NODEDIFF changes", ["-z", "NODEDIFF.003", "out"], chain, "NODELIST.362",
             itself),
            ("the old list", ["-z", "--changes=old", "new", "out"], plain, "old", compared),
            ("the list the old list's NODEDIFF changes", ["-z", "--changes=NODEDIFF.003", "new", "out"], chain,
             "NODELIST.362", compared),
        ]
        for what, words, entries, append_to, said in cases:
            with self.subTest(what):
                self.check(words, entries, 5, stderr=said, append_to=append_to)
        # Onto any other file, the zones are added, as asked.
        got, _, err, files = native_runs.run(["-z", "--changes=old", "new", "out"], dict(plain, log=b""),
                                             append_to="log")
        self.assertEqual((got, files[b"log"]), (0, b"1337:? - tqwNet ZC WHQ\n"))


class FailingStandardOutput(unittest.TestCase):
    """Standard output that takes nothing more: a full device tells no room,
    as a full disk does, and a file on a full disk is left as it was."""

    NO_ROOM = b"grenlix: standard output: cannot write the information file: no space left on device\n"

    def test_the_full_device_has_no_room(self):
        lst = data("tqwnet.233")
        with tempfile.TemporaryDirectory(prefix="grenlix-hostile-") as root:
            with open(os.path.join(root, "nl"), "wb") as f:
                f.write(lst)
            for words, said in [(["nl", "-"], self.NO_ROOM),
                                (["-z", "nl", "out"], b"grenlix: cannot write to standard output: no space left on "
                                                      b"device\n")]:
                with self.subTest(words), open("/dev/full", "wb") as full:
                    got = fixtures.run([EXE] + words, cwd=root, stdout=full, stderr=subprocess.PIPE,
                                       timeout=TIMEOUT)
                    self.assertEqual((got.returncode, got.stderr), (5, said))
            self.assertEqual(sorted(os.listdir(root)), ["nl"])

    def test_a_file_on_a_full_disk_keeps_what_it_held(self):
        if os.geteuid() != 0 or not shutil.which("mount"):
            self.skipTest("mounting a small file system needs root")
        with tempfile.TemporaryDirectory(prefix="grenlix-full-") as disk:
            if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", disk]).returncode != 0:
                self.skipTest("no tmpfs can be mounted here")
            try:
                lst = os.path.join(native_runs.DATA_DIR, "nodelist.362")
                for what, before, mode in [("appended to", b"last run's lines\n", "ab"), ("emptied", b"", "wb")]:
                    with self.subTest(what):
                        out = os.path.join(disk, "out.json")
                        with open(out, "wb") as f:
                            f.write(before)
                        with open(out, mode) as f:
                            got = fixtures.run([EXE, "--format=json", lst, "-"], stdout=f, stderr=subprocess.PIPE,
                                               timeout=TIMEOUT)
                            self.assertEqual(f.tell(), len(before), "its position, too")
                        self.assertEqual((got.returncode, got.stderr), (5, self.NO_ROOM))
                        with open(out, "rb") as f:
                            self.assertEqual(f.read(), before)
            finally:
                subprocess.run(["umount", disk])


def mounted_tmpfs(test, size):
    """A tmpfs of `size` mounted on a new folder, unmounted and removed at the
    test's end; the test skipped where none can be mounted."""
    if os.geteuid() != 0 or not shutil.which("mount"):
        test.skipTest("mounting a small file system needs root")
    disk = tempfile.mkdtemp(prefix="grenlix-tmpfs-")
    test.addCleanup(os.rmdir, disk)
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d" % size, "tmpfs", disk]).returncode != 0:
        test.skipTest("no tmpfs can be mounted here")
    test.addCleanup(subprocess.run, ["umount", disk])
    return disk


def used_bytes(path):
    st = os.statvfs(path)
    return (st.f_blocks - st.f_bfree) * st.f_frsize


class StandardOutputInsideAFile(unittest.TestCase):
    """Standard output opened inside a file to write over its bytes
    ("1<>FILE", or at a place in it): a copy that fails part-way on a full
    disk gives back the file's length, its position and every byte it wrote
    over; one that succeeds writes over as asked."""

    NO_ROOM = FailingStandardOutput.NO_ROOM

    def test_the_bytes_written_over_are_put_back(self):
        disk = mounted_tmpfs(self, 64 << 10)
        out = os.path.join(disk, "out")
        before = bytes(range(256)) * 80  # 20 KB; the JSON of nodelist.362 is 3 MB
        lst = os.path.join(native_runs.DATA_DIR, "nodelist.362")
        for at in (0, 5000, len(before) - 1):
            with self.subTest(at=at):
                with open(out, "wb") as f:
                    f.write(before)
                fd = os.open(out, os.O_RDWR)
                try:
                    os.lseek(fd, at, os.SEEK_SET)
                    got = fixtures.run([EXE, "--format=json", lst, "-"], stdout=fd, stderr=subprocess.PIPE,
                                       timeout=TIMEOUT)
                    self.assertEqual(os.lseek(fd, 0, os.SEEK_CUR), at, "its position")
                finally:
                    os.close(fd)
                self.assertEqual((got.returncode, got.stderr), (5, self.NO_ROOM))
                with open(out, "rb") as f:
                    self.assertEqual(f.read(), before)
        info, _ = info_of(data("tqwnet.233"))
        with open(out, "wb") as f:
            f.write(before)
        with open(out, "r+b") as f:
            got = fixtures.run([EXE, os.path.join(native_runs.DATA_DIR, "tqwnet.233"), "-"], stdout=f,
                               stderr=subprocess.PIPE, timeout=TIMEOUT)
        self.assertEqual((got.returncode, got.stderr), (0, b""))
        with open(out, "rb") as f:
            self.assertEqual(f.read(), info + before[len(info):])


def sanitized():
    """Whether EXE is the sanitizer build, whose memory is no measure and which
    cannot run under a small limit of address space."""
    with open(EXE, "rb") as f:
        return b"AddressSanitizer" in f.read()


def gzip_lines(head, line, count):
    """gzip data of the line `head`, then `count` times `line` % i (or the
    line itself, where it takes no number), made a million lines at a time."""
    packer = zlib.compressobj(6, zlib.DEFLATED, 31)
    out = [packer.compress(head)]
    for start in range(0, count, 1000000):
        numbers = range(start, min(count, start + 1000000))
        out.append(packer.compress(b"".join(line % i for i in numbers) if b"%d" in line
                                   else line * len(numbers)))
    return b"".join(out) + packer.flush()


def xz_lines(head, line, count):
    packer = lzma.LZMACompressor(preset=0)
    out = [packer.compress(head)]
    for start in range(0, count, 1000000):
        out.append(packer.compress(b"".join(line % i for i in range(start, min(count, start + 1000000)))))
    return b"".join(out) + packer.flush()


def gzip_pieces(pieces):
    """gzip data of the byte strings one after another, made a piece at a time."""
    packer = zlib.compressobj(6, zlib.DEFLATED, 31)
    return b"".join(packer.compress(piece) for piece in pieces) + packer.flush()


ZONE_REFUSED = (b"grenlix: %s: cannot read the nodelist: zone 2 holds more than 64 MB of entries to publish: "
                b"more than any nodelist holds\n")


class Memory(HostileCase):
    """What the published formats and the changes hold is bounded whatever
    arrives: past a limit the list is refused (status 3), named, soon and with
    little memory, and nothing is written; an allocation the system refuses
    ends the run the same way, never as an abort."""

    @classmethod
    def setUpClass(cls):
        head = b"Zone,2,Some_Zone,Some_Place,x\r\n"
        # A megabyte or two each, that unpack to 150 MB and 70 MB of one zone.
        cls.one_zone = {"hosts.gz": gzip_lines(head, b"Host,1,,,,\r\n", 14000000),
                        "distinct.xz": xz_lines(head, b"Host,%d,,,,\r\n", 6000000)}

    def peak_checked(self, peak_kb, most_mb):
        if not sanitized():
            self.assertLess(peak_kb, most_mb << 10, "peak memory (KB)")

    def test_a_zone_of_millions_of_hosts_in_every_format_and_the_changes(self):
        for name, packed_list in self.one_zone.items():
            for words in (["--format=html"], ["--format=json"], ["--format=csv"], ["--changes=" + name],
                          ["--changes=" + name, "--format=json"]):
                with self.subTest(name=name, words=words):
                    entries = {name: packed_list, "out": OLD}
                    status, out, err, files, peak_kb = run(words + ["-o", name, "out"], entries, measured=True)
                    self.assertEqual((status, err), (3, ZONE_REFUSED % name.encode()))
                    self.assertEqual(files, fixtures.plain(entries), "files afterwards")
                    self.peak_checked(peak_kb, 160)
                    status, out, err, files, peak_kb = run(words + [name, "-"], entries, measured=True)
                    self.assertEqual((status, out), (3, b""))

    def test_the_changes_hold_both_lists_to_a_limit(self):
        # Many small zones: no zone is large, both lists together are.
        zones = gzip_lines(b"", b"Zone,%d,,,,\r\n", 600000)
        entries = {"zones.gz": zones}
        status, out, err, files, peak_kb = run(["--changes=zones.gz", "zones.gz", "-"], entries, measured=True)
        self.assertEqual((status, out), (3, b""))
        self.assertEqual(err, b"grenlix: zones.gz: cannot read the nodelist: the two lists hold more than 256 MB of "
                              b"entries to compare: more than any two nodelists hold\n")
        self.peak_checked(peak_kb, 300)
        # Each alone is published with little memory.
        status, out, err, files, peak_kb = run(["--format=json", "zones.gz", "-"], entries, measured=True)
        self.assertEqual((status, err, out.count(b'"kind": "zone"')), (0, b"", 600000))
        self.peak_checked(peak_kb, 40)

    def test_an_allocation_the_system_refuses(self):
        if sanitized():
            self.skipTest("the sanitizer build reserves more address space than the limit")
        zones = gzip_lines(b"", b"Zone,%d,,,,\r\n", 400000)
        entries = {"zones.gz": zones, "out": OLD}
        said = b"grenlix: out of memory: this system gives the run less than the list needs\n"
        for words in (["--changes=zones.gz", "-o", "zones.gz", "out"], ["--changes=zones.gz", "zones.gz", "-"]):
            with self.subTest(words=words):
                self.check(words, entries, 3, said, preexec=limits(memory=80 << 20))
        # Given the memory, the same run is published.
        status, out, err, files = run(["--changes=zones.gz", "zones.gz", "-"], entries)
        self.assertEqual((status, err, out), (0, b"grenlix: zones.gz: warning: the list to compare with is the list "
                                                 b"read itself: nothing changed\n",
                                                 b"Nodelist changes\r\nFrom zones.gz: undated\r\n"
                                                 b"To zones.gz: undated\r\n\r\n0 added, 0 removed, 0 changed\r\n"))

    def test_a_week_of_millions_of_nodes_is_not_recorded(self):
        # Half a megabyte that unpacks to two million node lines: refused by
        # the count a week holds, soon and with little memory, no database made.
        head = b";A FidoNet Nodelist for Friday, January 3, 1997 -- Day number 003 : 00000\r\nZone,2,,,,\r\n"
        lines = b"".join(b"Host,%d,,,,\r\n" % (i // 1000 + 1) if i % 1000 == 0 else b",%d,,,,,\r\n" % (i % 1000)
                         for i in range(2000000))
        entries = {"nl.xz": lzma.compress(head + lines, preset=0)}
        status, out, err, files, peak_kb = run(["-q", "--history", "nl.xz", "h.db"], entries, measured=True)
        self.assertEqual((status, err), (3, b"grenlix: nl.xz: more than 131072 nodes, more than a week of the "
                                            b"history holds\n"))
        self.assertEqual(files, fixtures.plain(entries), "files afterwards")
        self.peak_checked(peak_kb, 300)


LINE_REFUSED = b"grenlix: %s: cannot read the nodelist: line %d is longer than 64 KB: longer than any line of a " \
               b"nodelist\n"


class LongLines(HostileCase):
    """A line that the published formats read whole is kept up to 64 KB: a
    longer one (a field of millions of bytes, millions of flags) refuses the
    list as it is read, before any of its fields are made, with as little
    memory as any refusal; lines just under the limit are held by the
    zone's. --history keeps 255 characters of a line, and refuses a longer
    one. The peak is read from outside."""

    @classmethod
    def setUpClass(cls):
        head = [b"Zone,2,Some_Zone,Some_Place,Op,1,300,CM\r\n", b"Host,1,N,P,S,1,300,CM\r\n"]
        # 64 MB lines of 32 million flags, or of one name, from a few hundred KB.
        cls.flags = gzip_pieces(head + [b",1,n,p,s,1,300,"] + [b"A," * (1 << 19)] * 64 + [b"CM\r\n"])
        cls.name = gzip_pieces(head + [b",1,"] + [b"N" * (1 << 20)] * 64 + [b",p,s,1,300,CM\r\n"])
        # 3,000 lines of 30,000 flags each, under the limit: 180 MB in one zone.
        cls.under = gzip_pieces(head + [b",%d,n,p,s,1,300,%sCM\r\n" % (i, b"A," * 30000) for i in range(1, 3001)])

    peak_checked = Memory.peak_checked

    def test_a_line_past_the_limit_and_lines_under_it(self):
        lists = {"flags.gz": self.flags, "name.gz": self.name, "under.gz": self.under}
        cases = [
            # the list, the words, status, message, most peak memory (MB)
            ("flags.gz", ["--nodes", "--format=json"], 3, LINE_REFUSED % (b"flags.gz", 3), 100),
            ("flags.gz", ["--nodes", "--format=csv"], 3, LINE_REFUSED % (b"flags.gz", 3), 100),
            ("flags.gz", ["--nodes", "--format=html"], 3, LINE_REFUSED % (b"flags.gz", 3), 100),
            ("flags.gz", ["--find=2:1/1"], 3, LINE_REFUSED % (b"flags.gz", 3), 100),
            ("flags.gz", ["--format=json"], 3, LINE_REFUSED % (b"flags.gz", 3), 100),
            ("flags.gz", ["--changes=name.gz", "--nodes"], 3, LINE_REFUSED % (b"name.gz", 3), 100),
            ("name.gz", ["--nodes", "--format=json"], 3, LINE_REFUSED % (b"name.gz", 3), 100),
            ("name.gz", ["--find=N"], 3, LINE_REFUSED % (b"name.gz", 3), 100),
            ("under.gz", ["--nodes", "--format=json"], 3, ZONE_REFUSED % b"under.gz", 160),
            ("under.gz", ["--nodes", "--changes=under.gz"], 3, ZONE_REFUSED % b"under.gz", 160),
        ]
        for name, words, status, said, most_mb in cases:
            with self.subTest(name=name, words=words):
                entries = dict(lists, out=OLD)
                got, out, err, files, peak_kb = run(words + ["-o", name, "out"], entries, measured=True)
                self.assertEqual((got, err), (status, said))
                self.assertEqual(files, fixtures.plain(entries), "files afterwards")
                self.peak_checked(peak_kb, most_mb)

    def test_a_search_among_lines_under_the_limit(self):
        got, out, err, files, peak_kb = run(["--find=2:1/7", "under.gz", "-"], {"under.gz": self.under},
                                            measured=True)
        self.assertEqual(got, 0, err)
        self.assertEqual(out.count(b"2:1/7\r\n"), 1)
        self.assertEqual(out.count(b"A"), 30000)
        self.peak_checked(peak_kb, 40)

    def test_the_history_keeps_a_short_line(self):
        entries = {"flags.gz": self.flags}
        got, out, err, files, peak_kb = run(["--history", "flags.gz", "h.db"], entries, measured=True)
        self.assertEqual((got, err), (3, b"grenlix: flags.gz: line 3 is too long to record whole (255 characters "
                                         b"or more)\n"))
        self.assertEqual(files, fixtures.plain(entries), "no database made")
        self.peak_checked(peak_kb, 40)


class PublishedOutput(unittest.TestCase):
    """What a run publishes is held to 1024 MB, whatever arrives: past it the
    run is refused (status 3), the limit named, and nothing is written; the
    temporary file that holds standard output's until the end, and the one
    beside the information file, never grow past it. A list of a few MB that
    would publish several GB, with $TMPDIR and the information file on a
    tmpfs of 1100 MB that such a run would fill; how full it got is read
    from outside while the run goes on."""

    LIMIT = 1 << 30
    SIZE = 1100 << 20
    REFUSED = b"grenlix: %s: cannot read the nodelist: what is published of it grows past 1024 MB: more than any " \
              b"nodelist gives\n"

    def run_watched(self, words, cwd, env, disk):
        """The run's status, output and messages, and the most of `disk` in use while it ran."""
        most = [0]
        done = threading.Event()

        def watch():
            while not done.is_set():
                most[0] = max(most[0], used_bytes(disk))
                time.sleep(0.002)
        watcher = threading.Thread(target=watch)
        watcher.start()
        try:
            got = fixtures.run([EXE] + words, cwd=cwd, env=env, capture_output=True, timeout=TIMEOUT)
        finally:
            done.set()
            watcher.join()
        return got.returncode, got.stdout, got.stderr, most[0]

    def test_past_the_limit_nothing_is_written_and_the_temporary_folder_never_fills(self):
        disk = mounted_tmpfs(self, self.SIZE)
        tmpdir, work = os.path.join(disk, "tmp"), os.path.join(disk, "work")
        os.mkdir(tmpdir)
        os.mkdir(work)
        out = os.path.join(work, "out")
        nodes = (b"Zone,%d,Z,P,Op,1,300,CM\r\n,1,x%s,P,s,1,300,CM\r\n" % (i, b"\x01" * 60000) for i in range(1, 3501))
        lists = {
            # 800,000 zones whose names JSON writes 6 times as long (\u0001), or the page (&quot;): 5 GB or so.
            "controls.gz": gzip_lines(b"", b"Zone,%d," + b"\x01" * 235 + b",P,x\r\n", 800000),
            "quotes.gz": gzip_lines(b"", b"Zone,%d," + b'"' * 235 + b",P,x\r\n", 800000),
            # 3,500 nodes whose names of 60,000 such bytes JSON makes 1.3 GB of.
            "nodes.gz": gzip_pieces(nodes),
            "one.gz": gzip_pieces([b"Zone,1,Z,P,Op,1,300,CM\r\n"]),
        }
        cases = [
            ("JSON to standard output", ["--format=json", "controls.gz", "-"], "controls.gz"),
            ("a page to a file", ["-o", "--format=html", "quotes.gz", out], "quotes.gz"),
            ("every node to standard output", ["--nodes", "--format=json", "nodes.gz", "-"], "nodes.gz"),
            ("a search to a file", ["-o", "--find=x", "--format=json", "nodes.gz", out], "nodes.gz"),
            ("the changes to a file", ["-o", "--nodes", "--changes=one.gz", "--format=json", "nodes.gz", out],
             "nodes.gz"),
        ]
        with tempfile.TemporaryDirectory(prefix="grenlix-hostile-") as root:
            populate(os.fsencode(root), lists)
            env = dict(os.environ, TMPDIR=tmpdir)
            for what, words, name in cases:
                with self.subTest(what):
                    with open(out, "wb") as f:
                        f.write(OLD)
                    before = used_bytes(disk)
                    status, stdout, stderr, most = self.run_watched(words, root, env, disk)
                    self.assertEqual((status, stderr, stdout), (3, self.REFUSED % name.encode(), b""))
                    self.assertLess(most - before, self.LIMIT + (1 << 20), "the most the tmpfs held for the run")
                    self.assertLess(most, self.SIZE - (1 << 20), "the tmpfs filled")
                    self.assertEqual(os.listdir(tmpdir), [])
                    self.assertEqual(os.listdir(work), ["out"])
                    with open(out, "rb") as f:
                        self.assertEqual(f.read(), OLD)
                    self.assertEqual(sorted(os.listdir(root)), sorted(lists))


# Another user's program that swaps its own folder `dir` with its own link
# `lnk` to the root-only folder `private`, in one step each time, until it is
# stopped (or, at the latest, after the seconds of its first word).
SWAPPER = r"""
import ctypes, os, sys, time
libc = ctypes.CDLL(None, use_errno=True)
os.mkdir("dir")
os.symlink("private", "lnk")
end = time.monotonic() + float(sys.argv[1])
while time.monotonic() < end:
    libc.renameat2(-100, b"dir", -100, b"lnk", 2)  # RENAME_EXCHANGE
"""
# The python that another user can start: the one beside the system's tools.
SYSTEM_PYTHON = "/usr/bin/python3"


class SwappedSharedFolders(unittest.TestCase):
    """A name in a shared folder whose parts another user swaps while the
    runs go on: a folder of theirs one moment, their link to a root-only
    folder the next. Each run writes where the name led when it looked, or
    is refused for their link; the root-only file never changes."""

    RUNS = 400
    SECONDS = 20

    def test_a_folder_swapped_with_a_link_during_the_runs(self):
        if os.geteuid() != 0 or not shutil.which("setpriv") or not os.access(SYSTEM_PYTHON, os.X_OK):
            self.skipTest("another user's swaps need root, setpriv and " + SYSTEM_PYTHON)
        lst = data("tqwnet.233")
        info = info_of(lst)[0]
        refused = SharedFolders.REFUSED % (b"dir/victim", b"dir")
        with tempfile.TemporaryDirectory(prefix="grenlix-swapped-") as root:
            victim = shared_folder(root, lst)
            swapper = fixtures.start(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                      SYSTEM_PYTHON, "-c", SWAPPER, str(self.SECONDS + 10)], cwd=root)
            outcomes = {}
            try:
                deadline = time.monotonic() + 10
                while not (os.path.lexists(os.path.join(root, "dir")) and
                           os.path.lexists(os.path.join(root, "lnk"))):
                    self.assertLess(time.monotonic(), deadline, "the swapper never started")
                    time.sleep(0.01)
                end = time.monotonic() + self.SECONDS
                for run in range(self.RUNS):
                    if time.monotonic() > end:
                        break
                    got = fixtures.run([EXE, "-o", "nl", "dir/victim"], cwd=root, capture_output=True,
                                       timeout=TIMEOUT)
                    outcome = (got.returncode, got.stderr)
                    outcomes[outcome] = outcomes.get(outcome, 0) + 1
                    with open(victim, "rb") as f:
                        self.assertEqual(f.read(), b"secret\n", "replaced at run %d: %s" % (run + 1, outcomes))
                    self.assertEqual(os.stat(victim).st_mode & 0o7777, 0o600)
                    self.assertEqual(os.listdir(os.path.join(root, "private")), ["victim"])
            finally:
                fixtures.kill_session(swapper.pid)
                swapper.wait()
            self.assertLessEqual(set(outcomes), {(0, b""), (5, refused)}, outcomes)
            self.assertEqual(len(outcomes), 2, "both the folder and the link were met: %s" % outcomes)
            theirs = [name for name in ("dir", "lnk") if not os.path.islink(os.path.join(root, name))]
            self.assertEqual(len(theirs), 1)
            folder = os.path.join(root, theirs[0])
            self.assertEqual(os.listdir(folder), ["victim"], "no temporary file is left")
            with open(os.path.join(folder, "victim"), "rb") as f:
                self.assertEqual(f.read(), info)


class SharedHistoryDatabase(unittest.TestCase):
    """The history database named in a shared folder: another user's link on
    the way, dangling or to a folder, is refused and named, and nothing is
    made where it leads; the caller's own link is followed."""

    REFUSED = b"grenlix: %s: the link %s is another user's, in a folder that anyone may write to: not followed\n"

    def test_another_users_link_to_the_database_is_refused(self):
        if os.geteuid() != 0 or not shutil.which("setpriv"):
            self.skipTest("planting another user's link needs root and setpriv")
        lst = data("tqwnet.233")
        cases = [
            # what, the database's name, the links (name -> where it leads, planted by nobody or root),
            # status, message, what private/ holds after
            ("a dangling link", "h.db", {"h.db": ("private/made.db", "nobody")}, 5,
             self.REFUSED % (b"h.db", b"h.db"), []),
            ("a link to a folder", "dir/h.db", {"dir": ("private", "nobody")}, 5,
             self.REFUSED % (b"dir/h.db", b"dir"), []),
            ("the caller's own link", "mine.db", {"mine.db": ("private/made.db", "root")}, 0, b"", ["made.db"]),
        ]
        for what, name, links, status, said, made in cases:
            with self.subTest(what), tempfile.TemporaryDirectory(prefix="grenlix-shared-") as root:
                shared_folder(root, lst)
                os.remove(os.path.join(root, "private", "victim"))
                for link, (leads_to, owner) in links.items():
                    if owner == "nobody":
                        as_nobody("ln", "-s", leads_to, link, cwd=root)
                    else:
                        os.symlink(leads_to, os.path.join(root, link))
                got = fixtures.run([EXE, "--history", "nl", name], cwd=root, capture_output=True,
                                   timeout=TIMEOUT)
                self.assertEqual((got.returncode, got.stderr), (status, said))
                self.assertEqual(sorted(os.listdir(os.path.join(root, "private"))), made)
                self.assertEqual(sorted(os.listdir(root)), sorted(["nl", "private"] + list(links)))


def main():
    def take(args):
        global EXE, MEASURE
        MEASURE = os.path.abspath(args.measure)
        EXE = os.path.abspath(args.exe)

    return native_runs.main("hostile_runs", __doc__,
                            lambda parser: parser.add_argument("--measure", required=True,
                                                               help="bench's run_measured"),
                            take)


if __name__ == "__main__":
    sys.exit(main())
