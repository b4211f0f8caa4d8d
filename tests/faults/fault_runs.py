#!/usr/bin/env python3
"""Fault runs: a built GRENLIX executable under faults of its environment and
on hostile nodelists.

    python3 tests/faults/fault_runs.py --exe build/grenlix-dos --target dos \
        [--soak-bytes N] [unittest options]

Each row runs the executable once in a fresh directory and checks its
standard output, its exit status, an empty standard error, that it ends
(no hang) and the files left afterwards, byte for byte.  Every row is also
held to the rules of "nothing lost", whatever its table entry says:

  - every file but the information file is unchanged afterwards (so the
    nodelist never changes, whatever name it is reached by), and no other
    file appears (no temporary file is left behind);
  - an information file that existed before is unchanged without /O;
  - after a failing run (status other than 0) the information file's name
    holds exactly what it held before: the old file, or nothing.

The hostile nodelists are checked against the independent reading and
extraction model of tests/runs/whole_runs.py.  One run streams a nodelist of
comment lines through a FIFO (1 GiB unless --soak-bytes says otherwise) and
checks that the program's peak memory stays where it was when reading began.
"""

import argparse
import contextlib
import os
import random
import select
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "tests", "runs"))
import whole_runs as model  # noqa: E402  (the reading and extraction model)
from fixtures import (  # noqa: E402  (files before and after a run, messages)
    CRLF, EXISTS, NO_CREATE, NO_INPUT, NO_READ, NO_WRITE, POINT_LIST, TWO_NAMES, Dir, Fifo,
    HardLink, ReadOnly, Symlink, crlf, fsname, illegal, limit_file_size, plain, plus, populate,
    snapshot, unreadable)
import fixtures  # noqa: E402

EXE = None      # set from the command line
FAMILY = None   # "dos", "os2" or "win"
SOAK_BYTES = 1 << 30

TIMEOUT = 60
NOBODY = 65534


def pick(value):
    return fixtures.pick(value, FAMILY)


def with_termination_line(message, status):
    return fixtures.with_termination_line(message, status, FAMILY)


# ---------------------------------------------------------------------------
# Running the executable

def preexec(fsize, as_nobody):
    def setup():
        if fsize is not None:
            limit_file_size(fsize)()
        if as_nobody and os.geteuid() == 0:
            os.setgroups([])
            os.setgid(NOBODY)
            os.setuid(NOBODY)
    return setup


def wait_for(proc, deadline, step, pipes):
    """Waits for the process, gathering what it writes into `pipes` (read
    ends, each with its bytearray).  `step` is called while it runs (it feeds
    a FIFO).  A run past the deadline hangs."""
    def drain(timeout):
        open_ends = [fd for fd, _ in pipes if fd is not None]
        ready, _, _ = select.select(open_ends, [], [], timeout) if open_ends else ([], [], [])
        for i, (fd, sink) in enumerate(pipes):
            if fd in ready:
                data = os.read(fd, 1 << 16)
                sink += data
                if not data:
                    os.close(fd)
                    pipes[i] = (None, sink)

    while True:
        pid, status = os.waitpid(proc.pid, os.WNOHANG)
        if pid:
            proc.returncode = os.waitstatus_to_exitcode(status)
            while any(fd is not None for fd, _ in pipes):
                drain(1)
            return
        if time.monotonic() > deadline:
            fixtures.kill_session(proc.pid)
            os.waitpid(proc.pid, 0)
            proc.returncode = -signal.SIGKILL
            raise AssertionError("the run did not end within %d s" % TIMEOUT)
        busy = step is not None and step(proc.pid)
        drain(0 if busy else 0.002)


class Outcome:
    def __init__(self, **kw):
        self.__dict__.update(kw)


