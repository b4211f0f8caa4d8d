#!/usr/bin/env python3
"""Whole runs that end GRENLIX for DOS or OS/2 through its run-time failure
handling: the usage screen with standard output on a full disk, signals sent
to a run that is reading its nodelist from a FIFO, and the failure probe's
division by zero at a known instruction.

    python3 tests/runs/ending_runs.py --exe build/grenlix-dos --probe build/tests/dos_failure_probe --target dos
    python3 tests/runs/ending_runs.py --exe build/grenlix-os2 --probe build/tests/os2_failure_probe --target os2

Each run has its own temporary directory as working directory.
"""

import argparse
import fcntl
import os
import re
import resource
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

import fixtures

EXE = None     # set from the command line
PROBE = None   # the failure probe of the same target
TARGET = None  # "dos" or "os2"
TIMEOUT = 30
DISK_ROOM = 200  # bytes that fit on the "disk" of standard output

DOS_REPORT = re.compile(rb"Runtime error (\d{3}) at ([0-9A-F]{4}):([0-9A-F]{4})\.\r\n\Z")
OS2_REPORT = re.compile(rb"Runtime error (\d+) at ([0-9A-F]{8})( \(Exception ([0-9A-F]{8})\))?\.\r\n\Z")

# A nodelist opening two zones; in zones-only mode each Zone line is echoed on
# standard output.
NODELIST_HEAD = (b";A Test nodelist\r\n"
                 b"Zone,1,North_Zone,Upper_Town,Ann_Sysop,-Unpublished-,300\r\n"
                 b"Host,100,Net_Hundred,Upper_Town,Bob_Sysop,-Unpublished-,300\r\n"
                 b"Zone,2,South_Zone,Lower_Town,Cid_Sysop,-Unpublished-,300\r\n")
ZONE_ECHO = b"1:? - North Zone\r\n2:? - South Zone\r\n"


def symbols(exe):
    """The address and size (None when nm gives none) of each symbol that
    `exe` defines, from nm; {} when there is no nm."""
    nm = shutil.which("nm")
    if nm is None:
        return {}
    listing = subprocess.run([nm, "-C", "-S", "--defined-only", exe], capture_output=True).stdout.decode()
    found = {}
    for line in listing.splitlines():
        entry = re.match(r"([0-9a-f]+) (?:([0-9a-f]+) )?\S (.+)$", line)
        if entry:
            size = int(entry.group(2), 16) if entry.group(2) else None
            found[entry.group(3)] = (int(entry.group(1), 16), size)
    return found


def image_offsets(symbol):
    """The image-relative start and end of a function of the program, from nm;
    None when nm cannot tell."""
    found = symbols(EXE)
    if "__executable_start" not in found or found.get(symbol, (0, None))[1] is None:
        return None
    start = found[symbol][0] - found["__executable_start"][0]
    return start, start + found[symbol][1]


