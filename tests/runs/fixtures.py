"""What the run scripts share: the files a run's directory holds before it
starts (populate), what is found there afterwards (snapshot, and plain for
the entries as a snapshot shows them), the program's messages, the values
that differ by target family ("dos", "os2", "win"), and the running of an
executable with a deadline (run, start, communicate, end_session).

Entries map a name (str, taken as Latin-1, or bytes) to the bytes of a
regular file or to one of the classes below."""

import contextlib
import os
import resource
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

CRLF = b"\r\n"

TWO_NAMES = b"You must specify two file names!\r\n"
NO_INPUT = b"Could not locate input file\r\n"
NO_READ = b"Could not read input file\r\n"
EXISTS = b"Output file already exists\r\n"
NO_CREATE = b"Could not create output file\r\n"
NO_WRITE = b"Could not write output file\r\n"
POINT_LIST = b"Error: This is a point list!\r\n"


def illegal(word):
    if isinstance(word, str):
        word = word.encode("latin-1")
    return b"Illegal command line parameter: " + word + CRLF


def with_termination_line(message, status, family):
    """The Windows build follows every status but 0 with its termination
    line (a pattern in place of the message is left as it is)."""
    if family == "win" and status != 0 and isinstance(message, bytes):
        return message + b"Morvane Runtime error %d\r\n" % status
    return message


def pick(value, family):
    """The value for a family; plain values hold for all.  A dict keyed by
    "dos", "os2", "win", "native" (the native edition), "dosos2" (DOS and
    OS/2) or "all" (the rest) holds values per family."""
    if isinstance(value, dict) and value and set(value) <= {"dos", "os2", "win", "native", "dosos2", "all"}:
        for key in (family, "dosos2" if family in ("dos", "os2") else None, "all"):
            if key in value:
                return value[key]
        raise KeyError("no expected value for target family %s" % family)
    return value


def crlf(*lines):
    return b"".join(fsname(line) + CRLF for line in lines)


def plus(entries, **more):
    out = dict(entries)
    out.update(more)
    return out


# ---------------------------------------------------------------------------
# Entries of a directory

class Mode:
    """A regular file with the given permission bits."""
    def __init__(self, data, mode):
        self.data, self.mode = data, mode


class ReadOnly(Mode):
    """A regular file without any write permission bit."""
    def __init__(self, data):
        super().__init__(data, 0o444)


def unreadable(data):
    return Mode(data, 0o200)


class Dir:
    def __init__(self, entries=None, mode=0o777):
        self.entries, self.mode = entries or {}, mode


class Fifo:
    pass


class Symlink:
    def __init__(self, target):
        self.target = target


class HardLink:
    """Another name of the file `other` in the same directory."""
    def __init__(self, other):
        self.other = other


def fsname(name):
    return name.encode("latin-1") if isinstance(name, str) else name


def populate(root, entries):
    """Makes the entries in `root`; links come last, so that a hard link
    may name a file listed after it."""
    links = []
    for name, value in entries.items():
        path = os.path.join(root, fsname(name))
        if isinstance(value, Dir):
            os.mkdir(path)
            populate(path, value.entries)
            os.chmod(path, value.mode)
        elif isinstance(value, Fifo):
            os.mkfifo(path)
        elif isinstance(value, Symlink):
            links.append((path, lambda p, v=value: os.symlink(fsname(v.target), p)))
        elif isinstance(value, HardLink):
            links.append((path, lambda p, v=value: os.link(os.path.join(root, fsname(v.other)), p)))
        else:
            data = value.data if isinstance(value, Mode) else value
            with open(path, "wb") as f:
                f.write(data)
            os.chmod(path, value.mode if isinstance(value, Mode) else 0o666)
    for path, make in links:
        make(path)


def plain(entries):
    """What a snapshot shows of these entries."""
    out = {}
    for name, value in entries.items():
        if isinstance(value, Dir):
            out[fsname(name)] = plain(value.entries)
        elif isinstance(value, Fifo):
            out[fsname(name)] = "fifo"
        elif isinstance(value, Symlink):
            out[fsname(name)] = ("symlink", fsname(value.target))
        elif isinstance(value, HardLink):
            out[fsname(name)] = None  # resolved below
        else:
            out[fsname(name)] = value.data if isinstance(value, Mode) else value
    for name, value in entries.items():
        if isinstance(value, HardLink):
            out[fsname(name)] = out[fsname(value.other)]
    return out