def run_exe(words, entries, fsize=None, stdout_prefill=None, as_nobody=False, feed=None):
    """Runs the executable in a fresh directory holding `entries`.

    stdout_prefill: standard output goes to a file opened for appending that
    already holds this many bytes (with `fsize` this is a full disk).
    feed: a FifoFeed that writes into a FIFO of the directory while the run
    goes on."""
    with tempfile.TemporaryDirectory(prefix="grenlix-fault-") as root, \
            tempfile.TemporaryDirectory(prefix="grenlix-aside-") as aside, contextlib.ExitStack() as held:
        root_b = os.fsencode(root)
        populate(root_b, entries)
        exe = EXE
        if as_nobody and os.geteuid() == 0:
            # The files are nobody's own, and nobody can reach the executable.
            for where, dirs, files in os.walk(root_b):
                for name in dirs + files:
                    os.lchown(os.path.join(where, name), NOBODY, NOBODY)
            exe = held.enter_context(fixtures.reachable_by_others(EXE))
            os.chmod(root, 0o777)
        # Standard output is a pipe, unless it goes to a file that already
        # holds `stdout_prefill` bytes (opened for appending).
        out_path = os.path.join(aside, "stdout")
        if stdout_prefill is None:
            out_read, out = os.pipe()
        else:
            out_read = None
            with open(out_path, "wb") as f:
                f.write(b"#" * stdout_prefill)
            out = os.open(out_path, os.O_WRONLY | os.O_APPEND)
        err_read, err = os.pipe()
        if feed:
            feed.start(root_b)
        try:
            proc = fixtures.start([os.fsencode(exe)] + [fsname(w) for w in words], cwd=root_b,
                                  stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                  preexec_fn=preexec(fsize, as_nobody))
        finally:
            os.close(out)
            os.close(err)
        stdout, stderr = bytearray(), bytearray()
        pipes = [(err_read, stderr)] + ([(out_read, stdout)] if out_read is not None else [])
        try:
            wait_for(proc, time.monotonic() + TIMEOUT, feed.step if feed else None, pipes)
        finally:
            if feed:
                feed.close()
            for fd, _ in pipes:
                if fd is not None:
                    os.close(fd)
        if stdout_prefill is not None:
            with open(out_path, "rb") as f:
                stdout = f.read()
            if stdout[:stdout_prefill] != b"#" * stdout_prefill:
                raise AssertionError("what standard output held before was changed")
            stdout = stdout[stdout_prefill:]
        return Outcome(stdout=bytes(stdout), stderr=bytes(stderr), status=proc.returncode,
                       after=snapshot(root_b))


# ---------------------------------------------------------------------------
# Checks

SAME = object()   # the files afterwards are those before


def target_words(words):
    """The argument words as the target forms them from the process
    arguments joined by blanks: DOS cuts its command tail at 127 characters
    and splits at every character up to 20 hex, OS/2 splits there too,
    Windows at blanks only; OS/2 and Windows cut a word at 255 characters."""
    text = " ".join(fsname(w).decode("latin-1") for w in words)
    if FAMILY == "dos":
        text = text[:127]
    found, word = [], ""
    for c in text + " ":
        if c == " " or (FAMILY != "win" and ord(c) <= 0x20):
            if word:
                found.append(word[:255])
            word = ""
        else:
            word += c
    return found


def output_and_overwrite(words):
    """The information file's name as the target keeps it, and whether /O is
    given (None as the name when the command line ends the run before)."""
    seen = target_words(words)
    names = [w for w in seen if not w.startswith("/")]
    overwrite = any(w[1:2].upper() == "O" for w in seen if w.startswith("/"))
    if len(names) < 2:
        return None, overwrite
    return fsname(kept(names[1])), overwrite


