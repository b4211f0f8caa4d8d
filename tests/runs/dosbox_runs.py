#!/usr/bin/env python3
"""GRENLIX.EXE, the DOS program, run in DOSBox and held to grenlix-dos on
this system: the same words on the same files give the same console output,
exit status and files afterwards.

    python3 tests/runs/dosbox_runs.py --exe build-dos/GRENLIX.EXE \
        --probe build-dos/FAILPROB.EXE --linux-build build/grenlix-dos [--data-dir ../shared/data]

- TableRuns: the whole-run table of tests/runs/whole_runs.py, for the cases
  that DOS can be given: names of DOS's form, plain files and folders, words
  that fit a batch file's command line, standard output redirected.
- RealNodelists: the lists of the data folder under their own names, in the
  three modes.
- FailureReports: FAILPROB.EXE meets a division by zero, an exhausted stack
  and a failed checked opening; each report names an address inside the
  procedure that met it.
- FullDisk: a floppy image too small for the information file.

The runs of the first three classes share one start of DOSBox, the full disk
has its own.
"""

import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import unittest

import dosbox
import fixtures
import whole_runs

EXE = PROBE = LINUX_BUILD = DATA_DIR = None
TIMEOUT = 600
MODES = (("all", []), ("R", ["/R"]), ("Z", ["/Z"]))
REPORT = re.compile(rb"Runtime error (\d{3}) at ([0-9A-F]{4}):([0-9A-F]{4})\.\r\n\Z")


def linux_run(words, entries):
    """grenlix-dos on this system, on the same words and files."""
    whole_runs.EXE, whole_runs.FAMILY, whole_runs.RUNNER = LINUX_BUILD, "dos", []
    stdout, stderr, status, after = whole_runs.run_exe(words, entries)
    return stdout, status, dosbox.upper_snapshot(after)


def why_not_on_dos(c):
    """Why a case of the table cannot be run by DOS as it stands; None when it can."""
    if "dos" not in c["targets"]:
        return "not the DOS target's behaviour"
    if c["stdout_to"] != "pipe" or c["fsize"] is not None:
        return "its standard output or disk is set up by this system"
    entries = dosbox.upper(c["before"])
    if entries is None:
        return "it needs a kind of file DOS does not have"

    def names(tree):
        for name, value in tree.items():
            yield name
            if isinstance(value, fixtures.Dir):
                yield from names(value.entries)
    if not all(dosbox.is_83(n) for n in names(entries)):
        return "a file name is not of DOS's form"
    words = [fixtures.fsname(w) for w in c["words"]]
    line = b" ".join(words)
    if len(line) > 100 or re.search(rb'[\x00-\x1f\x7f<>|%"]', line):
        return "its words do not fit a batch file's command line"
    for word in line.split():
        if word.startswith(b"/"):
            continue
        if not all(part in (b".", b"..") or dosbox.is_83(part) for part in re.split(rb"[/\\]", word)):
            return "a name given is not of DOS's form"
    return None


def table_cases():
    cases = []
    for table in (whole_runs.DRIVER_CASES, whole_runs.WORD_CASES, whole_runs.OPENING_CASES,
                  whole_runs.EXTRACT_CASES, whole_runs.TEXT_CASES + whole_runs.BOUNDARY_CASES):
        for c in table:
            c = c() if callable(c) else c
            if why_not_on_dos(c) is None:
                cases.append(c)
    return cases


def data_lists():
    if not DATA_DIR or not os.path.isdir(DATA_DIR):
        return []
    return [n for n in sorted(os.listdir(DATA_DIR))
            if n != "README.md" and os.path.isfile(os.path.join(DATA_DIR, n)) and dosbox.is_83(n)]


def address_range(elf, name):
    """The start and end of a procedure of the DOS program, offsets in its
    segment (the image's addresses start at 0)."""
    listing = subprocess.run(["nm", "-C", "-S", "--defined-only", elf], capture_output=True, check=True).stdout
    for line in listing.decode().splitlines():
        parts = line.split(None, 3)
        if len(parts) == 4 and parts[3] == name:
            start = int(parts[0], 16)
            return start, start + int(parts[1], 16)
    raise AssertionError("%s not found in %s" % (name, elf))


# ---------------------------------------------------------------------------
# One start of DOSBox for the table, the real lists and the failure probe.

SESSION = None
TABLE = []      # (case, run number)
LISTS = []      # (list name, mode, words, run number)
PROBES = {}     # word -> run number


