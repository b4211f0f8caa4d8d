#!/usr/bin/env python3
"""The Windows target's exception reports, end to end: the failure probe meets
each failure kind by its argument word; its standard output, exit status and
standard error are compared.  With --runner wine the probe is the real Windows
build, run under Wine; with --runner wine64 it is the 64-bit test build of the
same sources (build-windows64), run under 64-bit Wine, its loader named by
$GRENLIX_WINE64 (default wine64).

    python3 tests/runs/exception_runs.py --exe build/tests/win32/win32_failure_probe
    python3 tests/runs/exception_runs.py --exe build-windows/tests/win32/win32_failure_probe.exe --runner wine

With --grenlix (this system only), signals are also sent from outside to the
Windows target's executable while it reads a nodelist from a FIFO.
"""

import argparse
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import fixtures

EXE = None
GRENLIX = None
RUNNER = []
WINE64 = False
TIMEOUT = 120


def processor(message, status):
    return (re.escape("Exception occured: " + message) + r"\r\nat CS:EIP  =\$[0-9A-F]{8}:\$[0-9A-F]{8}\r\n"
            + re.escape("Program is terminated.\r\nMorvane Runtime error %d\r\n" % status))


def runtime_failure(message):
    return (re.escape("Exception occured: " + message) + r" at \$[0-9A-F]{8}\r\n"
            + re.escape("Program is terminated.\r\nMorvane Runtime error 217\r\n"))


CASES = [
    ("access", 216, processor("Access violation exception (EGPFault) occured", 216)),
    ("divide", 200, processor("Integer divide by zero exception (EDivByZero) occured", 200)),
    ("breakpoint", 217, processor("Breakpoint exception (EBreakPoint) occured", 217)),
    ("stack", 202, processor("Stack fault exception (EStackFault) occured", 202)),
    ("memory", 217, runtime_failure("Out of memory (EOutOfMemory)")),
    ("pointer", 217, runtime_failure("Invalid pointer operation (EInvalidPointer)")),
    ("file", 217, runtime_failure("File not found (EFileNotFound)")),
    ("none", 0, re.escape("no failure met\r\n")),
]

# What the 64-bit test build under 64-bit Wine cannot show, with the reason.
WINE64_EXCLUDED = {
    "memory": "the probe's 4 GB request is granted in a 64-bit address space",
    "stack": "64-bit Wine dispatches a stack overflow on the one page left and overflows it again, ending the process",
}


class FailureRuns(unittest.TestCase):
    def run_probe(self, word):
        with tempfile.TemporaryDirectory(prefix="win32-failure-") as root:
            proc = fixtures.run(RUNNER + [EXE, word], cwd=root, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)
        return proc.stdout, proc.stderr, proc.returncode

    def test_reports(self):
        for word, status, pattern in CASES:
            with self.subTest(failure=word):
                if WINE64 and word in WINE64_EXCLUDED:
                    self.skipTest(WINE64_EXCLUDED[word])
                stdout, stderr, got = self.run_probe(word)
                self.assertEqual(got, status, "exit status; stdout %r" % stdout)
                self.assertRegex(stdout.decode("latin-1"), "^" + pattern + "$")
                self.assertEqual(stderr, b"")


class SignalRuns(unittest.TestCase):
    """A signal sent to the running program is handled as the processor's
    exception of that kind; the break is left to the system."""

    def run_reading_fifo(self, signal_number):
        with tempfile.TemporaryDirectory(prefix="win32-signal-") as root:
            fifo = os.path.join(root, "nl")
            os.mkfifo(fifo)
            writer = os.open(fifo, os.O_RDWR)
            try:
                proc = fixtures.start([GRENLIX, "nl", "out"], cwd=root, stdin=subprocess.DEVNULL,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                os.write(writer, b"Zone,1,Some_Zone,Some_Place,x\r\n")
                deadline = time.monotonic() + TIMEOUT
                # The information file is begun under a temporary name beside "out".
                while (not any(name.startswith("out") for name in os.listdir(root))
                       and time.monotonic() < deadline):
                    time.sleep(0.02)
                time.sleep(0.2)  # in the read loop, waiting for the next line
                proc.send_signal(signal_number)
                stdout, stderr = fixtures.communicate(proc, timeout=TIMEOUT)
            finally:
                os.close(writer)
        return stdout, stderr, proc.returncode

    def test_signals_sent_while_reading(self):
        if GRENLIX is None:
            self.skipTest("no --grenlix executable")
        for number, status, pattern in (
                (signal.SIGSEGV, 216, processor("Access violation exception (EGPFault) occured", 216)),
                (signal.SIGFPE, 200, processor("Integer divide by zero exception (EDivByZero) occured", 200)),
                (signal.SIGINT, -signal.SIGINT, "")):
            with self.subTest(signal=number.name):
                stdout, stderr, got = self.run_reading_fifo(number)
                self.assertEqual(got, status, "exit status; stdout %r" % stdout)
                self.assertRegex(stdout.decode("latin-1"), "^" + pattern + "$")
                self.assertEqual(stderr, b"")


def main():
    global EXE, GRENLIX, RUNNER, WINE64
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", required=True)
    parser.add_argument("--runner", choices=["wine", "wine64"], default=None)
    parser.add_argument("--grenlix", default=None, help="the Windows target's executable on this system")
    args, rest = parser.parse_known_args()
    EXE = os.path.abspath(args.exe)
    GRENLIX = os.path.abspath(args.grenlix) if args.grenlix else None
    RUNNER = {None: [], "wine": ["wine"], "wine64": [os.environ.get("GRENLIX_WINE64", "wine64")]}[args.runner]
    WINE64 = args.runner == "wine64"
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