class FaultCase(unittest.TestCase):
    maxDiff = 3000

    def check_nothing_lost(self, before, after, status, output, overwrite):
        """The rules every run keeps, whatever its row expects."""
        for name, value in before.items():
            if name != output:
                self.assertEqual(after.get(name), value, "%r changed (it is not the output)" % name)
        for name in after:
            self.assertTrue(name in before or (name == output and status == 0),
                            "%r appeared (it is not the output of a run that succeeded)" % name)
        existed = output in before
        if existed and not overwrite:
            self.assertEqual(after.get(output), before[output], "existing output changed without /O")
        if status != 0:
            self.assertEqual(after.get(output), before.get(output),
                             "a failing run changed what the information file's name holds")

    def check_run(self, words, entries, stdout, status, after=SAME, **setup):
        got = run_exe(words, entries, **setup)
        want_status = pick(status)
        want_stdout = pick(stdout)
        if want_stdout is not None:
            want_stdout = with_termination_line(want_stdout, want_status)
        self.assertIn(got.status, range(0, 7), "exit status outside 0 to 6 (stdout %r)" % got.stdout[:200])
        self.assertEqual(got.stderr, b"", "standard error")
        if want_stdout is None:
            self.assertEqual(got.status, want_status, "exit status")
        else:
            self.assertEqual((got.status, got.stdout), (want_status, want_stdout), "(status, stdout)")
        before = plain(entries)
        want_after = pick(after)
        self.assertEqual(got.after, before if want_after is SAME else plain(want_after), "files afterwards")
        output, overwrite = output_and_overwrite(words)
        self.check_nothing_lost(before, got.after, got.status, output, overwrite)
        return got


def add_rows(cls, rows, known_faults=()):
    """A test per row; a row whose values depend on the target is built when
    it runs (the target is known only then). Rows named in `known_faults`
    show a fault that is still there: they are expected to fail."""
    for name, make in rows:
        assert not hasattr(cls, "test_" + name), name
        test = lambda self, make=make: self.check_run(**make()) and None  # noqa: E731
        setattr(cls, "test_" + name, unittest.expectedFailure(test) if name in known_faults else test)
    return cls


def row(name, words, before, stdout, status, after=SAME, **setup):
    values = dict(words=words, entries=before, stdout=stdout, status=status, after=after, **setup)
    return name, lambda: values


def row_for_target(name, make):
    return name, make


def expected(data, mode="all"):
    """(information file, stdout, status) that the model gives for this target."""
    return model.model_run(data, FAMILY, mode)


# ---------------------------------------------------------------------------
# Fixtures

SMALL = crlf("Zone,2,Some_Zone,Some_Place,x", "Region,24,Some_Region,Some_Town,x",
             "Host,102,Some_Net,Some_City,x")
SMALL_OUT = crlf("Zone     2 - Some Zone [Some Place]", "  Region 2:24 - Some Region [Some Town]",
                 "    Host 2:102 - Some Net [Some City]")
NL = {"nl": SMALL}
OLD = b"an older information file\r\n" * 10
# About 100 KB of information file, three Windows buffers.
BULK = crlf("Zone,7,Bulk_Zone,Bulk_Place,x",
            *("Host,%d,Bulk_Net_%d,Bulk_City_%d,Sysop,-Unpublished-,300,CM" % (i, i, i)
              for i in range(1, 3001)))
# 300 zones: about 7 KB of zone echo and 11 KB of information file.
ZONES = crlf(*("Zone,%d,Zone_Number_%d,Place_%d,x" % (i, i, i) for i in range(1, 301)))
ZONES_OUT = crlf(*("Zone     %d - Zone Number %d [Place %d]" % (i, i, i) for i in range(1, 301)))
ZONES_ECHO = crlf(*("%d:? - Zone Number %d" % (i, i) for i in range(1, 301)))
STDOUT_LIMIT = 64 * 1024


def disk_full(name, data, limit, before=None, words=("nl", "out")):
    return row(name, list(words), before or {"nl": data}, NO_WRITE, 5, fsize=limit)


def full_stdout(name, room):
    """The zone echo goes to a file on a disk that has `room` bytes left; the
    information file itself fits.  DOS and OS/2 report the failed write (the
    message is lost with the rest of the output: only what fitted is seen).
    Windows' console writer reports no failure, so there the run succeeds
    and the echo is cut."""
    return row(name, ["nl", "out", "/Z"], {"nl": ZONES}, ZONES_ECHO[:room], {"dosos2": 5, "win": 0},
               {"dosos2": {"nl": ZONES}, "win": {"nl": ZONES, "out": ZONES_OUT}},
               fsize=STDOUT_LIMIT, stdout_prefill=STDOUT_LIMIT - room)


