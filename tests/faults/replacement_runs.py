#!/usr/bin/env python3
"""Nothing lost, whatever happens to a run: the information file is replaced
whole or not at all.

Each run happens in a fresh directory.  Afterwards the information file's
name holds exactly what it held before (the old file, or nothing) or the
complete new output, never anything else; the nodelist is unchanged; and no
temporary file (NAME.grenlix-PID.tmp; on DOS the names its stand-in makes,
GPPPPPNN.TMP) is left, except after SIGKILL, which no program can clean up
after.

    python3 tests/faults/replacement_runs.py --exe build/grenlix-dos --edition dos

- ReplacementTable: the failures a run meets (point list, full disk, failed
  read, a console reader that quits, signals and run-time failures while the
  run is under way) against no old file, an old file with /O and an old file
  without /O.
- Kills: SIGTERM and SIGKILL at varied moments of a run on a large list.
- Concurrency: several runs at once on the same information file, and two
  runs that read each other's output.
- Races: a file that takes the name while the run writes its own.
- StandardHandles: runs started with standard input, output or error closed.
- Devices: a device node as information file is written, never erased.
"""

import argparse
import os
import random
import re
import select
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "tests", "runs"))
import whole_runs as model  # noqa: E402  (the reading and extraction model)
from fixtures import (  # noqa: E402
    EXISTS, NO_READ, NO_WRITE, POINT_LIST, Fifo, Symlink, crlf, limit_file_size, plain, populate, snapshot)
import fixtures  # noqa: E402

EXE = None      # set from the command line
FAMILY = None   # "dos", "os2" or "win"
RUNNER = []     # what the executable is started through: [] or ["wine"]
SANITIZED = False  # built with AddressSanitizer, which takes the faults a target leaves alone
TIMEOUT = 60
# A run makes its temporary file before it reads a byte of the list: when none
# appears within this many seconds the replacement is broken, and waiting
# longer only delays the failure. Under Wine the loader starts first.
FILE_WAIT = 5
WINE_FILE_WAIT = 30

TEMPORARY = re.compile(rb"(.*\.grenlix-\d+(-\d+)?\.tmp|G[0-9A-V]{7}\.TMP)$")

SMALL = crlf("Zone,2,Some_Zone,Some_Place,x", "Region,24,Some_Region,Some_Town,x",
             "Host,102,Some_Net,Some_City,x")
POINT = crlf("Zone,2,Some_Zone,Some_Place,x", "Host,1,Some_Net,Some_City,x", "Boss,2:1/1", ",1,Point,Here,x")
ZONES = crlf(*("Zone,%d,Zone_Number_%d,Place_%d,x" % (i, i, i) for i in range(1, 301)))
# About 100 KB of information file.
BULK = crlf("Zone,7,Bulk_Zone,Bulk_Place,x",
            *("Host,%d,Bulk_Net_%d,Bulk_City_%d,Sysop,-Unpublished-,300,CM" % (i, i, i) for i in range(1, 3001)))
OLD = b"an older information file\r\n" * 10
# Comment lines that a list fed through a FIFO starts with.
PRELUDE = b";S a comment that the list starts with\r\n" * 200


def pick(value):
    return fixtures.pick(value, FAMILY)


def complete(data, words):
    """The complete information file of a run of `data` with `words`."""
    mode = "Z" if "/Z" in words else "R" if "/R" in words else "all"
    info, _, status = model.model_run(data, FAMILY, mode)
    assert status == 0
    return info


def temporaries(entries):
    return [name for name in entries if TEMPORARY.match(name)]


# ---------------------------------------------------------------------------
# Running

