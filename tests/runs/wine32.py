"""32-bit Windows programs run as 64-bit Windows runs them, many runs to one start.

A Session's prefix is a 64-bit one, made by 64-bit Wine at this machine's
speed; a 32-bit program in it runs under WoW64: Wine starts it with its
32-bit loader, which, where the kernel has no 32-bit mode, runs under
qemu-i386 (registered with binfmt_misc by tools/install-deps). A 32-bit
prefix, every process of it emulated, took a quarter of an hour to make, and
one making in three crashed the emulator. Each start of Wine still takes a
minute or so, so a Session puts all its runs in one batch file that one
`wine64 cmd /c` runs, under one wineserver, in a prefix kept for later runs.

Each run has a folder of its own (Rnnn, its working folder) and leaves its
standard output, standard error and exit status in OUT (Onnn.TXT, Ennn.TXT,
Snnn.TXT). Paths reach Wine through its drive Z:, which is this system's root.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

import fixtures

# 64-bit Wine's loader: Debian's "wine" prefers the 32-bit one when installed.
WINE64 = shutil.which("wine64") or "/usr/lib/wine/wine64"
SERVER = shutil.which("wineserver") or "wineserver"
# Wine's 32-bit loader, a 32-bit x86 program itself.
LOADER = "/usr/lib/wine/wine"


# How many times a start of Wine is tried, and how long a wineserver may take
# to end once its last client has ended.
ATTEMPTS = 3
SERVER_PATIENCE = 300
# What the emulator's own crash leaves in Wine's messages.
EMULATOR_CRASH = (b"qemu: uncaught target signal", b"could not load kernel32.dll")


class EmulatorCrashed(Exception):
    """qemu-i386 itself failed inside Wine, before any program of ours ran."""


def why_not():
    """None when 32-bit Wine starts here, else why it does not."""
    if not os.path.exists(WINE64) or not os.path.exists(LOADER):
        return "Wine for 32-bit programs is not installed (tools/install-deps windows installs wine64 and wine32:i386)"
    for loader in (WINE64, LOADER):
        try:
            run = subprocess.run([loader, "--version"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, timeout=120)
        except OSError as e:
            return ("this kernel runs no 32-bit x86 program, and no emulator is registered for them "
                    "(tools/install-deps windows registers qemu-i386 with binfmt_misc): %s" % e)
        except subprocess.TimeoutExpired:
            return "Wine's loader %s did not answer within 120 s" % loader
        if run.returncode != 0:
            return "Wine's loader %s failed: %s" % (loader, run.stdout.decode("latin-1").strip())
    return None


def emulated():
    """The binfmt_misc entry that runs 32-bit x86 programs here, if one does."""
    folder = "/proc/sys/fs/binfmt_misc"
    try:
        names = os.listdir(folder)
    except OSError:
        return None
    for name in names:
        try:
            with open(os.path.join(folder, name)) as f:
                text = f.read()
        except OSError:
            continue
        if text.startswith("enabled") and "qemu-i386" in text:
            return os.path.join(folder, name)
    return None


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Session:
    """Runs of Windows programs for one start of Wine, in `prefix`."""

    def __init__(self, prefix):
        self.prefix = os.path.abspath(prefix)
        self.dir = tempfile.TemporaryDirectory(prefix="grenlix-wine-")
        self.lines = ["@echo off"]
        self.count = 0
        self.entries = {}
        self.env = dict(os.environ, WINEPREFIX=self.prefix, WINEARCH="win64", WINELOADER=WINE64,
                        WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
        self.env.pop("DISPLAY", None)
        # A new Wine session otherwise starts wineboot, which starts the
        # service manager and its services: minutes under an emulator, for
        # services that console programs reading and writing files never call.
        self.run_env = dict(self.env, WINEDLLOVERRIDES=self.env["WINEDLLOVERRIDES"] + ";wineboot.exe=d")
        self.log = b""

    def path(self, *parts):
        return os.path.join(self.dir.name, *parts)

    def folder(self, entries):
        """A new run folder holding `entries`; its number."""
        self.count += 1
        self.entries[self.count] = entries
        return self.count

    def command(self, n, program, words):
        """`program` (a path on this system) with the words (no blanks, no quotes) run
        in folder n; its output and status are n's."""
        out = windows_path(self.path("OUT"))
        self.lines += [
            "cd /d %s" % windows_path(self.path("R%03d" % n)),
            "%s %s > %s\\O%03d.TXT 2> %s\\E%03d.TXT" % (windows_path(program), " ".join(words), out, n, out, n),
            "echo status %%ERRORLEVEL%% > %s\\S%03d.TXT" % (out, n),
        ]

    def wine(self, words, env, timeout):
        """Wine's messages go to a file: the services that Wine starts keep
        its standard output open after it ends. The log holds this start's
        messages only."""
        try:
            with open(self.path("WINE.LOG"), "wb") as log:
                subprocess.run([WINE64] + words, cwd=self.dir.name, env=env, stdin=subprocess.DEVNULL,
                               stdout=log, stderr=subprocess.STDOUT, timeout=timeout, check=False)
        finally:
            with open(self.path("WINE.LOG"), "rb") as log:
                self.log = log.read()

    def emulator_crashed(self):
        return any(sign in self.log for sign in EMULATOR_CRASH)

    def end_server(self, patience=0):
        """Waits up to `patience` seconds for the wineserver to end by itself
        (it writes the registry as it does), then kills it with every
        process it serves. Whether it ended by itself."""
        ended = False
        if patience > 0:
            try:
                subprocess.run([SERVER, "--wait"], env=self.env, timeout=patience)
                ended = True
            except subprocess.TimeoutExpired:
                pass
        subprocess.run([SERVER, "--kill"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60, check=False)
        return ended

    def attempts(self, what, timeout, start):
        """Calls start() until it says it succeeded, ATTEMPTS times at most,
        within `timeout` seconds in all: qemu-i386 now and then dies of a
        SIGSEGV of its own inside Wine's 32-bit loader, and the processes
        that wait for the one that died, and their wineserver, never end."""
        deadline = time.monotonic() + timeout
        for attempt in range(1, ATTEMPTS + 1):
            left = deadline - time.monotonic()
            if left <= 0:
                break
            began = time.monotonic()
            try:
                if start(left):
                    print("wine32: %s in %d s" % (what, time.monotonic() - began), file=sys.stderr)
                    return
                why = "qemu-i386 crashed" if self.emulator_crashed() else "it failed"
            except subprocess.TimeoutExpired:
                why = "it did not end"
                self.end_server()
            print("wine32: %s, attempt %d of %d: %s after %d s:\n%s"
                  % (what, attempt, ATTEMPTS, why, time.monotonic() - began,
                     self.log[-1000:].decode("latin-1")), file=sys.stderr)
        if self.emulator_crashed():
            raise EmulatorCrashed("%s: qemu-i386 crashed inside Wine at every attempt:\n%s"
                                  % (what, self.log[-2000:].decode("latin-1")))
        raise AssertionError("%s: no attempt of %d succeeded within %d s:\n%s"
                             % (what, ATTEMPTS, timeout, self.log[-2000:].decode("latin-1")))

    def make_prefix(self, left):
        shutil.rmtree(self.prefix, ignore_errors=True)
        self.wine(["wineboot", "--init"], self.env, left)
        if self.emulator_crashed():
            self.end_server()
            return False
        if not self.end_server(min(left, SERVER_PATIENCE)):
            return False
        return os.path.exists(os.path.join(self.prefix, "system.reg"))

    def run_batch(self, left):
        """Every command in one cmd, under one wineserver that goes with it,
        in run folders made afresh."""
        for n, entries in self.entries.items():
            shutil.rmtree(self.path("R%03d" % n), ignore_errors=True)
            os.mkdir(self.path("R%03d" % n))
            fixtures.populate(os.fsencode(self.path("R%03d" % n)), entries)
        shutil.rmtree(self.path("OUT"), ignore_errors=True)
        os.mkdir(self.path("OUT"))
        try:
            subprocess.run([SERVER, "--persistent"], env=self.run_env, timeout=left)
            self.wine(["cmd", "/c", windows_path(self.path("RUN.BAT"))], self.run_env, left)
        finally:
            self.end_server()
        return not (self.emulator_crashed() and self.status(self.count) is None)

    def run(self, timeout):
        """Makes the prefix where it is missing, then runs every command."""
        with open(self.path("RUN.BAT"), "wb") as f:
            f.write("\r\n".join(self.lines + ["exit"]).encode("latin-1") + b"\r\n")
        deadline = time.monotonic() + timeout
        # A prefix whose making was cut short looks made (its registry is
        # written early), so a mark of our own says that it was.
        made = os.path.join(self.prefix, "grenlix-prefix-made")
        if not os.path.exists(made):
            self.attempts("the prefix %s made" % self.prefix, timeout, self.make_prefix)
            open(made, "w").close()
        self.attempts("%d runs" % self.count, deadline - time.monotonic(), self.run_batch)

    def read(self, name):
        try:
            with open(self.path("OUT", name), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def stdout(self, n):
        return self.read("O%03d.TXT" % n)

    def stderr(self, n):
        return self.read("E%03d.TXT" % n)

    def status(self, n):
        """The exit status of run n, None when it did not end."""
        text = self.read("S%03d.TXT" % n)
        if text is None or not text.split()[1:]:
            return None
        return int(text.split()[1])

    def files(self, n):
        return fixtures.snapshot(self.path("R%03d" % n))

    def close(self):
        self.dir.cleanup()