FULL_DISK_ROWS = [
    disk_full("disk_full_at_first_block", BULK, 100),
    disk_full("disk_full_midway", BULK, 50000),
    disk_full("disk_full_at_closing", SMALL, 10),
    disk_full("disk_full_overwriting_old_output", BULK, 4000, before={"nl": BULK, "out": OLD},
              words=("nl", "out", "/O")),
    row("disk_exactly_big_enough", ["nl", "out"], NL, b"", 0, plus(NL, out=SMALL_OUT),
        fsize=len(SMALL_OUT)),
    full_stdout("zone_echo_to_full_disk", 0),
    full_stdout("zone_echo_fills_disk_midway", 200),
]

READ_ROWS = [
    # /proc/self/mem opens as a regular file; reading it from offset 0 fails.
    row("nodelist_read_fails", ["mem", "out"], {"mem": Symlink("/proc/self/mem")}, NO_READ, 3),
    row("nodelist_read_fails_over_old_output", ["mem", "out", "/O"],
        {"mem": Symlink("/proc/self/mem"), "out": OLD}, NO_READ, 3),
]

OPENING_ROWS = [
    row("output_folder_missing", ["nl", "nodir/out"], NL, NO_CREATE, 5),
    row("output_is_a_directory", ["nl", "d", "/O"], plus(NL, d=Dir({"x": b"1"})), NO_CREATE, 5),
    row("output_in_read_only_folder", ["nl", "ro/out"], plus(NL, ro=Dir(mode=0o555)), NO_CREATE, 5,
        as_nobody=True),
    row("nodelist_is_a_directory", ["d", "out"], {"d": Dir()}, NO_INPUT, 3),
    row("nodelist_is_an_empty_fifo", ["ff", "out"], {"ff": Fifo()}, b"", 0, {"ff": Fifo(), "out": b""}),
    row("output_is_a_fifo", ["nl", "ff"], plus(NL, ff=Fifo()), EXISTS, 4),
    row("output_is_a_fifo_nobody_reads", ["nl", "ff", "/O"], plus(NL, ff=Fifo()), NO_CREATE, 5),
    row("nodelist_is_dev_null", ["nul", "out"], {"nul": Symlink("/dev/null")}, b"", 0,
        {"nul": Symlink("/dev/null"), "out": b""}),
    row("output_is_dev_null", ["nl", "nul"], plus(NL, nul=Symlink("/dev/null")), EXISTS, 4),
    row("output_is_dev_null_overwrite", ["nl", "nul", "/O"], plus(NL, nul=Symlink("/dev/null")), b"", 0),
    row("nodelist_without_read_permission", ["nl", "out"], {"nl": unreadable(SMALL)}, NO_INPUT, 3,
        as_nobody=True),
    # Every target creates with read and write access, so a file that may not
    # be read is not emptied, /O or not.
    row("output_without_read_permission", ["nl", "out"], plus(NL, out=unreadable(OLD)), NO_CREATE, 5,
        as_nobody=True),
    row("output_without_read_permission_overwrite", ["nl", "out", "/O"], plus(NL, out=unreadable(OLD)),
        NO_CREATE, 5, as_nobody=True),
    row("output_read_only", ["nl", "out"], plus(NL, out=ReadOnly(OLD)),
        {"dosos2": EXISTS, "win": NO_CREATE}, {"dosos2": 4, "win": 5}),
    row("output_read_only_overwrite", ["nl", "out", "/O"], plus(NL, out=ReadOnly(OLD)), NO_CREATE, 5),
    row("output_read_only_as_nobody", ["nl", "out", "/O"], plus(NL, out=ReadOnly(OLD)), NO_CREATE, 5,
        as_nobody=True),
]

SAME_FILE_ROWS = []
for tag, spelling, extra in (("alike", "nl", {}), ("dot_slash", "./nl", {}),
                             ("hard_link", "hl", {"hl": HardLink("nl")}),
                             ("symlink", "sl", {"sl": Symlink("nl")})):
    SAME_FILE_ROWS += [
        row("same_file_%s" % tag, ["nl", spelling], plus(NL, **extra), EXISTS, 4),
        row("same_file_%s_overwrite" % tag, ["nl", spelling, "/O"], plus(NL, **extra), NO_CREATE, 5),
    ]
    if extra:   # the link as the nodelist, the file itself as the output
        SAME_FILE_ROWS.append(row("same_file_%s_as_nodelist_overwrite" % tag, ["/Z", "/O", spelling, "nl"],
                                  plus(NL, **extra), NO_CREATE, 5))