def start_session():
    global SESSION
    if SESSION is not None:
        return SESSION
    session = dosbox.Session({"GRENLIX.EXE": EXE, "FAILPROB.EXE": PROBE})
    vectors_before = session.folder({})
    session.command(vectors_before, "C:\\FAILPROB.EXE vectors")
    for c in table_cases():
        n = session.folder(dosbox.upper(c["before"]))
        words = [fixtures.fsname(w) for w in c["words"]]
        session.command(n, b" ".join([b"C:\\GRENLIX.EXE"] + words))
        TABLE.append((c, n))
    lists = data_lists()
    if lists:
        os.mkdir(session.path("DATA"))
        for name in lists:
            shutil.copyfile(os.path.join(DATA_DIR, name), session.path("DATA", name.upper()))
            for mode, words in MODES:
                n = session.folder({})
                session.command(n, " ".join(["C:\\GRENLIX.EXE", "C:\\DATA\\" + name.upper(), "OUT.INF"] + words))
                LISTS.append((name, mode, words, n))
    for word in ("divide", "stack", "file", "none", "vectors"):
        n = session.folder({})
        session.command(n, "C:\\FAILPROB.EXE " + word)
        PROBES[word] = n
    PROBES["vectors before"] = vectors_before
    session.run(TIMEOUT)
    SESSION = session
    return session


def tearDownModule():
    if SESSION is not None:
        SESSION.close()


class DosBoxCase(unittest.TestCase):
    maxDiff = 4000

    def setUp(self):
        if dosbox.DOSBOX is None:
            self.skipTest("dosbox is not installed (tools/install-deps dos installs it)")
        self.session = start_session()

    def check_run(self, n, want_stdout, want_status, want_files):
        self.assertEqual(self.session.status(n), want_status, "exit status (stdout %r)" % self.session.stdout(n)[:200])
        self.assertEqual(self.session.stdout(n), want_stdout, "console output")
        self.assertEqual(self.session.files(n), want_files, "files afterwards")


class TableRuns(DosBoxCase):
    """The whole-run table, where DOS can be given the case."""

    def test_table(self):
        self.assertGreater(len(TABLE), 60, "most of the table fits DOS")
        names = {c["name"] for c, _ in TABLE}
        # Among them a failing run with /O, which keeps the old file.
        self.assertTrue({"output_overwritten", "point_list_keeps_old_output", "usage"} <= names)
        for c, n in TABLE:
            with self.subTest(case=c["name"]):
                stdout, status, files = linux_run(c["words"], c["before"])
                self.check_run(n, stdout, status, files)


class RealNodelists(DosBoxCase):
    """The real lists, each in the three modes, as the program on this system reads them."""

    def test_real_nodelists(self):
        if not LISTS:
            self.skipTest("no nodelists in %s" % DATA_DIR)
        for name, mode, words, n in LISTS:
            with self.subTest(nodelist=name, mode=mode):
                with open(os.path.join(DATA_DIR, name), "rb") as f:
                    data = f.read()
                stdout, status, files = linux_run(["nl", "out.inf"] + words, {"nl": data})
                del files[b"NL"]
                self.assertEqual(status, 0)
                self.check_run(n, stdout, status, files)


class FailureReports(DosBoxCase):
    """The run-time failure report: its code, and the address of the failing
    code counted from the image's first paragraph."""

    def check_report(self, word, code, procedure):
        n = PROBES[word]
        stdout = self.session.stdout(n)
        report = REPORT.fullmatch(stdout)
        self.assertIsNotNone(report, stdout)
        self.assertEqual((self.session.status(n), int(report.group(1))), (code, code))
        self.assertEqual(report.group(2), b"0000", "the one code segment is the image's first")
        start, end = address_range(os.path.splitext(PROBE)[0] + ".elf", procedure)
        self.assertTrue(start <= int(report.group(3), 16) < end,
                        "%s is not inside %s (%04X-%04X)" % (report.group(3), procedure, start, end))

    def test_division_by_zero(self):
        self.check_report("divide", 200, "(anonymous namespace)::DivideByZero()")

    def test_exhausted_stack(self):
        self.check_report("stack", 202, "(anonymous namespace)::Recurse(int)")

    def test_failed_checked_opening(self):
        self.check_report("file", 2, "(anonymous namespace)::OpenMissingFile()")

    def test_no_failure(self):
        self.assertEqual((self.session.stdout(PROBES["none"]), self.session.status(PROBES["none"])),
                         (b"no failure met\r\n", 0))

    def test_vectors_are_given_back(self):
        """00h, 23h, 24h and 3Fh as the first run found them, after every
        ending of the runs between (statuses 0 to 6 and the failure reports)."""
        before = self.session.stdout(PROBES["vectors before"])
        self.assertRegex(before, rb"\A([0-9A-F]{8} ){4}\r\n\Z")
        self.assertEqual(self.session.stdout(PROBES["vectors"]), before)

    def test_break_key(self):
        self.skipTest("DOSBox without a window takes no key: the break (status 255, the old file kept) "
                      "is tested on this system through the stand-in's SIGINT (tests/runs/ending_runs.py)")