class Run:
    """The executable started in a fresh directory holding `entries`; when
    "nl" is a FIFO the test holds its writing end, so that the run waits in
    its first read until the test feeds it."""

    def __init__(self, words, entries, fsize=None, stdout=subprocess.PIPE, preexec=None):
        self.dir = tempfile.TemporaryDirectory(prefix="grenlix-replace-")
        self.root = os.fsencode(self.dir.name)
        populate(self.root, entries)
        self.writer = None
        if isinstance(entries.get("nl"), Fifo):
            self.writer = os.open(os.path.join(self.root, b"nl"), os.O_RDWR | os.O_NONBLOCK)
            # The native edition tells an archive from a list by the first
            # bytes before it makes anything: they come first.
            if FAMILY == "native":
                os.write(self.writer, PRELUDE)

        def setup():
            if fsize is not None:
                limit_file_size(fsize)()
            if preexec is not None:
                preexec()
        self.proc = fixtures.start(RUNNER + [EXE] + list(words), cwd=self.root, stdin=subprocess.DEVNULL,
                                   stdout=stdout, stderr=subprocess.PIPE, preexec_fn=setup)

    def wait_for_temporary(self):
        """Waits until the run has made its temporary file; it then waits for
        the nodelist."""
        wait = WINE_FILE_WAIT if RUNNER else FILE_WAIT
        deadline = time.monotonic() + wait
        while not temporaries(os.listdir(self.root)):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                status, found = self.proc.returncode, sorted(os.listdir(self.root))
                self.abandon()
                raise AssertionError("the run made no temporary file within %d s (status %s, files %s)"
                                     % (wait, status, found))
            time.sleep(0.002)

    def abandon(self):
        """Ends a run the test gives up on, so that nothing of it is left waiting."""
        fixtures.end_session(self.proc)
        if self.writer is not None:
            os.close(self.writer)
            self.writer = None
        self.dir.cleanup()

    def feed(self, data):
        view = memoryview(data)
        while view:
            select.select([], [self.writer], [], 1)
            try:
                view = view[os.write(self.writer, view):]
            except BlockingIOError:
                pass
        os.close(self.writer)
        self.writer = None

    def finish(self):
        try:
            stdout, stderr = fixtures.communicate(self.proc, timeout=TIMEOUT)
        finally:
            if self.writer is not None:
                os.close(self.writer)
        after = snapshot(self.root)
        self.dir.cleanup()
        return self.proc.returncode, stdout, after


class ReplacementCase(unittest.TestCase):
    maxDiff = 2000

    def check_files(self, entries, after, output, allowed, status, killed=False):
        """The nodelist and every other file as `entries` were; the output one
        of `allowed`; no temporary file unless the run was killed."""
        before = plain(entries)
        left = temporaries(after)
        if not killed:
            self.assertEqual(left, [], "a temporary file was left (status %s)" % status)
        for name in left:
            del after[name]
        for name, value in before.items():
            if name != output:
                self.assertEqual(after.get(name), value, "%r changed" % name)
        self.assertEqual(sorted(set(after) - set(before) - {output}), [], "files appeared")
        self.assertIn(after.get(output), allowed, "the information file's name holds something else")


# ---------------------------------------------------------------------------
# Faults x (no old file / an old file with /O / an old file without /O)

def signalled(number):
    return -number


# What ends a run that a signal reaches while it waits for the nodelist.
SIGNAL_ENDINGS = {
    "sigterm": (signal.SIGTERM, signalled(signal.SIGTERM)),
    "sighup": (signal.SIGHUP, signalled(signal.SIGHUP)),
    # The break: DOS ends with 255; the others leave it to the system.
    "sigint": (signal.SIGINT, {"dos": 255, "all": signalled(signal.SIGINT)}),
    # A division error from outside: the targets' run-time failure report;
    # the native edition leaves it to the system.
    "sigfpe": (signal.SIGFPE, {"native": signalled(signal.SIGFPE), "all": 200}),
    # An access violation: DOS and the native edition have no handler for it;
    # OS/2 and Windows report it.
    "sigsegv": (signal.SIGSEGV, {"dos": signalled(signal.SIGSEGV), "native": signalled(signal.SIGSEGV),
                                 "all": 216}),
    "sigkill": (signal.SIGKILL, signalled(signal.SIGKILL)),
}

# Faults that a family leaves to the system, which in a sanitizer build is the
# sanitizer's report.
LEFT_TO_THE_SANITIZER = {"dos": {"sigsegv"}, "native": {"sigsegv", "sigfpe"}}

# Under Wine a Windows program meets this system's signals only as Wine passes
# them on: SIGINT is the console's Ctrl-C, but SIGTERM and SIGHUP end the
# process as Windows' TerminateProcess does (nothing runs, as after SIGKILL),
# and a fault sent from outside is no fault of a Windows program.
WINE_UNCLEAN = {"sigterm", "sighup", "sigkill"}
WINE_SKIPPED = {"sigfpe": "Wine takes a SIGFPE sent from outside for a fault of the interrupted instruction",
                "sigsegv": "Wine takes a SIGSEGV sent from outside for a fault of the interrupted instruction"}