POINT = crlf("Zone,2,Some_Zone,Some_Place,x", "Host,1,Some_Net,Some_City,x", "Boss,2:1/1", ",1,Point,Here,x")
LINKED_OUTPUT_ROWS = [
    row("output_symlink_to_new_file_point_list", ["nl", "out"], {"nl": POINT, "out": Symlink("real")},
        POINT_LIST, 6, {"nl": POINT, "out": Symlink("real")}),
]


def kept(name):
    """The name a target opens for a word: DOS keeps 79 characters."""
    return name[:79] if FAMILY == "dos" else name[:255]


def dos_tail_word(words, index):
    """The index-th word of the 127-character DOS command tail."""
    return " ".join(words)[:127].split(" ")[index]


def long_output_row(length):
    name = "o" * length

    def make():
        word = dos_tail_word(["nl", name], 1) if FAMILY == "dos" else name
        return row("", ["nl", name], NL, b"", 0, plus(NL, **{kept(word): SMALL_OUT}))[1]()
    return row_for_target("output_name_of_%d" % length, make)


def long_nodelist_row(length):
    """The nodelist exists under the first 255 characters of its name."""
    name = "n" * length
    on_disk = {name[:255]: SMALL}

    def make():
        if FAMILY == "dos" and len(name + " out") > 127:
            return row("", [name, "out"], on_disk, TWO_NAMES, 2)[1]()
        if kept(name) not in on_disk:
            return row("", [name, "out"], on_disk, NO_INPUT, 3)[1]()
        return row("", [name, "out"], on_disk, b"", 0, plus(on_disk, out=SMALL_OUT))[1]()
    return row_for_target("nodelist_name_of_%d" % length, make)


NAME_ROWS = [long_output_row(n) for n in (79, 80, 255, 300)] + \
            [long_nodelist_row(n) for n in (79, 80, 255, 300)] + [
    # A name with a blank arrives as two words.
    row("nodelist_name_with_blank", ["my list", "out"], {"my list": SMALL}, illegal("out"), 1),
    row("output_name_with_blank", ["nl", "my info"], NL, illegal("info"), 1),
    row("names_with_high_bytes", ["n\xe9\xff", "\xa0o\xfc\x80"], {"n\xe9\xff": SMALL}, b"", 0,
        {"n\xe9\xff": SMALL, "\xa0o\xfc\x80": SMALL_OUT}),
]


class FullDiskRuns(FaultCase):
    """A file-size limit on the process: the information file or the zone
    echo meets a full disk."""


class ReadFailureRuns(FaultCase):
    """A nodelist that opens but cannot be read."""


class OpeningRuns(FaultCase):
    """Folders, directories, FIFOs, devices and permissions in place of files."""


class SameFileRuns(FaultCase):
    """The nodelist under both names: never emptied, never changed."""


class LinkedOutputRuns(FaultCase):
    """An information file reached through a symbolic link that leads to no
    file yet: the run creates the file behind the link and, on failing,
    deletes that file again; the link stays as it was."""


class NameRuns(FaultCase):
    """Long names, names with blanks, bytes above 127."""


add_rows(FullDiskRuns, FULL_DISK_ROWS)
add_rows(ReadFailureRuns, READ_ROWS)
add_rows(OpeningRuns, OPENING_ROWS)
add_rows(SameFileRuns, SAME_FILE_ROWS)
add_rows(LinkedOutputRuns, LINKED_OUTPUT_ROWS)
add_rows(NameRuns, NAME_ROWS)


# ---------------------------------------------------------------------------
# Hostile nodelists