# ---------------------------------------------------------------------------
# A full disk: a 360 KB floppy image that holds the nodelist and an old
# information file, with less room left than the new one needs.

def floppy_image(path):
    """An empty FAT12 file system of 360 KB: 2 sectors a cluster, 112 root entries."""
    boot = bytearray(512)
    boot[0:3] = b"\xeb\x3c\x90"
    boot[3:11] = b"GRENLIX "
    struct.pack_into("<HBHBHHBHHHLL", boot, 11, 512, 2, 1, 2, 112, 720, 0xFD, 2, 9, 2, 0, 0)
    struct.pack_into("<BBBL11s8s", boot, 36, 0, 0, 0x29, 0x17171717, b"NO NAME    ", b"FAT12   ")
    boot[510:512] = b"\x55\xaa"
    fat = b"\xfd\xff\xff" + bytes(2 * 512 - 3)
    with open(path, "wb") as f:
        f.write(bytes(boot) + fat + fat + bytes(720 * 512 - 512 - 2 * len(fat)))


def full_disk_list():
    """About 250 KB of list whose information file is about as large."""
    return fixtures.crlf("Zone,7,Bulk_Zone,Bulk_Place,x", *(
        "Host,%d,A_Rather_Long_Net_Name_%d,A_Rather_Long_City_Name_%d,x" % (i, i, i) for i in range(1, 3601)))


class FullDisk(unittest.TestCase):
    """The disk fills while the information file is written: status 5, and
    the disk holds what it held before."""

    def test_full_disk(self):
        if dosbox.DOSBOX is None:
            self.skipTest("dosbox is not installed")
        data = full_disk_list()
        old = b"an older information file\r\n" * 40
        self.assertGreater(len(data), 200000)
        session = dosbox.Session({"GRENLIX.EXE": EXE})
        try:
            image = os.path.join(session.dir.name, "floppy.img")
            floppy_image(image)
            session.drives.append("imgmount a %s -t floppy" % image)
            n_old = session.folder({b"NL": data, b"OLD": old})
            n_new = session.folder({})
            session.batch("COPY C:\\R%03d\\NL A:\\NL > NUL" % n_old, "COPY C:\\R%03d\\OLD A:\\OUT > NUL" % n_old,
                          "DEL C:\\R%03d\\NL" % n_old, "DEL C:\\R%03d\\OLD" % n_old, "A:")
            session.batch("C:\\GRENLIX.EXE NL OUT /O > C:\\OUT\\O%03d.TXT" % n_old,
                          "CALL C:\\STATUS.BAT C:\\OUT\\S%03d.TXT" % n_old,
                          "COPY A:\\*.* C:\\R%03d > NUL" % n_old, "DEL A:\\OUT",
                          "C:\\GRENLIX.EXE NL OUT > C:\\OUT\\O%03d.TXT" % n_new,
                          "CALL C:\\STATUS.BAT C:\\OUT\\S%03d.TXT" % n_new,
                          "COPY A:\\*.* C:\\R%03d > NUL" % n_new, "C:")
            session.run(TIMEOUT)
            self.assertEqual((session.stdout(n_old), session.status(n_old)), (fixtures.NO_WRITE, 5), session.log[-2000:])
            self.assertEqual(session.files(n_old), {b"NL": data, b"OUT": old})
            self.assertEqual((session.stdout(n_new), session.status(n_new)), (fixtures.NO_WRITE, 5))
            self.assertEqual(session.files(n_new), {b"NL": data})
        finally:
            session.close()


def main():
    global EXE, PROBE, LINUX_BUILD, DATA_DIR
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", required=True, help="GRENLIX.EXE")
    parser.add_argument("--probe", required=True, help="FAILPROB.EXE, with FAILPROB.elf beside it")
    parser.add_argument("--linux-build", required=True, help="grenlix-dos, the DOS target built for this system")
    parser.add_argument("--data-dir", default=os.path.join(whole_runs.REPO, "..", "shared", "data"))
    args, rest = parser.parse_known_args()
    EXE, PROBE, LINUX_BUILD = (os.path.abspath(p) for p in (args.exe, args.probe, args.linux_build))
    DATA_DIR = args.data_dir
    return fixtures.run_tests("dosbox_runs", LINUX_BUILD, rest)


if __name__ == "__main__":
    sys.exit(main())