WINE_NO_FIFO = "Wine opens a FIFO for reading and writing, so that it never sees the FIFO's end"
WINE_OWN_HANDLES = "Wine's loader takes the descriptors left closed for itself before the program starts"


class ReplacementTable(ReplacementCase):
    """A failing run leaves the old information file as it was; a run that
    succeeds leaves the complete new one."""

    def check(self, words, entries, status, new=None, fsize=None, stdout=subprocess.PIPE):
        run = Run(words, entries, fsize=fsize, stdout=stdout)
        got, _, after = run.finish()
        self.assertEqual(got, pick(status), "exit status")
        allowed = [new] if new is not None else [plain(entries).get(b"out")]
        self.check_files(entries, after, b"out", allowed, got)

    def variants(self, data, words, failing_status, fsize=None, stdout=subprocess.PIPE, new=None):
        """The same run over no old file, an old one with /O, and an old one
        without /O (which ends with status 4 before anything is made)."""
        with self.subTest(old="none"):
            self.check(words, {"nl": data}, failing_status, new, fsize, stdout)
        with self.subTest(old="overwritten"):
            self.check(words + ["/O"], {"nl": data, "out": OLD}, failing_status, new, fsize, stdout)
        with self.subTest(old="kept"):
            self.check(words, {"nl": data, "out": OLD}, 4, None, fsize, stdout)

    def test_success(self):
        self.variants(SMALL, ["nl", "out"], 0, new=complete(SMALL, []))

    def test_point_list(self):
        self.variants(POINT, ["nl", "out"], 6)

    def test_full_disk(self):
        self.variants(BULK, ["nl", "out"], 5, fsize=4000)

    def test_read_failure(self):
        entries = {"nl": Symlink("/proc/self/mem")}
        self.check(["nl", "out"], entries, 3)
        self.check(["nl", "out", "/O"], dict(entries, out=OLD), 3)

    def test_console_reader_quits(self):
        """The zone echo goes to a pipe nobody reads any more: DOS and OS/2
        fail the run; the Windows console writer never reports a failure."""
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            self.variants(ZONES, ["nl", "out", "/Z"], {"win": 0, "all": 5}, stdout=write_end,
                          new=pick({"win": complete(ZONES, ["/Z"]), "all": None}))
        finally:
            os.close(write_end)

    def test_signals_while_writing(self):
        for name, (number, status) in SIGNAL_ENDINGS.items():
            if RUNNER and name in WINE_SKIPPED:
                continue
            if SANITIZED and name in LEFT_TO_THE_SANITIZER.get(FAMILY, ()):
                continue
            for old in ("none", "overwritten"):
                with self.subTest(signal=name, old=old):
                    entries = {"nl": Fifo()}
                    words = ["nl", "out"]
                    if old == "overwritten":
                        entries["out"] = OLD
                        words.append("/O")
                    run = Run(words, entries)
                    run.wait_for_temporary()
                    os.kill(run.proc.pid, number)
                    got, _, after = run.finish()
                    if not RUNNER:  # under Wine the ending is Wine's own
                        self.assertEqual(got, pick(status), "exit status")
                    self.check_files(entries, after, b"out", [plain(entries).get(b"out")], got,
                                     killed=name == "sigkill" or (RUNNER and name in WINE_UNCLEAN))


# ---------------------------------------------------------------------------
# Kills at varied moments

def large_nodelist(hosts):
    return crlf("Zone,5,Large_Zone,Far_Away,x",
                *("Host,%d,Net_Number_%d,City_%d,Sysop_%d,-Unpublished-,9600,CM,XA" % (i, i, i, i)
                  for i in range(1, hosts + 1)))