def snapshot(root):
    """The names in `root` with the bytes of each file, ("symlink", target)
    for a symbolic link and "fifo" for a FIFO.  Directories and files are
    given all permissions first, so that those without any can be read
    (when not root) and the directory can be removed."""
    out = {}
    root = os.fsencode(root)
    for name in os.listdir(root):
        path = os.path.join(root, name)
        st = os.lstat(path)
        if stat.S_ISLNK(st.st_mode):
            out[name] = ("symlink", os.readlink(path))
        elif stat.S_ISDIR(st.st_mode):
            os.chmod(path, 0o777)
            out[name] = snapshot(path)
        elif stat.S_ISFIFO(st.st_mode):
            out[name] = "fifo"
        else:
            os.chmod(path, 0o666)
            with open(path, "rb") as f:
                out[name] = f.read()
    return out


# ---------------------------------------------------------------------------
# Running

# A run is started in a session of its own: whatever it starts stays in that
# session, an archiver in a process group of its own too, and a run past its
# deadline is ended whole, so that nothing of it outlives the test (nor keeps
# a pipe open that the test waits on).

def start(argv, **popen):
    """subprocess.Popen, in a new session."""
    return subprocess.Popen(argv, start_new_session=True, **popen)


def session_members(session):
    """The processes of a session that have not ended."""
    members = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name, "rb") as f:
                # After the command's name: state, parent, group, session.
                fields = f.read().rsplit(b")", 1)[1].split()
        except (OSError, IndexError):
            continue
        if int(fields[3]) == session and fields[0] != b"Z":
            members.append(int(name))
    return members


def kill_session(session):
    """Kills every process of the session, those that it starts meanwhile too."""
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        members = session_members(session)
        if not members:
            break
        for pid in members:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        time.sleep(0.01)


def end_session(proc):
    """Kills every process of the run's session, then collects the run."""
    kill_session(proc.pid)
    proc.communicate()


def communicate(proc, input=None, timeout=None):
    """proc.communicate; past the timeout, the session ended and
    subprocess.TimeoutExpired raised."""
    try:
        return proc.communicate(input, timeout=timeout)
    except subprocess.TimeoutExpired:
        end_session(proc)
        raise


def wait_all(procs, timeout):
    """The statuses of runs started together; past the timeout every one is
    ended and subprocess.TimeoutExpired raised."""
    deadline = time.monotonic() + timeout
    try:
        return [p.wait(timeout=max(0.0, deadline - time.monotonic())) for p in procs]
    except subprocess.TimeoutExpired:
        for p in procs:
            kill_session(p.pid)
        for p in procs:
            p.communicate()
        raise


def run(argv, timeout, input=None, capture_output=False, check=False, **popen):
    """subprocess.run, started by start and waited for by communicate."""
    if capture_output:
        popen["stdout"] = popen["stderr"] = subprocess.PIPE
    if input is not None:
        popen["stdin"] = subprocess.PIPE
    with start(argv, **popen) as proc:
        out, err = communicate(proc, input, timeout)
    done = subprocess.CompletedProcess(argv, proc.returncode, out, err)
    if check:
        done.check_returncode()
    return done


def limit_file_size(limit):
    """A preexec function: no file of the child may grow past `limit` bytes
    (a full disk); the child sees a failed write, not SIGXFSZ."""
    def preexec():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return preexec


@contextlib.contextmanager
def reachable_by_others(exe):
    """A copy of `exe` in a folder of its own that every user can reach, for
    runs as another user: the build folder may sit where only its owner can
    (a clone in a private home folder)."""
    with tempfile.TemporaryDirectory(prefix="grenlix-exe-") as aside:
        copy = os.path.join(aside, os.path.basename(exe))
        shutil.copy2(exe, copy)
        os.chmod(aside, 0o755)
        yield copy


# The family of each edition's executable: the three targets, and the native edition.
FAMILIES = {"dos": "dos", "os2": "os2", "win32": "win", "native": "native"}


def run_tests(script, exe, rest):
    """Runs the script's unittest cases against `exe`; the exit status."""
    if not os.access(exe, os.X_OK):
        print("%s: %s is not an executable file" % (script, exe), file=sys.stderr)
        return 2
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False)
    return 0 if program.result.wasSuccessful() else 1