class Endings(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="grenlix-ending-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def only_on(self, target):
        if TARGET != target:
            self.skipTest("the " + target + " target only")

    def path(self, name):
        return os.path.join(self.dir, name)

    def usage_to_file(self, name, limit=None):
        """Runs the usage screen with standard output on a file, under a
        file-size limit if given; returns (status, stderr)."""
        def limit_file_size():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            if limit is not None:
                resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        with open(self.path(name), "wb") as out:
            run = fixtures.run([EXE, "/?"], cwd=self.dir, stdin=subprocess.DEVNULL, stdout=out,
                               stderr=subprocess.PIPE, preexec_fn=limit_file_size, timeout=TIMEOUT)
        return run.returncode, run.stderr

    def test_usage_screen_on_a_full_disk(self):
        status, err = self.usage_to_file("whole")
        self.assertEqual((status, err), (0, b""))
        with open(self.path("whole"), "rb") as f:
            usage = f.read()
        self.assertGreater(len(usage), DISK_ROOM)

        # What fits reaches the disk; the failed line's check ends the run with
        # 101. On DOS the report goes to the same full disk and is lost there.
        addresses = []
        for attempt in range(2):
            status, err = self.usage_to_file("full", limit=DISK_ROOM)
            with open(self.path("full"), "rb") as f:
                self.assertEqual(f.read(), usage[:DISK_ROOM])
            self.assertEqual(status, 101)
            if TARGET == "dos":
                self.assertEqual(err, b"")
                continue
            report = OS2_REPORT.match(err)
            self.assertIsNotNone(report, err)
            self.assertEqual(report.group(1), b"101")
            self.assertIsNone(report.group(3))
            addresses.append(int(report.group(2), 16))

        if TARGET == "os2":
            # The same build reports the same address: just after the check in
            # the usage screen's code.
            self.assertEqual(addresses[0], addresses[1])
            usage_code = image_offsets("ShowUsage()")
            if usage_code is not None:
                self.assertGreater(addresses[0], usage_code[0])
                self.assertLess(addresses[0], usage_code[1])

    def test_division_reported_at_its_instruction(self):
        """The probe divides by zero at an instruction that has a symbol of its
        own: the report names that instruction, relative to the image (on DOS
        as segment:offset, a segment for every 64 KB counted from the image's
        first paragraph, 16 bits of it)."""
        found = symbols(PROBE)
        if "grenlix_probe_division" not in found:
            self.skipTest("the probe divides at a labelled instruction on x86 only")
        offset = found["grenlix_probe_division"][0] - found["__executable_start"][0]
        run = fixtures.run([PROBE], cwd=self.dir, stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)
        if TARGET == "dos":
            report = (b"Runtime error 200 at %04X:%04X.\r\n" % (((offset >> 16) * 0x1000) & 0xFFFF, offset & 0xFFFF), b"")
        else:
            report = (b"", b"Runtime error 200 at %08X (Exception C000009B).\r\n" % offset)
        self.assertEqual((run.returncode, run.stdout, run.stderr), (200,) + report)

    def signal_while_reading(self, sig):
        """Starts a zones-only run on a FIFO nodelist, sends `sig` once the run
        has read what was written and waits for more; returns (status, stdout,
        stderr)."""
        fifo = self.path("nodelist")
        os.mkfifo(fifo)
        # Held open for writing (and reading, so that opening does not wait)
        # for the whole run: the program's read then waits instead of ending.
        writer = os.open(fifo, os.O_RDWR)
        try:
            os.write(writer, NODELIST_HEAD)
            proc = fixtures.start([EXE, "nodelist", "info", "/Z"], cwd=self.dir, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
            deadline = time.monotonic() + TIMEOUT
            while struct.unpack("i", fcntl.ioctl(writer, termios.FIONREAD, b"\0\0\0\0"))[0] > 0:
                self.assertLess(time.monotonic(), deadline, "the run did not read its nodelist")
                time.sleep(0.01)
            time.sleep(0.2)  # time to handle the lines and wait for the next ones
            self.assertIsNone(proc.poll())
            proc.send_signal(sig)
            out, err = fixtures.communicate(proc, timeout=TIMEOUT)
        finally:
            os.close(writer)
        return proc.returncode, out, err

    def test_dos_division_signal_reports_200(self):
        self.only_on("dos")
        status, out, err = self.signal_while_reading(signal.SIGFPE)
        self.assertEqual((status, err), (200, b""))
        # The whole ending: standard output's buffer first, then the report.
        self.assertTrue(out.startswith(ZONE_ECHO), out)
        report = DOS_REPORT.match(out[len(ZONE_ECHO):])
        self.assertIsNotNone(report, out)
        self.assertEqual(report.group(1), b"200")
        self.assertNotEqual(report.group(2) + report.group(3), b"00000000")

    def test_dos_break_ends_with_255_without_report(self):
        self.only_on("dos")
        status, out, err = self.signal_while_reading(signal.SIGINT)
        self.assertEqual((status, out, err), (255, ZONE_ECHO, b""))

    def test_os2_access_violation_reports_216_on_standard_error(self):
        self.only_on("os2")
        status, out, err = self.signal_while_reading(signal.SIGSEGV)
        self.assertEqual((status, out), (216, ZONE_ECHO))
        report = OS2_REPORT.match(err)
        self.assertIsNotNone(report, err)
        self.assertEqual((report.group(1), report.group(4)), (b"216", b"C0000005"))
        self.assertNotEqual(report.group(2), b"00000000")

    def test_os2_break_is_left_to_the_system(self):
        self.only_on("os2")
        status, out, err = self.signal_while_reading(signal.SIGINT)
        self.assertEqual((status, out, err), (-signal.SIGINT, ZONE_ECHO, b""))


def main():
    global EXE, PROBE, TARGET
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--target", required=True, choices=["dos", "os2"])
    args, rest = parser.parse_known_args()
    EXE = os.path.abspath(args.exe)
    PROBE = os.path.abspath(args.probe)
    TARGET = args.target
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
