"""DOS programs run in DOSBox, many runs to one start of the emulator.

A Session is a folder mounted as drive C: that holds the programs, a folder
per run (C:\\Rnnn, the run's working folder) and C:\\OUT for what each run
leaves: its standard output (Onnn.TXT, redirected with ">", which also takes
what the program writes with DOS function 06h) and its exit status (Snnn.TXT,
written by a chain of IF ERRORLEVEL lines).  All runs go into one batch file
that ends with EXIT; DOSBox runs headless (SDL's dummy drivers).

DOS upper-cases every name it makes, so the entries of a run's folder are
made with upper-case names and read back as they are.
"""

import os
import re
import shutil
import subprocess
import tempfile

import fixtures

DOSBOX = shutil.which("dosbox")

# Names of DOS's form: one to eight characters, and an extension of up to
# three, of those a DOS name may hold ("%" would mean a variable to the batch
# file).
NAME_83 = re.compile(rb"[A-Za-z0-9_\-~!#$&'(){}@^`]{1,8}(\.[A-Za-z0-9_\-~!#$&'(){}@^`]{1,3})?")


def is_83(name):
    return NAME_83.fullmatch(fixtures.fsname(name)) is not None


def upper(entries):
    """The entries as DOS sees them: plain files and folders, names in
    upper case; None when another kind of entry is among them."""
    out = {}
    for name, value in entries.items():
        key = fixtures.fsname(name).upper()
        if isinstance(value, fixtures.Dir):
            if value.mode != 0o777:
                return None
            inner = upper(value.entries)
            if inner is None:
                return None
            out[key] = fixtures.Dir(inner)
        elif isinstance(value, (bytes, bytearray)):
            out[key] = bytes(value)
        else:
            return None
    return out


def upper_snapshot(snapshot):
    return {k.upper(): upper_snapshot(v) if isinstance(v, dict) else v for k, v in snapshot.items()}


def status_batch():
    """STATUS.BAT FILE: appends the exit status of the last program to FILE.
    The redirection of a line is made whether its IF holds or not, so every
    line appends and only the true one writes."""
    lines = ["@ECHO OFF"]
    for n in range(255):
        lines.append("IF ERRORLEVEL %d IF NOT ERRORLEVEL %d ECHO %d>>%%1" % (n, n + 1, n))
    lines.append("IF ERRORLEVEL 255 ECHO 255>>%1")
    return lines


def config(drives, autoexec):
    """A DOSBox configuration: no sound, no window, the fastest processor,
    the drives mounted and the batch file run."""
    lines = ["[sdl]", "output=surface", "[dosbox]", "memsize=16", "[cpu]", "core=auto", "cycles=max",
             "[mixer]", "nosound=true", "[midi]", "mpu401=none", "mididevice=none", "[speaker]",
             "pcspeaker=false", "tandy=off", "disney=false", "[autoexec]"]
    lines += drives
    lines += autoexec
    return "\n".join(lines) + "\n"


def start(folder, drives, autoexec, timeout):
    """One start of DOSBox, without a window or sound, with `drives` mounted
    and `autoexec` run; its configuration and home are in `folder`. Returns
    DOSBox's own messages."""
    conf = os.path.join(folder, "dosbox.conf")
    with open(conf, "w") as f:
        f.write(config(drives, autoexec))
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy", HOME=folder)
    try:
        run = subprocess.run([DOSBOX, "-conf", conf], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout)
    except subprocess.TimeoutExpired as e:
        raise AssertionError("DOSBox did not end within %d s:\n%s" % (timeout, (e.stdout or b"")[-2000:]))
    return run.stdout


class Session:
    """Runs of DOS programs for one start of DOSBox."""

    def __init__(self, programs):
        """`programs` maps a DOS name (GRENLIX.EXE) to the file to copy."""
        self.dir = tempfile.TemporaryDirectory(prefix="grenlix-dosbox-")
        self.root = os.path.join(self.dir.name, "C")
        os.mkdir(self.root)
        os.mkdir(os.path.join(self.root, "OUT"))
        for name, path in programs.items():
            shutil.copyfile(path, os.path.join(self.root, name))
        self.lines = [b"@ECHO OFF"]
        self.drives = ["mount c %s" % self.root]
        self.count = 0
        self.log = b""

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def folder(self, entries):
        """A new run folder holding `entries` (upper-cased first); its number."""
        self.count += 1
        n = self.count
        os.mkdir(self.path("R%03d" % n))
        fixtures.populate(os.fsencode(self.path("R%03d" % n)), entries)
        return n

    def command(self, n, line):
        """A command line (str or bytes) run in folder n; its output and status are n's."""
        self.batch("CD \\R%03d" % n, fixtures.fsname(line) + b" > C:\\OUT\\O%03d.TXT" % n,
                   "CALL C:\\STATUS.BAT C:\\OUT\\S%03d.TXT" % n, "CD \\")

    def batch(self, *lines):
        self.lines += [fixtures.fsname(line) for line in lines]

    def run(self, timeout):
        with open(self.path("STATUS.BAT"), "wb") as f:
            f.write(b"\r\n".join(l.encode("latin-1") for l in status_batch()) + b"\r\n")
        with open(self.path("RUN.BAT"), "wb") as f:
            f.write(b"\r\n".join(self.lines + [b"EXIT"]) + b"\r\n")
        self.log = start(self.dir.name, self.drives, ["C:", "CALL RUN.BAT", "EXIT"], timeout)

    def stdout(self, n):
        with open(self.path("OUT", "O%03d.TXT" % n), "rb") as f:
            return f.read()

    def status(self, n):
        """The exit status of run n, None when it did not end."""
        try:
            with open(self.path("OUT", "S%03d.TXT" % n), "rb") as f:
                text = f.read().strip()
        except FileNotFoundError:
            return None
        return int(text) if text else None

    def files(self, n):
        return upper_snapshot(fixtures.snapshot(self.path("R%03d" % n)))

    def close(self):
        self.dir.cleanup()