def structured_noise(size, seed):
    """Random text made of the pieces that matter to the reader and the cutter."""
    pieces = [b"Zone", b"zone", b"Region", b"Host", b"HOST", b"Bos", b"s", b",", b",", b",", b"_",
              b"\r\n", b"\r", b"\n", b"\x1a", b"\x00", b"1", b"23", b" ", b"x" * 40, b"\xe9\xff",
              b";A comment", b"y" * 200]
    rng = random.Random(seed)
    out = bytearray()
    while len(out) < size:
        out += rng.choice(pieces)
    return bytes(out)


def boss_at_end(capacity):
    """A file of a whole number of buffers whose last four bytes are Boss."""
    head = crlf("Zone,1,A,B,x")
    filler = capacity * 3 - len(head) - 2 - 4
    return head + b";" + b"f" * (filler - 1) + CRLF + b"Boss"


def cut_line(keyword_at, keyword):
    """A line with `keyword` starting at 1-based position `keyword_at`."""
    return b"x" * (keyword_at - 1) + keyword + b",9,Split,Here," + b"y" * 40


HOSTILE = [
    ("random_bytes", lambda: random.Random(5).randbytes(1 << 20), "all"),
    ("structured_noise", lambda: structured_noise(1 << 20, 7), "all"),
    ("structured_noise_zones", lambda: structured_noise(1 << 18, 11), "Z"),
    ("nul_bytes", lambda: crlf("Zone,1,A\0B,C\0,x", "Host,\0,\0,\0") + b"\0" * 70000 + CRLF
     + crlf("Host,2,N,C,"), "all"),
    ("line_of_10_mb", lambda: crlf("Zone,1,A,B,", "Host,2," + "x" * (10 << 20), "Host,3,C,D,"), "all"),
    ("only_line_ends", lambda: CRLF * (1 << 19), "all"),
    ("only_line_feeds", lambda: b"\n" * (1 << 20), "all"),
    ("only_carriage_returns", lambda: b"\r" * (1 << 20), "all"),
    ("only_end_marks", lambda: b"\x1a" * (1 << 20), "all"),
    ("boss_is_the_last_bytes", lambda: crlf("Zone,1,A,B,x") + b"Boss", "all"),
    ("boss_before_end_mark", lambda: crlf("Zone,1,A,B,x") + b"Boss\x1a", "Z"),
    ("boss_ends_128_byte_buffers", lambda: boss_at_end(128), "all"),
    ("boss_ends_32760_byte_buffers", lambda: boss_at_end(32760), "all"),
    # Keywords around the 255-character cut: only a keyword that starts a
    # line counts, never one in the skipped rest of a cut line.
    ("keywords_split_by_the_cut", lambda: crlf("Zone,1,A,B,x")
     + b"".join(cut_line(at, kw) + CRLF for at in (252, 253, 254, 255, 256)
                for kw in (b"Zone", b"Region", b"Host", b"Boss")), "all"),
    ("boss_after_line_of_255", lambda: crlf("Zone,1,A,B,x", "x" * 255, "Boss,1"), "all"),
    ("boss_right_after_cut", lambda: crlf("Zone,1,A,B,x") + b"x" * 255 + b"Boss,1" + CRLF, "all"),
]


class HostileRuns(unittest.TestCase):
    """Nodelists nobody would write: the run ends with the model's result."""
    maxDiff = 3000

    def check(self, make, mode):
        data = make()
        info, echo, status = expected(data, mode)
        words = ["nl", "out"] + ({"all": [], "R": ["/R"], "Z": ["/Z"]}[mode])
        got = run_exe(words, {"nl": data})
        self.assertEqual(got.stderr, b"", "standard error")
        self.assertEqual((got.status, got.stdout), (status, with_termination_line(echo, status)))
        want = {b"nl": data}
        if info is not None:
            want[b"out"] = info
        if got.after != want:
            self.assertEqual(sorted(got.after), sorted(want), "files afterwards")
            self.assertTrue(got.after[b"nl"] == data, "the nodelist changed")
            self.assertEqual(got.after[b"out"], want[b"out"], "information file")


for _name, _make, _mode in HOSTILE:
    setattr(HostileRuns, "test_" + _name, lambda self, m=_make, mode=_mode: self.check(m, mode))


