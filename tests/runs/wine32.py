"""32-bit Windows programs run under 32-bit Wine, many runs to one start.

Where the kernel has no 32-bit mode, Wine's 32-bit loader runs under
qemu-i386 (registered with binfmt_misc by tools/install-deps): a prefix then
takes minutes to make and every start of Wine about a minute, so a Session
puts all its runs in one batch file that one `wine cmd /c` runs, under one
wineserver, in a prefix that is kept for later runs.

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

WINE = shutil.which("wine")
# Wine's 32-bit loader, a 32-bit x86 program itself.
LOADER = "/usr/lib/wine/wine"


def why_not():
    """None when 32-bit Wine starts here, else why it does not."""
    if WINE is None or not os.path.exists(LOADER):
        return "32-bit Wine is not installed (tools/install-deps windows installs wine32:i386)"
    try:
        run = subprocess.run([LOADER, "--version"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, timeout=120)
    except OSError as e:
        return ("this kernel runs no 32-bit x86 program, and no emulator is registered for them "
                "(tools/install-deps windows registers qemu-i386 with binfmt_misc): %s" % e)
    except subprocess.TimeoutExpired:
        return "Wine's 32-bit loader did not answer within 120 s"
    if run.returncode != 0:
        return "Wine's 32-bit loader failed: %s" % run.stdout.decode("latin-1").strip()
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
        os.mkdir(self.path("OUT"))
        self.lines = ["@echo off"]
        self.count = 0
        self.env = dict(os.environ, WINEPREFIX=self.prefix, WINEARCH="win32", WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
        self.env.pop("DISPLAY", None)
        self.env.pop("WINELOADER", None)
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
        os.mkdir(self.path("R%03d" % self.count))
        fixtures.populate(os.fsencode(self.path("R%03d" % self.count)), entries)
        return self.count

    def command(self, n, program, words):
        """`program` (a host path) with the words (no blanks, no quotes) run
        in folder n; its output and status are n's."""
        out = windows_path(self.path("OUT"))
        self.lines += [
            "cd /d %s" % windows_path(self.path("R%03d" % n)),
            "%s %s > %s\\O%03d.TXT 2> %s\\E%03d.TXT" % (windows_path(program), " ".join(words), out, n, out, n),
            "echo status %%ERRORLEVEL%% > %s\\S%03d.TXT" % (out, n),
        ]

    def wine(self, words, env, timeout):
        """Wine's messages go to a file: the services that Wine starts keep
        its standard output open after it ends."""
        with open(self.path("WINE.LOG"), "ab") as log:
            subprocess.run([WINE] + words, cwd=self.dir.name, env=env, stdin=subprocess.DEVNULL,
                           stdout=log, stderr=subprocess.STDOUT, timeout=timeout, check=False)
        with open(self.path("WINE.LOG"), "rb") as log:
            self.log = log.read()

    def run(self, timeout):
        """Makes the prefix where it is missing, then runs every command in
        one cmd, under one wineserver that goes with it."""
        with open(self.path("RUN.BAT"), "wb") as f:
            f.write("\r\n".join(self.lines + ["exit"]).encode("latin-1") + b"\r\n")
        server = shutil.which("wineserver") or "wineserver"
        try:
            # A prefix whose making was cut short looks made (its registry
            # is written early), so a mark of our own says that it was.
            made = os.path.join(self.prefix, "grenlix-prefix-made")
            if not os.path.exists(made):
                shutil.rmtree(self.prefix, ignore_errors=True)
                start = time.monotonic()
                self.wine(["wineboot", "--init"], self.env, timeout)
                subprocess.run([server, "--wait"], env=self.env, timeout=timeout)
                if not os.path.exists(os.path.join(self.prefix, "system.reg")):
                    raise AssertionError("wineboot made no prefix in %s:\n%s" % (self.prefix, self.log[-2000:]))
                open(made, "w").close()
                print("wine32: the prefix %s made in %d s" % (self.prefix, time.monotonic() - start),
                      file=sys.stderr)
            start = time.monotonic()
            subprocess.run([server, "--persistent"], env=self.run_env, timeout=timeout)
            self.wine(["cmd", "/c", windows_path(self.path("RUN.BAT"))], self.run_env, timeout)
            print("wine32: %d runs in %d s" % (self.count, time.monotonic() - start), file=sys.stderr)
        except subprocess.TimeoutExpired:
            raise AssertionError("Wine did not end within %d s:\n%s" % (timeout, self.log[-2000:]))
        finally:
            subprocess.run([server, "--kill"], env=self.env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=60, check=False)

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