class Kills(ReplacementCase):
    """SIGTERM and SIGKILL at varied moments of a run over an old file: the
    name holds the old bytes or the complete new output."""

    def test_kill_at_varied_moments(self):
        data = large_nodelist(60000)
        new = complete(data, [])
        # How long a whole run takes here, so that the moments spread over it.
        start = time.monotonic()
        got, _, _ = Run(["nl", "out", "/O"], {"nl": data, "out": OLD}).finish()
        self.assertEqual(got, 0)
        length = time.monotonic() - start
        moments = random.Random(1234)
        for number in (signal.SIGTERM, signal.SIGKILL):
            for attempt in range(6):
                with self.subTest(signal=signal.Signals(number).name, attempt=attempt):
                    run = Run(["nl", "out", "/O"], {"nl": data, "out": OLD})
                    time.sleep(moments.uniform(0, length))
                    run.proc.send_signal(number)
                    got, _, after = run.finish()
                    if not RUNNER:
                        self.assertIn(got, (0, -number))
                    self.check_files({"nl": data, "out": OLD}, after, b"out", [OLD, new], got,
                                     killed=number == signal.SIGKILL or bool(RUNNER))
                    if got == 0:
                        self.assertEqual(after[b"out"], new)


# ---------------------------------------------------------------------------
# Runs at the same time