# ---------------------------------------------------------------------------
# A long nodelist streamed through a FIFO: memory stays flat.

COMMENT = b";A a comment line of a long nodelist that is read and passed over, padding padding\r\n"
LAST = crlf("Zone,9,Last_Zone,Last_Place,x")


class FifoFeed:
    """Writes about `total` bytes of comment lines and then a Zone line into
    the FIFO "nl".  Its writing end is opened (for reading and writing, so
    that opening never waits) before the program starts, so that the
    program's first read never finds the FIFO empty and without a writer;
    it is closed, which ends the nodelist, once everything is written and the
    program holds the FIFO open (else the FIFO would forget what it holds).

    While the program reads, its peak memory (VmHWM) is sampled: the first
    sample once it has the FIFO open, the last one shortly before it ends."""

    def __init__(self, total):
        self.lines_left = total // len(COMMENT)
        self.chunk = COMMENT * 8192
        self.pending = memoryview(b"")
        self.fd = None
        self.reading = False
        self.peaks = []   # VmHWM samples in KB

    def sample_peak(self, pid):
        if not self.reading:
            self.reading = self.opened_by(pid)
        if self.reading:
            try:
                with open("/proc/%d/status" % pid) as f:
                    for line in f:
                        if line.startswith("VmHWM:"):
                            self.peaks.append(int(line.split()[1]))
            except OSError:
                pass

    def start(self, root):
        self.path = os.path.realpath(os.path.join(root, b"nl"))
        self.fd = os.open(self.path, os.O_RDWR | os.O_NONBLOCK)

    def opened_by(self, pid):
        fds = "/proc/%d/fd" % pid
        try:
            return any(os.readlink(os.path.join(fds, fd)) == os.fsdecode(self.path) for fd in os.listdir(fds))
        except OSError:
            return False

    def step(self, pid):
        self.sample_peak(pid)
        if self.fd is None:
            return False
        if not self.pending:
            if self.lines_left > 0:
                n = min(self.lines_left, 8192)
                self.pending = memoryview(self.chunk)[:n * len(COMMENT)]
                self.lines_left -= n
            elif self.lines_left == 0:
                self.pending = memoryview(LAST)
                self.lines_left = -1
            elif self.opened_by(pid):
                self.close()   # the end of the nodelist
                return True
            else:
                return False
        _, ready, _ = select.select([], [self.fd], [], 0.05)
        if ready:
            try:
                self.pending = self.pending[os.write(self.fd, self.pending):]
            except BlockingIOError:
                pass
        return True

    def close(self):
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None


class SoakRun(unittest.TestCase):
    def test_long_nodelist_through_fifo_keeps_memory_flat(self):
        feed = FifoFeed(SOAK_BYTES)
        got = run_exe(["nl", "out", "/Z"], {"nl": Fifo()}, feed=feed)
        self.assertEqual((got.status, got.stdout, got.stderr), (0, b"9:? - Last Zone\r\n", b""))
        self.assertEqual(got.after, {b"nl": "fifo", b"out": b"Zone     9 - Last Zone [Last Place]\r\n"})
        # The peak once reading has begun is the peak at the end, give or
        # take a few pages first touched late (the ending's code).
        self.assertGreater(len(feed.peaks), 10, "too few samples of the program's memory")
        self.assertLess(feed.peaks[-1] - feed.peaks[0], 2048,
                        "peak memory went from %d KB to %d KB while %d bytes were read"
                        % (feed.peaks[0], feed.peaks[-1], SOAK_BYTES))


# ---------------------------------------------------------------------------

def main():
    global EXE, FAMILY, SOAK_BYTES
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", required=True)
    parser.add_argument("--target", required=True, choices=["dos", "os2", "win32"])
    parser.add_argument("--soak-bytes", type=int, default=SOAK_BYTES)
    args, rest = parser.parse_known_args()
    EXE = os.path.abspath(args.exe)
    FAMILY = fixtures.FAMILIES[args.target]
    SOAK_BYTES = args.soak_bytes
    return fixtures.run_tests("fault_runs", EXE, rest)


if __name__ == "__main__":
    sys.exit(main())
