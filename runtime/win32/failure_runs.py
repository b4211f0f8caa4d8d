#!/usr/bin/env python3
"""The Windows target's exception reports, end to end: the failure probe meets
each failure kind by its argument word; its standard output, exit status and
standard error are compared.  With --runner wine the probe is the real Windows
build, run under Wine.

    python3 runtime/win32/failure_runs.py --exe build/runtime/win32/win32_failure_probe
    python3 runtime/win32/failure_runs.py --exe build-windows/runtime/win32/win32_failure_probe.exe --runner wine
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import unittest

EXE = None
RUNNER = []
TIMEOUT = 120


def processor(message, status):
    return (re.escape("Exception occured: " + message) + r"\r\nat CS:EIP  =\$[0-9A-F]{8}:\$[0-9A-F]{8}\r\n"
            + re.escape("Program is terminated.\r\nMorvane Runtime error %d\r\n" % status))


def run_time(message):
    return (re.escape("Exception occured: " + message) + r" at \$[0-9A-F]{8}\r\n"
            + re.escape("Program is terminated.\r\nMorvane Runtime error 217\r\n"))


CASES = [
    ("access", 216, processor("Access violation exception (EGPFault) occured", 216)),
    ("divide", 200, processor("Integer divide by zero exception (EDivByZero) occured", 200)),
    ("breakpoint", 217, processor("Breakpoint exception (EBreakPoint) occured", 217)),
    ("stack", 202, processor("Stack fault exception (EStackFault) occured", 202)),
    ("memory", 217, run_time("Out of memory (EOutOfMemory)")),
    ("pointer", 217, run_time("Invalid pointer operation (EInvalidPointer)")),
    ("file", 217, run_time("File not found (EFileNotFound)")),
    ("none", 0, re.escape("no failure met\r\n")),
]


class FailureRuns(unittest.TestCase):
    def run_probe(self, word):
        with tempfile.TemporaryDirectory(prefix="win32-failure-") as root:
            proc = subprocess.run(RUNNER + [EXE, word], cwd=root, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=TIMEOUT)
        return proc.stdout, proc.stderr, proc.returncode

    def test_reports(self):
        for word, status, pattern in CASES:
            with self.subTest(failure=word):
                stdout, stderr, got = self.run_probe(word)
                self.assertEqual(got, status, "exit status; stdout %r" % stdout)
                self.assertRegex(stdout.decode("latin-1"), "^" + pattern + "$")
                self.assertEqual(stderr, b"")


def main():
    global EXE, RUNNER
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", required=True)
    parser.add_argument("--runner", choices=["wine"], default=None)
    args, rest = parser.parse_known_args()
    EXE = os.path.abspath(args.exe)
    RUNNER = ["wine"] if args.runner == "wine" else []
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