class Concurrency(ReplacementCase):

    def test_runs_at_once_on_one_information_file(self):
        """Each mode's output is whole; the file ends as one of them."""
        data = large_nodelist(8000)
        modes = [[], ["/R"], ["/Z"]]
        outputs = [complete(data, m) for m in modes]
        for round_ in range(3):
            with self.subTest(round=round_):
                with tempfile.TemporaryDirectory(prefix="grenlix-together-") as root:
                    populate(os.fsencode(root), {"nl": data, "out": OLD})
                    procs = [fixtures.start(RUNNER + [EXE, "nl", "out", "/O"] + modes[i % 3], cwd=root,
                                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                            stderr=subprocess.PIPE) for i in range(8)]
                    statuses = fixtures.wait_all(procs, TIMEOUT)
                    for p in procs:
                        p.stderr.close()
                    self.assertEqual(statuses, [0] * 8)
                    after = snapshot(root)
                    self.check_files({"nl": data}, after, b"out", outputs, 0)

    def test_two_runs_reading_each_others_output(self):
        """nA nB /O and nB nA /O at once: each name holds a complete output of
        what the other one held, or of that run's own output. On Windows a
        file that another program reads is not replaced: such a run fails
        with status 5 and the name keeps what it held."""
        a, b = SMALL, crlf("Zone,9,Other_Zone,Other_Place,x", "Host,7,Other_Net,Other_City,x")
        for round_ in range(5):
            with self.subTest(round=round_):
                with tempfile.TemporaryDirectory(prefix="grenlix-crossed-") as root:
                    populate(os.fsencode(root), {"nA": a, "nB": b})
                    procs = [fixtures.start(RUNNER + [EXE] + words + ["/O"], cwd=root, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                             for words in (["nA", "nB"], ["nB", "nA"])]
                    statuses = fixtures.wait_all(procs, TIMEOUT)
                    self.assertTrue(all(s == 0 or (RUNNER and s == 5) for s in statuses), statuses)
                    after = snapshot(root)
                    self.assertEqual(temporaries(after), [])
                    for name, own, other in ((b"nB", b, a), (b"nA", a, b)):
                        allowed = [complete(other, []), complete(complete(own, []), [])]
                        if RUNNER:
                            allowed.append(own)
                        self.assertIn(after[name], allowed, name)


# ---------------------------------------------------------------------------
# A file that takes the name meanwhile

class Races(ReplacementCase):

    def setUp(self):
        if RUNNER:
            self.skipTest(WINE_NO_FIFO)

    def test_file_made_while_the_run_writes(self):
        """Without /O a file that appears before the run puts its own in place
        is kept: the run ends as if the file had been there from the start."""
        run = Run(["nl", "out"], {"nl": Fifo()})
        run.wait_for_temporary()
        theirs = b"somebody else's file\r\n"
        with open(os.path.join(run.root, b"out"), "wb") as f:
            f.write(theirs)
        run.feed(SMALL)
        got, stdout, after = run.finish()
        self.assertEqual((got, stdout), (4, b"" if FAMILY == "native" else fixtures.with_termination_line(EXISTS, 4, FAMILY)))
        self.check_files({"nl": Fifo()}, after, b"out", [theirs], got)

    def test_overwriting_replaces_a_file_made_meanwhile(self):
        run = Run(["nl", "out", "/O"], {"nl": Fifo()})
        run.wait_for_temporary()
        with open(os.path.join(run.root, b"out"), "wb") as f:
            f.write(b"somebody else's file\r\n")
        run.feed(SMALL)
        got, _, after = run.finish()
        self.assertEqual(got, 0)
        self.check_files({"nl": Fifo()}, after, b"out", [complete(SMALL, [])], got)


# ---------------------------------------------------------------------------
# Closed standard handles

def closing(*fds):
    def close():
        for fd in fds:
            os.close(fd)
    return close


class StandardHandles(ReplacementCase):
    """A standard handle that is closed at the start is never a file of the run."""

    def setUp(self):
        if RUNNER:
            self.skipTest(WINE_OWN_HANDLES)

    def check(self, fds, words, entries, status, out):
        run = Run(words, entries, stdout=None, preexec=closing(*fds))
        got, _, after = run.finish()
        self.assertEqual(got, status)
        self.check_files(entries, after, b"out", [out], got)

    def test_message_with_standard_output_closed(self):
        self.check([1], ["nl", "out"], {"nl": SMALL, "out": OLD}, 4, OLD)

    # The targets write their console text into nothing; the native edition
    # takes a console closed at the start for one that fails, and writes no
    # information file whose zones went unseen.
    def test_zone_echo_with_standard_output_closed(self):
        if FAMILY == "native":
            self.check([1], ["nl", "out", "/Z"], {"nl": ZONES}, 5, None)
        else:
            self.check([1], ["nl", "out", "/Z"], {"nl": ZONES}, 0, complete(ZONES, ["/Z"]))

    def test_zone_echo_with_every_standard_handle_closed(self):
        if FAMILY == "native":
            self.check([0, 1, 2], ["nl", "out", "/Z"], {"nl": ZONES}, 5, None)
        else:
            self.check([0, 1, 2], ["nl", "out", "/Z"], {"nl": ZONES}, 0, complete(ZONES, ["/Z"]))


# ---------------------------------------------------------------------------
# Devices

class Devices(ReplacementCase):
    """A name that is not a regular file is written directly and never erased."""

    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("making a device node needs root")

    def run_on_device(self, data, status, device_number=os.makedev(1, 3)):
        with tempfile.TemporaryDirectory(prefix="grenlix-device-") as root:
            with open(os.path.join(root, "nl"), "wb") as f:
                f.write(data)
            device = os.path.join(root, "mynull")
            os.mknod(device, 0o666 | stat.S_IFCHR, device_number)
            got = fixtures.run(RUNNER + [EXE, "nl", "mynull", "/O"], cwd=root, stdin=subprocess.DEVNULL,
                               capture_output=True, timeout=TIMEOUT).returncode
            self.assertEqual(got, status)
            self.assertTrue(stat.S_ISCHR(os.lstat(device).st_mode), "the device node is gone")
            self.assertEqual(sorted(os.listdir(root)), ["mynull", "nl"])

    def test_device_node_survives_a_point_list(self):
        self.run_on_device(POINT, 6)

    def test_device_node_takes_a_whole_run(self):
        self.run_on_device(SMALL, 0)

    def test_device_that_takes_nothing_fails_the_run(self):
        """The full device (1, 7) refuses every write: "Could not write output file"."""
        self.run_on_device(SMALL, 5, os.makedev(1, 7))

    def test_system_null_device_survives_a_point_list(self):
        got, _, after = Run(["nl", "null", "/O"], {"nl": POINT, "null": Symlink("/dev/null")}).finish()
        self.assertEqual(got, 6)
        self.assertTrue(stat.S_ISCHR(os.stat("/dev/null").st_mode))
        self.assertEqual(after[b"null"], ("symlink", b"/dev/null"))


def main():
    global EXE, FAMILY, RUNNER
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", required=True)
    parser.add_argument("--edition", required=True, choices=["dos", "os2", "win32", "native"])
    parser.add_argument("--runner", choices=["wine", "wine64"], default=None,
                        help="start the executable through Wine (the real Windows build)")
    parser.add_argument("--sanitized", action="store_true", help="the executable is a sanitizer build")
    args, rest = parser.parse_known_args()
    global SANITIZED
    SANITIZED = args.sanitized
    RUNNER = {None: [], "wine": ["wine"], "wine64": [os.environ.get("GRENLIX_WINE64", "wine64")]}[args.runner]
    EXE = os.path.abspath(args.exe)
    FAMILY = fixtures.FAMILIES[args.edition]
    return fixtures.run_tests("replacement_runs", EXE, rest)


if __name__ == "__main__":
    sys.exit(main())
