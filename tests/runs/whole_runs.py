#!/usr/bin/env python3
"""Whole-run tests of a built GRENLIX executable.

Each case runs the executable in a fresh temporary directory (the working
directory of the run) with a list of argument words and with stdin at
/dev/null, then compares, byte for byte: standard output, the exit status
and every file left in the directory.  Standard error must stay empty.

    python3 tests/runs/whole_runs.py --exe build/grenlix-dos --target dos \
        [--data-dir ../shared/data] [unittest options]

Targets: dos, os2 and win32 (the native edition has tests/runs/native_runs.py).
Where the targets differ, an expected value is a dict keyed by family:
"dos", "os2", "win" (or "dosos2" for both DOS and OS/2, "all" as fallback).
"""

import argparse
import os
import pty
import re
import select
import subprocess
import sys
import tempfile
import tty
import unittest

import fixtures
from fixtures import (  # files before and after a run, messages
    CRLF, EXISTS, NO_CREATE, NO_INPUT, NO_WRITE, POINT_LIST, TWO_NAMES, Dir, HardLink, ReadOnly,
    Symlink, crlf, fsname, illegal, limit_file_size, plain, plus, populate, snapshot)

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SAMPLE = os.path.join(REPO, "samples", "sample.nodelist")

EXE = None      # set from the command line
RUNNER = []     # what the executable is started through: [] or ["wine"]
FAMILY = None   # "dos", "os2" or "win"
DATA_DIR = None

TIMEOUT = 30
ROOM = 50  # bytes left on a nearly full standard output file
EOF_MARK = b"\x1a"


# ---------------------------------------------------------------------------
# Expected texts

USAGE_LINES = [
    b"grenLIX v1.10 - Extracts information from a nodelist",
    None,  # the credit line: year and author, wording free
    b"",
    b"GRENLIX [drive:][directory]filename1 [drive:][directory]filename2 [/Z|/R] [/O]",
    b"  [drive:][directory]filename1",
    b"      The node list to be examined",
    b"  [drive:][directory]filename2",
    b"      The information file to be written",
    b"  /Z  Only extract zones",
    b"  /R  Only extract zones and regions",
    b"  /O  Overwrite existing list file",
]
USAGE = re.compile(b"".join(
    (re.escape(line) if line is not None else rb"[^\r\n]*\d{4}[^\r\n]*") + rb"\r\n"
    for line in USAGE_LINES))


def pick(value):
    """The value for the target under test; plain values hold for all."""
    return fixtures.pick(value, FAMILY)


def expected_stdout(message, status):
    """The Windows build follows every status but 0 with its termination line."""
    return fixtures.with_termination_line(message, status, FAMILY)


# ---------------------------------------------------------------------------
# An independent model of the reading and extraction rules, used for the
# real nodelists and checked against the hand-written cases below.

def read_lines(data, family):
    """The lines ReadLine yields while AtEnd is false, for one target family
    or the native edition ("native")."""
    lines, i, n = [], 0, len(data)
    if family == "native":
        # Windows' line ends; Ctrl-Z ends the list where a line starts, and
        # inside a line is text.
        while i < n and data[i] != 0x1A:
            start = i
            while i < n and data[i] not in (0x0D, 0x0A):
                i += 1
            lines.append(data[start:min(i, start + 255)])
            if i < n:
                i += 1
                if data[i - 1] == 0x0D and i < n and data[i] == 0x0A:
                    i += 1
        return lines
    if family in ("dos", "os2"):
        while i < n and data[i] != 0x1A:
            start = i
            while i < n and data[i] not in (0x0D, 0x1A) and i - start < 255:
                i += 1
            text = data[start:i]
            while i < n and data[i] not in (0x0D, 0x1A):
                i += 1
            if i < n and data[i] == 0x0D:
                i += 1
                if i < n and data[i] == 0x0A:
                    i += 1
            lines.append(text)
        return lines
    mark_met = False
    while i < n and not mark_met:
        text = bytearray()
        while i < n and len(text) < 255:
            c = data[i]
            if c in (0x0D, 0x0A):
                break
            i += 1
            if c == 0x1A:
                if not text:
                    text.append(c)
                break
            text.append(c)
        while i < n:               # the rest of the line and its line end
            c = data[i]
            if c == 0x1A:
                mark_met = True
                break
            i += 1
            if c == 0x0D:
                if i < n and data[i] == 0x0A:
                    i += 1
                break
            if c == 0x0A:
                break
        if i < n and data[i] == 0x1A:
            mark_met = True
        lines.append(bytes(text))
    return lines


def substring(text, start, count):
    if count < 1:
        return b""
    start = max(start, 1)
    if start > len(text):
        return b""
    return text[start - 1:start - 1 + count]


def next_comma(start, text):
    rest = substring(text, start, len(text) - start + 1)
    return start + rest.find(b",") + 1 - 1


def cut_fields(line, k):
    c1 = next_comma(k + 1, line)
    c2 = next_comma(c1 + 1, line)
    c3 = next_comma(c2 + 1, line)
    c4 = next_comma(c3 + 1, line)
    if c2 == c1:
        c2 = len(line) + 1
    number = substring(line, k + 2, c2 - c1 - 1)
    name = substring(line, c2 + 1, c3 - c2 - 1) or b"n/a"
    location = substring(line, c3 + 1, c4 - c3 - 1) or b"n/a"
    return number, name.replace(b"_", b" "), location.replace(b"_", b" ")


def model_run(data, family, mode):
    """(information file, or None when the run puts none in place; stdout
    message; status)."""
    regions = mode != "Z"
    hosts = mode == "all"
    info, echo, zone = [], [], b""
    for line in read_lines(data, family):
        head = line.upper()   # bytes.upper touches a to z only
        if hosts and head[:4] == b"HOST":
            n, nm, loc = cut_fields(line, 4)
            info.append(b"    Host " + zone + b":" + n + b" - " + nm + b" [" + loc + b"]\r\n")
        elif regions and head[:6] == b"REGION":
            n, nm, loc = cut_fields(line, 6)
            info.append(b"  Region " + zone + b":" + n + b" - " + nm + b" [" + loc + b"]\r\n")
        elif head[:4] == b"ZONE":
            zone, nm, loc = cut_fields(line, 4)
            info.append(b"Zone     " + zone + b" - " + nm + b" [" + loc + b"]\r\n")
            if not regions:
                echo.append(zone + b":? - " + nm + b"\r\n")
        elif head[:4] == b"BOSS":
            return None, b"".join(echo) + POINT_LIST, 6
    return b"".join(info), b"".join(echo), 0


# ---------------------------------------------------------------------------
# Running

def read_terminal(master, proc):
    """Everything the child writes to the terminal, until it ends."""
    chunks = []
    while True:
        ready, _, _ = select.select([master], [], [], 0.1)
        if ready:
            try:
                data = os.read(master, 65536)
            except OSError:      # the slave side is closed: the child is gone
                break
            if not data:
                break
            chunks.append(data)
        elif proc.poll() is not None:
            break
    return b"".join(chunks)


def run_exe(words, entries, fsize_limit=None, stdout_to="pipe"):
    """Runs the executable; returns (stdout, stderr, status, snapshot).

    stdout_to: "pipe", "file" (a regular file outside the run's directory),
    "nearly_full_file" (such a file, opened for appending, that already holds
    all but ROOM bytes of the file-size limit), "tty" (a terminal in raw
    mode, so that the bytes arrive unchanged) or a device path such as
    /dev/full (stdout then reads as empty)."""
    with tempfile.TemporaryDirectory(prefix="grenlix-run-") as root, \
            tempfile.TemporaryDirectory(prefix="grenlix-out-") as aside:
        populate(os.fsencode(root), entries)
        argv = [os.fsencode(r) for r in RUNNER] + [os.fsencode(EXE)] + [fsname(w) for w in words]
        master = sink = None
        if stdout_to == "pipe":
            sink = subprocess.PIPE
        elif stdout_to == "file":
            sink = open(os.path.join(aside, "stdout"), "wb")
        elif stdout_to == "nearly_full_file":
            prefix = b"." * (fsize_limit - ROOM)
            with open(os.path.join(aside, "stdout"), "wb") as f:
                f.write(prefix)
            sink = open(os.path.join(aside, "stdout"), "ab")
        elif stdout_to == "tty":
            try:
                master, slave = pty.openpty()
            except OSError as e:
                raise unittest.SkipTest("no terminal available: %s" % e)
            tty.setraw(slave)
            sink = slave
        else:
            if not os.path.exists(stdout_to):
                raise unittest.SkipTest(stdout_to + " is missing")
            sink = open(stdout_to, "wb")
        try:
            proc = fixtures.start(
                argv, cwd=root, stdin=subprocess.DEVNULL, stdout=sink,
                stderr=subprocess.PIPE,
                preexec_fn=limit_file_size(fsize_limit) if fsize_limit else None)
        except OSError as e:
            raise AssertionError("the executable could not be started: %s" % e)
        finally:
            if stdout_to == "tty":
                os.close(sink)
            elif stdout_to != "pipe":
                sink.close()
        try:
            if master is not None:
                stdout = read_terminal(master, proc)
                _, stderr = proc.communicate(timeout=TIMEOUT)
            else:
                stdout, stderr = proc.communicate(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            fixtures.end_session(proc)
            raise AssertionError("the run did not end within %d s" % TIMEOUT)
        finally:
            if master is not None:
                os.close(master)
        if stdout_to in ("file", "nearly_full_file"):
            with open(os.path.join(aside, "stdout"), "rb") as f:
                stdout = f.read()
            if stdout_to == "nearly_full_file":
                if not stdout.startswith(prefix):
                    raise AssertionError("the earlier content of standard output was changed")
                stdout = stdout[len(prefix):]
        elif stdout is None:
            stdout = b""
        return stdout, stderr, proc.returncode, snapshot(root)


# ---------------------------------------------------------------------------
# Fixtures

SOME = crlf(
    ";A Testnet nodelist -- Day number 001 : 12345",
    ";",
    "Zone,2,Some_Zone,Some_Place,Zed_Coordinator,-Unpublished-,300,CM",
    ";",
    "Region,24,Some_Region,Some_Town,Rae_Coordinator,-Unpublished-,300,CM",
    "Host,102,Some_Net,Some_City,Nat_Coordinator,1-555-0102,9600,CM,XA",
    ",1,Some_Node,Some_City,Nod_Sysop,1-555-0103,9600,CM",
    "Hub,100,Some_Hub,Some_City,Hub_Sysop,1-555-0104,9600,CM",
    "Pvt,5,Private_One,Some_City,Pri_Sysop,-Unpublished-,300,MO",
    "Region,25,Other_Region,Other_Town,,",
    "Host,250,Other_Net,Other_City,",
    "Zone,3,Third_Zone,Far_Away,Tia_Coordinator,-Unpublished-,300,CM",
    "Hold,9,Held_Node,Far_Away,Hol_Sysop,-Unpublished-,300,CM",
    "Host,300,Third_Net,Third_City,Thi_Coordinator,-Unpublished-,300,CM",
    "Down,12,Down_Node,Third_City,Dow_Sysop,-Unpublished-,300,CM",
) + EOF_MARK

SOME_ALL = crlf(
    "Zone     2 - Some Zone [Some Place]",
    "  Region 2:24 - Some Region [Some Town]",
    "    Host 2:102 - Some Net [Some City]",
    "  Region 2:25 - Other Region [Other Town]",
    "    Host 2:250 - Other Net [Other City]",
    "Zone     3 - Third Zone [Far Away]",
    "    Host 3:300 - Third Net [Third City]",
)
SOME_R = crlf(
    "Zone     2 - Some Zone [Some Place]",
    "  Region 2:24 - Some Region [Some Town]",
    "  Region 2:25 - Other Region [Other Town]",
    "Zone     3 - Third Zone [Far Away]",
)
SOME_Z = crlf(
    "Zone     2 - Some Zone [Some Place]",
    "Zone     3 - Third Zone [Far Away]",
)
SOME_ECHO = crlf("2:? - Some Zone", "3:? - Third Zone")

OLD = b"an older information file\r\n" * 40

# One line per rule of cutting records; expected lines side by side.
LONG_NAME = "N" * 120
LONG_PLACE = "L" * 120
FIELD_RULES = [
    ("Region,9,Early_Region,Early_Town,x", "  Region :9 - Early Region [Early Town]"),
    ("Host,8,Early_Net,Early_City,x", "    Host :8 - Early Net [Early City]"),
    ("zone,5,Low_Zone,Low_Place,", "Zone     5 - Low Zone [Low Place]"),
    ("rEgIoN,51,Mixed_Region,Mixed_Town,", "  Region 5:51 - Mixed Region [Mixed Town]"),
    ("HOST,501,Upper_Net,Upper_City,", "    Host 5:501 - Upper Net [Upper City]"),
    ("Host,102,Some_Net,Some_City", "    Host 5:102 - Some Net [n/a]"),
    ("Host,103,Some_Net", "    Host 5:103 - n/a [n/a]"),
    ("Host,104,,Some_City,", "    Host 5:104 - n/a [Some City]"),
    ("Host,105,___,__,", "    Host 5:105 -     [  ]"),
    ("Host,1_06, Spaced  Net ,City Hall ,", "    Host 5:1_06 -  Spaced  Net  [City Hall ]"),
    ("Hostx,102,Some_Net,Some_City,", "    Host 5:,10 - Some Net [Some City]"),
    ("Host 107,Some_Net,Some_City,", "    Host 5:107,Some - Some City [n/a]"),
    ("Hostname", "    Host 5:ame - n/a [n/a]"),
    ("Host,1," + LONG_NAME + "," + LONG_PLACE + ",",
     "    Host 5:1 - " + LONG_NAME + " [" + LONG_PLACE + "]"),
    (" Host,9,Blank_First,x,", None),
    (";Host,9,Comment,x,", None),
    (",Host,9,Comma,x,", None),
    ("Hos", None),
    ("Regio,9,Short,x,", None),
    ("Hub,900,Hub_Net,x,", None),
    ("H\xd6ST,9,Umlaut,x,", None),
    ("Zone,3", "Zone     3 - n/a [n/a]"),
    ("Host,31,Net,City,", "    Host 3:31 - Net [City]"),
    ("Zone 4", "Zone     4 - n/a [n/a]"),
    ("Zones,9,Many,Places,", "Zone     , - Many [Places]"),
    ("Zone", "Zone      - n/a [n/a]"),
    ("Host,,,,", "    Host : - n/a [n/a]"),
    ("Region,,,,", "  Region : - n/a [n/a]"),
    ("Zone,6_0,Under_Zone,Under_Place,", "Zone     6_0 - Under Zone [Under Place]"),
    ("Host,61,Last_Net,Last_City,", "    Host 6_0:61 - Last Net [Last City]"),
]
FIELD_NODELIST = crlf(*(line for line, _ in FIELD_RULES))
FIELD_INFO = crlf(*(out for _, out in FIELD_RULES if out is not None))


def hosts_nodelist(count, pad=0):
    lines = ["Zone,7,Bulk_Zone,Bulk_Place,Z,-Unpublished-,300,CM"]
    for i in range(1, count + 1):
        lines.append("Host,%d,Bulk_Net_%d,Bulk_City_%d,Sysop_%d,-Unpublished-,300,CM%s"
                     % (i, i, i, i, "," + "X" * pad if pad else ""))
    return crlf(*lines) + EOF_MARK


def boundary_nodelist(capacity, total):
    """CR LF split by a buffer boundary, and a last line without line end
    ending the file exactly at `total` bytes (a multiple of `capacity`)."""
    first = "Zone,8,Edge_Zone,Edge_Place,"
    first += "p" * (capacity - 1 - len(first))        # CR is the buffer's last byte
    body = [first]
    size = capacity + 1
    i = 0
    while size < total - 300:
        i += 1
        line = "Host,%d,Edge_Net_%d,Edge_City,%s" % (i, i, "q" * (i % 97))
        body.append(line)
        size += len(line) + 2
    last = "Host,9999,Last_Net,Last_City,"
    filler = total - size - len(last) - 2
    body.append(";" + "f" * (filler - 1))
    data = crlf(*body) + last.encode()
    assert len(data) == total and data[capacity - 1:capacity + 1] == CRLF
    return data


# ---------------------------------------------------------------------------
# The table of cases.  Each: name, words, files before, stdout message (the
# Windows termination line is added by the harness), status, files after
# (None: the same as before).  Any of the last three may be per target.

def case(name, words, before, stdout, status, after=None, fsize=None, stdout_to="pipe",
         targets=("dos", "os2", "win")):
    return dict(name=name, words=words, before=before, stdout=stdout, status=status,
                after=after, fsize=fsize, stdout_to=stdout_to, targets=targets)


NL = {"nl": SOME}
TAB_OK = {"dosos2": plus(NL, out=SOME_ALL), "win": NL}

DRIVER_CASES = [
    case("no_words", [], {}, TWO_NAMES, 2),
    case("usage", ["/?"], {}, USAGE, 0),
    case("usage_ignores_later_words", ["/?", "/X", "in", "out", "more"], NL, USAGE, 0),
    case("usage_switch_later_is_illegal", ["nl", "out", "/?"], NL, illegal("/?"), 1),
    case("usage_with_tail_is_illegal", ["/?x"], {}, illegal("/?x"), 1),
    case("slash_h_is_illegal", ["/h"], {}, illegal("/h"), 1),
    case("slash_help_is_illegal", ["/help", "nl", "out"], NL, illegal("/help"), 1),
    case("offending_word_not_upcased", ["nl", "out", "/x"], NL, illegal("/x"), 1),
    case("lone_slash", ["nl", "/", "out"], NL, illegal("/"), 1),
    case("double_slash", ["//"], {}, illegal("//"), 1),
    case("third_name", ["nl", "out", "more"], NL, illegal("more"), 1),
    case("leftmost_offender_named", ["nl", "/X", "out", "more"], NL, illegal("/X"), 1),
    case("bad_switch_before_name_count", ["nl", "/X"], NL, illegal("/X"), 1),
    case("switch_alone", ["/Z"], {}, TWO_NAMES, 2),
    case("one_name_with_switches", ["nl", "/Z", "/O"], NL, TWO_NAMES, 2),
    # A file name, which Windows refuses for its wildcard "?".
    case("dash_question_is_a_name", ["-?", "out"], {"-?": SOME},
         {"dosos2": b"", "win": NO_INPUT}, {"dosos2": 0, "win": 3},
         {"dosos2": {"-?": SOME, "out": SOME_ALL}, "win": {"-?": SOME}}),
    case("high_byte_switch", ["nl", "out", b"/\xe9"], NL, illegal(b"/\xe9"), 1),
    # Quotes stay in the name, where Windows refuses them.
    case("quotes_belong_to_names", ['"nl"', "out"], {'"nl"': SOME},
         {"dosos2": b"", "win": NO_INPUT}, {"dosos2": 0, "win": 3},
         {"dosos2": {'"nl"': SOME, "out": SOME_ALL}, "win": {'"nl"': SOME}}),
    case("blanks_inside_one_argument", ["  nl   out  "], NL, b"", 0, plus(NL, out=SOME_ALL)),
    case("empty_argument_between", ["nl", "", "out"], NL, b"", 0, plus(NL, out=SOME_ALL)),
    # switches: case, later ones win, /O anywhere
    case("lowercase_z", ["nl", "out", "/z"], NL, SOME_ECHO, 0, plus(NL, out=SOME_Z)),
    case("lowercase_r", ["/r", "nl", "out"], NL, b"", 0, plus(NL, out=SOME_R)),
    case("lowercase_o", ["nl", "out", "/o"], plus(NL, out=OLD), b"", 0, plus(NL, out=SOME_ALL)),
    case("rubbish_is_r", ["nl", "/Rubbish", "out"], NL, b"", 0, plus(NL, out=SOME_R)),
    case("zones_word_is_z", ["/zones", "nl", "out"], NL, SOME_ECHO, 0, plus(NL, out=SOME_Z)),
    case("z_then_r", ["/Z", "/R", "nl", "out"], NL, b"", 0, plus(NL, out=SOME_R)),
    case("r_then_z", ["/R", "/Z", "nl", "out"], NL, SOME_ECHO, 0, plus(NL, out=SOME_Z)),
    case("overwrite_first", ["/O", "nl", "out"], plus(NL, out=OLD), b"", 0, plus(NL, out=SOME_ALL)),
    case("overwrite_between", ["nl", "/Overwrite", "out"], plus(NL, out=OLD), b"", 0,
         plus(NL, out=SOME_ALL)),
    case("overwrite_last", ["nl", "out", "/O"], plus(NL, out=OLD), b"", 0, plus(NL, out=SOME_ALL)),
    case("overwrite_with_z", ["nl", "/O", "out", "/Z"], plus(NL, out=OLD), SOME_ECHO, 0,
         plus(NL, out=SOME_Z)),
]

# How each target forms its argument words from the process arguments.
W_LONG = "w" * 300
DOS_TAIL_WORD = ("nl out " + "m" * 200)[:127].split()[-1]
WORD_CASES = [
    case("tab_inside_argument", ["nl\tout"], NL,
         {"dosos2": b"", "win": TWO_NAMES}, {"dosos2": 0, "win": 2}, TAB_OK),
    case("control_char_inside_argument", ["nl\x01out"], NL,
         {"dosos2": b"", "win": TWO_NAMES}, {"dosos2": 0, "win": 2}, TAB_OK),
    case("tab_word_echoed_whole", ["nl", "out", "/q\tx"], NL,
         {"dosos2": illegal("/q"), "win": illegal("/q\tx")}, 1),
    case("long_switch_cut", ["/" + W_LONG], {},
         {"dos": illegal("/" + W_LONG[:126]), "os2": illegal("/" + W_LONG[:254]),
          "win": illegal("/" + W_LONG[:254])}, 1),
    case("long_third_name", ["nl", "out", "m" * 200], NL,
         {"dos": illegal(DOS_TAIL_WORD), "os2": illegal("m" * 200), "win": illegal("m" * 200)}, 1),
    case("long_names_cut", ["a" * 300, "b" * 300], {"a" * 255: SOME},
         {"dos": TWO_NAMES, "os2": b"", "win": b""}, {"dos": 2, "os2": 0, "win": 0},
         {"dos": {"a" * 255: SOME}, "all": {"a" * 255: SOME, "b" * 255: SOME_ALL}}),
    case("dos_name_kept_79", ["n" * 90, "out"], {"n" * 79: SOME},
         {"dos": b"", "all": NO_INPUT}, {"dos": 0, "all": 3},
         {"dos": {"n" * 79: SOME, "out": SOME_ALL}, "all": None}),
    case("output_name_of_90", ["nl", "o" * 90], NL, b"", 0,
         {"dos": plus(NL, **{"o" * 79: SOME_ALL}), "all": plus(NL, **{"o" * 90: SOME_ALL})}),
    case("word_256_not_seen", ["nl", "out"] + ["/O"] * 253 + ["/X"], NL,
         {"os2": illegal("/X"), "all": b""}, {"os2": 1, "all": 0},
         {"os2": None, "all": plus(NL, out=SOME_ALL)}),
    # the DOS tail of these words ends in " /", a lone slash
    case("names_past_255_words", ["/O"] * 254 + ["nl", "out"], NL,
         {"os2": b"", "dos": illegal("/"), "win": TWO_NAMES}, {"os2": 0, "dos": 1, "win": 2},
         {"os2": plus(NL, out=SOME_ALL), "all": None}),
]

OPENING_CASES = [
    case("missing_nodelist", ["nl", "out"], {}, NO_INPUT, 3, {}),
    case("missing_nodelist_output_exists", ["nl", "out", "/O"], {"out": OLD}, NO_INPUT, 3),
    case("missing_nodelist_folder", ["no/nl", "out"], {}, NO_INPUT, 3, {}),
    case("nodelist_is_a_directory", ["d", "out"], {"d": Dir()}, NO_INPUT, 3),
    case("output_exists", ["nl", "out"], plus(NL, out=OLD), EXISTS, 4),
    case("output_exists_z", ["nl", "out", "/Z"], plus(NL, out=OLD), EXISTS, 4),
    case("output_overwritten", ["nl", "out", "/O"], plus(NL, out=OLD), b"", 0, plus(NL, out=SOME_ALL)),
    case("output_folder_missing", ["nl", "nodir/out"], NL, NO_CREATE, 5),
    case("output_is_a_directory", ["nl", "d"], plus(NL, d=Dir()), NO_CREATE, 5),
    case("output_is_a_directory_overwrite", ["nl", "d", "/O"], plus(NL, d=Dir({"x": b"1"})), NO_CREATE, 5),
    case("readonly_output", ["nl", "out"], plus(NL, out=ReadOnly(OLD)),
         {"dosos2": EXISTS, "win": NO_CREATE}, {"dosos2": 4, "win": 5}),
    case("readonly_output_overwrite", ["nl", "out", "/O"], plus(NL, out=ReadOnly(OLD)), NO_CREATE, 5),
    case("readonly_nodelist", ["nl", "out"], {"nl": ReadOnly(SOME)},
         {"dosos2": b"", "win": NO_INPUT}, {"dosos2": 0, "win": 3},
         {"dosos2": {"nl": SOME, "out": SOME_ALL}, "win": None}),
    # the same file under both names
    case("same_name_overwrite", ["nl", "nl", "/O"], NL, NO_CREATE, 5),
    case("same_file_dot_slash", ["nl", "./nl", "/O"], NL, NO_CREATE, 5),
    case("same_file_hard_link", ["nl", "hl", "/O"], plus(NL, hl=HardLink("nl")), NO_CREATE, 5),
    case("same_file_symlink", ["nl", "sl", "/O"], plus(NL, sl=Symlink("nl")), NO_CREATE, 5),
    case("same_file_symlink_as_input", ["sl", "nl", "/O", "/Z"], plus(NL, sl=Symlink("nl")),
         NO_CREATE, 5),
    case("same_name_no_overwrite", ["nl", "nl"], NL, EXISTS, 4),
    case("same_file_hard_link_no_overwrite", ["nl", "hl"], plus(NL, hl=HardLink("nl")), EXISTS, 4),
]

POINT = crlf("Zone,2,Some_Zone,Some_Place,x", "Region,24,R,T,x", "Host,102,N,C,x",
             "Zone,3,Next_Zone,Place,x", "Boss,3:102/1", ",1,Point_One,Here,x",
             "Zone,4,Never,Seen,x") + EOF_MARK
POINT_LOWER = crlf("Zone,2,Some_Zone,Some_Place,x", "boss,2:1/1", "Zone,3,Z,P,x")

EXTRACT_CASES = [
    case("default_mode", ["nl", "out"], NL, b"", 0, plus(NL, out=SOME_ALL)),
    case("regions_mode", ["nl", "out", "/R"], NL, b"", 0, plus(NL, out=SOME_R)),
    case("zones_mode_echo", ["nl", "out", "/Z"], NL, SOME_ECHO, 0, plus(NL, out=SOME_Z)),
    case("field_rules", ["nl", "out"], {"nl": FIELD_NODELIST}, b"", 0,
         {"nl": FIELD_NODELIST, "out": FIELD_INFO}),
    case("zone_echo_rules", ["nl", "out", "/Z"],
         {"nl": crlf("Zone,3_1,A_B,Not_Echoed,", "Zone,4", "Zone,,___,x,", "Host,9,N,C,")},
         crlf("3_1:? - A B", "4:? - n/a", ":? -    "), 0,
         {"nl": crlf("Zone,3_1,A_B,Not_Echoed,", "Zone,4", "Zone,,___,x,", "Host,9,N,C,"),
          "out": crlf("Zone     3_1 - A B [Not Echoed]", "Zone     4 - n/a [n/a]",
                      "Zone      -     [x]")}),
    # The targets' console is raw text: what a list holds is echoed as it is.
    case("zone_echo_raw", ["nl", "out", "/Z"], {"nl": crlf("Zone,2,A\x1b]0;t\x07_\x9b2J\xc2\x85,x,")},
         crlf("2:? - A\x1b]0;t\x07 \x9b2J\xc2\x85"), 0,
         {"nl": crlf("Zone,2,A\x1b]0;t\x07_\x9b2J\xc2\x85,x,"),
          "out": crlf("Zone     2 - A\x1b]0;t\x07 \x9b2J\xc2\x85 [x]")}),
    case("empty_nodelist", ["nl", "out"], {"nl": b""}, b"", 0, {"nl": b"", "out": b""}),
    case("nothing_to_list", ["nl", "out", "/Z"], {"nl": crlf(";A x", "Host,1,N,C,", "Region,2,R,T,")},
         b"", 0, {"nl": crlf(";A x", "Host,1,N,C,", "Region,2,R,T,"), "out": b""}),
    case("point_list_default", ["nl", "out"], {"nl": POINT}, POINT_LIST, 6),
    case("point_list_zones_echo_stays", ["nl", "out", "/Z"], {"nl": POINT},
         crlf("2:? - Some Zone", "3:? - Next Zone") + POINT_LIST, 6),
    case("point_list_regions", ["nl", "out", "/R"], {"nl": POINT}, POINT_LIST, 6),
    # Overwriting is refused with the list: the old information file stays.
    case("point_list_keeps_old_output", ["nl", "out", "/O"], {"nl": POINT, "out": OLD},
         POINT_LIST, 6, {"nl": POINT, "out": OLD}),
    case("point_list_lowercase", ["nl", "out", "/Z"], {"nl": POINT_LOWER},
         crlf("2:? - Some Zone") + POINT_LIST, 6),
]


def text_case(name, data, out, stdout=b"", words=("nl", "out")):
    """A nodelist's bytes and its information file per target."""
    after = {k: {"nl": data, "out": v} for k, v in out.items()} if isinstance(out, dict) \
        else {"nl": data, "out": out}
    return case(name, list(words), {"nl": data}, stdout, 0, after)


Z1 = "Zone     1 - A [B]"
H2 = "    Host 1:2 - C [D]"
H3 = "    Host 1:3 - E [F]"
LONG_CUT = "Zone,1,A,B," + "x" * 244       # exactly 255 characters
LF_LONG = b"Zone,1,A,B,x\n" + b"".join(b"Host,%d,N,C,\n" % i for i in range(1, 31))

TEXT_CASES = [
    text_case("crlf_and_end_mark", b"Zone,1,A,B,\r\nHost,2,C,D,\r\n\x1a", crlf(Z1, H2)),
    text_case("no_final_line_end", b"Zone,1,A,B,\r\nHost,2,C,D,", crlf(Z1, H2)),
    text_case("crlf_no_end_mark", b"Zone,1,A,B,\r\nHost,2,C,D,\r\n", crlf(Z1, H2)),
    text_case("lf_only_short", b"Zone,1,North\nZone,Far\nAway,\nHost,2,C,D,\n",
              {"dosos2": b"Zone     1 - North\nZone [Far\nAway]\r\n",
               "win": crlf("Zone     1 - n/a [n/a]", "Zone     Far - n/a [n/a]",
                           "    Host Far:2 - C [D]")}),
    text_case("lf_only_long", LF_LONG,
              {"dosos2": crlf(Z1),
               "win": crlf(Z1) + b"".join(b"    Host 1:%d - N [C]\r\n" % i for i in range(1, 31))}),
    text_case("two_line_feeds", b"Zone,1,A\n\nB,C,D,\r\nHost,2,C,D,\r\n",
              {"dosos2": b"Zone     1 - A\n\nB [C]\r\n" + crlf(H2),
               "win": crlf("Zone     1 - n/a [n/a]", H2)}),
    text_case("end_mark_after_line_end", b"Zone,1,A,B,\r\nHost,2,C,D,\r\n\x1aHost,3,E,F,\r\n",
              crlf(Z1, H2)),
    text_case("end_mark_inside_line", b"Zone,1,A,B,\r\nHost,2,C\x1a,D,\r\nHost,3,E,F,\r\n",
              {"dosos2": crlf(Z1, "    Host 1:2 - n/a [n/a]"),
               "win": crlf(Z1, "    Host 1:2 - n/a [n/a]", H3)}),
    text_case("second_end_mark_in_skipped_rest",
              b"Zone,1,A,B,\r\nHost,2,C,D\x1a,E\x1a,F,\r\nHost,3,E,F,\r\n",
              crlf(Z1, "    Host 1:2 - C [n/a]")),
    text_case("end_mark_in_rest_of_long_line",
              b"Zone,1,A,B," + b"x" * 250 + b"\x1a\r\nHost,2,C,D,\r\n", crlf(Z1)),
    text_case("end_mark_first_byte", b"\x1aZone,1,A,B,\r\nHost,2,C,D,\r\n",
              {"dosos2": b"", "win": crlf("    Host :2 - C [D]")}),
    text_case("only_end_mark", b"\x1a", b""),
    text_case("line_of_300_cut", b"Zone,1,A,B,\r\nHost,2," + b"N" * 250 + b",Loc," + b"y" * 38
              + b"\r\nHost,3,E,F,\r\n", crlf(Z1, "    Host 1:2 - n/a [n/a]", H3)),
    text_case("rest_of_cut_line_skipped", (LONG_CUT + "Host,9,X,Y,\r\nHost,2,C,D,\r\n").encode(),
              crlf(Z1, H2)),
    text_case("line_of_255_whole", ("Host,2,C," + "z" * 245 + ",\r\nZone,1,A,B,\r\n").encode(),
              crlf("    Host :2 - C [" + "z" * 245 + "]", Z1)),
    text_case("lone_cr", b"Zone,1,A,B,\rHost,2,C,D,\r\n", crlf(Z1, H2)),
    text_case("cr_cr_lf", b"Zone,1,A,B,\r\r\nHost,2,C,D,\r\n", crlf(Z1, H2)),
    text_case("lf_cr", b"Zone,1,A,B,\n\rHost,2,C,D,\r\n", crlf(Z1, H2)),
    text_case("lf_ends_field_on_windows", b"Zone,1,A,B\nC,\r\nHost,2,C,D,\r\n",
              {"dosos2": crlf("Zone     1 - A [B\nC]", H2), "win": crlf("Zone     1 - A [n/a]", H2)}),
]


def edge_case(name, capacity, total):
    data = boundary_nodelist(capacity, total)
    return lambda: text_case(name, data, {f: model_run(data, f, "all")[0]
                                          for f in ("dos", "os2", "win")})


def mark_at_boundary(capacity):
    """The end mark is the first byte of the second buffer."""
    first = "Zone,8,Edge_Zone,Edge_Place,"
    data = (first + "p" * (capacity - 2 - len(first))).encode() + CRLF + EOF_MARK \
        + crlf("Host,99,Never,Read,")
    return text_case("end_mark_at_buffer_start_%d" % capacity, data,
                     crlf("Zone     8 - Edge Zone [Edge Place]"))


BOUNDARY_CASES = [
    edge_case("buffer_edges_128", 128, 1024),
    edge_case("buffer_edges_32760", 32760, 32760 * 2),
    mark_at_boundary(128),
    mark_at_boundary(32760),
]


def m1_case(name, data, limit):
    return case(name, ["nl", "out"], {"nl": data}, NO_WRITE, 5, None, fsize=limit)


FULL_DISK_CASES = [
    m1_case("full_disk_small_output", hosts_nodelist(120), 300),
    m1_case("full_disk_at_128", hosts_nodelist(120), 256),
    m1_case("full_disk_large_output", hosts_nodelist(1500, pad=10), 40000),
]


MANY = crlf(*("Zone,%d,Zone_Number_%d,Place_%d,x" % (i, i, i) for i in range(1, 301)))
MANY_ECHO = crlf(*("%d:? - Zone Number %d" % (i, i) for i in range(1, 301)))
MANY_Z = crlf(*("Zone     %d - Zone Number %d [Place %d]" % (i, i, i) for i in range(1, 301)))

# Standard output that is not a pipe: a disk file, a terminal, a full device.
CONSOLE_CASES = []
for where in ("file", "tty"):
    CONSOLE_CASES += [
        case("usage_to_" + where, ["/?"], {}, USAGE, 0, stdout_to=where),
        case("zone_echo_to_" + where, ["nl", "out", "/Z"], {"nl": MANY}, MANY_ECHO, 0,
             {"nl": MANY, "out": MANY_Z}, stdout_to=where),
        case("message_to_" + where, ["nl", "out"], plus(NL, out=OLD), EXISTS, 4, stdout_to=where),
        case("point_list_to_" + where, ["nl", "out", "/Z"], {"nl": POINT},
             crlf("2:? - Some Zone", "3:? - Next Zone") + POINT_LIST, 6, stdout_to=where),
    ]
CONSOLE_CASES += [
    case("full_stdout_default_mode", ["nl", "out"], {"nl": MANY}, b"", 0,
         {"nl": MANY, "out": MANY_Z}, stdout_to="/dev/full"),
    # A device that takes nothing refuses the zone echo: on DOS and OS/2 a
    # failed write of the run's output, so no information file is put in place;
    # the Windows console writer never reports a failure.
    case("full_device_zone_echo", ["nl", "out", "/Z"], {"nl": MANY}, b"", {"dosos2": 5, "win": 0},
         {"dosos2": {"nl": MANY}, "win": {"nl": MANY, "out": MANY_Z}}, stdout_to="/dev/full"),
    # A zone echo that fills the disk is a failed write of the run's output:
    # the information file goes and the run ends with status 5; its message
    # finds no room either.  The Windows console writer never reports a
    # failure, so that target is left out.
    case("full_disk_zone_echo", ["nl", "out", "/Z"], {"nl": MANY}, MANY_ECHO[:ROOM], 5,
         fsize=100000, stdout_to="nearly_full_file", targets=("dos", "os2")),
]


def wine_can_run(c):
    """Under Wine the Windows command line is made by Wine from the arguments
    (quoting words with blanks, tabs or quotes, and empty ones; names pass
    through its code page), standard output is never this system's terminal, the
    file-size limit of this system is not a full disk, and a full path is at most 260
    characters."""
    words = [fsname(w) for w in c["words"]]
    plain_words = all(re.fullmatch(rb"[\x21-\x7e]+", w) and b'"' not in w for w in words)
    names = [fsname(n) for n in plain(c["before"])]
    return (plain_words and all(len(n) < 200 and re.fullmatch(rb"[\x21-\x7e]+", n) for n in names)
            and c["stdout_to"] != "tty" and c["fsize"] is None)


# Rows where Wine itself differs from the Windows behaviour that the table
# holds, with the reason; the stand-in is right in each.
def wine_exclusion(c):
    if os.geteuid() == 0 and any(isinstance(v, fixtures.ReadOnly) for v in c["before"].values()):
        return "Wine run by root opens a file without write permission for writing (no read-only refusal)"
    return None


# ---------------------------------------------------------------------------
# Test classes

class RunCase(unittest.TestCase):
    maxDiff = 4000

    def check(self, c):
        if FAMILY not in c["targets"]:
            self.skipTest("not this target's behaviour")
        if RUNNER and not wine_can_run(c):
            self.skipTest("Wine makes this run's command line, console or limits its own way")
        if RUNNER and wine_exclusion(c):
            self.skipTest(wine_exclusion(c))
        stdout, stderr, status, after = run_exe(c["words"], c["before"], c["fsize"], c["stdout_to"])
        want_status = pick(c["status"])
        want_stdout = pick(c["stdout"])
        want_after = pick(c["after"])
        want_after = plain(c["before"]) if want_after is None else plain(want_after)
        if isinstance(want_stdout, re.Pattern):
            self.assertEqual(status, want_status, "exit status")
            self.assertTrue(want_stdout.fullmatch(stdout),
                            "stdout does not match the expected screen:\n%r" % stdout)
        else:
            self.assertEqual((status, stdout), (want_status, expected_stdout(want_stdout, want_status)),
                             "(exit status, stdout)")
        self.assertEqual(stderr, b"", "stderr")
        self.assertEqual(after, want_after, "files afterwards")


def add_cases(cls, cases):
    for c in cases:
        c = c() if callable(c) else c
        name = "test_" + c["name"]
        assert not hasattr(cls, name), name
        setattr(cls, name, lambda self, c=c: self.check(c))
    return cls


class DriverRuns(RunCase):
    """Argument words, switches, the usage screen and statuses 1 and 2."""


class WordRuns(RunCase):
    """How each target forms its argument words."""


class OpeningRuns(RunCase):
    """The opening policy: statuses 3 to 5, read-only files, one file twice."""


class ExtractRuns(RunCase):
    """Record lines, the three modes, the zone echo and the point-list abort."""


class TextRuns(RunCase):
    """Each target's line ends, end mark and line cut on input."""


class FullDiskRuns(RunCase):
    """A failed write of the information file is not reported as success."""


class ConsoleRuns(RunCase):
    """Standard output redirected to a disk file, a terminal or a full device."""


add_cases(DriverRuns, DRIVER_CASES)
add_cases(WordRuns, WORD_CASES)
add_cases(OpeningRuns, OPENING_CASES)
add_cases(ExtractRuns, EXTRACT_CASES)
add_cases(TextRuns, TEXT_CASES + BOUNDARY_CASES)
add_cases(FullDiskRuns, FULL_DISK_CASES)
add_cases(ConsoleRuns, CONSOLE_CASES)


class ModelAgreement(unittest.TestCase):
    """The model used for the real nodelists gives the hand-written results."""

    def test_model_matches_table(self):
        for c in EXTRACT_CASES + TEXT_CASES:
            for family in ("dos", "os2", "win"):
                with self.subTest(case=c["name"], family=family):
                    global FAMILY
                    saved, FAMILY = FAMILY, family
                    try:
                        words = c["words"]
                        mode = "Z" if "/Z" in words else "R" if "/R" in words else "all"
                        info, stdout, status = model_run(plain(c["before"])[b"nl"], family, mode)
                        if info is None:  # no new file: whatever bore the name stays
                            info = plain(c["before"]).get(b"out")
                        after = pick(c["after"])
                        want = None if after is None else plain(after).get(b"out")
                        self.assertEqual(info, want)
                        self.assertEqual(stdout, pick(c["stdout"]))
                        self.assertEqual(status, pick(c["status"]))
                    finally:
                        FAMILY = saved


class NodelistRuns(unittest.TestCase):
    """Real nodelists and the repo's sample, in all three modes."""
    maxDiff = 4000

    def nodelists(self):
        found = []
        if os.path.isfile(SAMPLE):
            found.append(SAMPLE)
        if DATA_DIR and os.path.isdir(DATA_DIR):
            found += [os.path.join(DATA_DIR, n) for n in sorted(os.listdir(DATA_DIR))
                      if n != "README.md" and os.path.isfile(os.path.join(DATA_DIR, n))]
        return found

    def run_modes(self, path):
        with open(path, "rb") as f:
            data = f.read()
        lines = read_lines(data, FAMILY)
        for mode, words in (("all", []), ("R", ["/R"]), ("Z", ["/Z"])):
            with self.subTest(nodelist=os.path.basename(path), mode=mode):
                info, echo, status = model_run(data, FAMILY, mode)
                self.assertEqual(status, 0, "the model found a point list")
                kinds = ("ZONE", "REGION", "HOST")[: {"all": 3, "R": 2, "Z": 1}[mode]]
                count = sum(1 for l in lines if any(l.upper().startswith(k.encode()) for k in kinds))
                stdout, stderr, got, after = run_exe(["nl", "out"] + words, {"nl": data})
                self.assertEqual(got, 0, "exit status (stdout %r)" % stdout[:300])
                self.assertEqual(stderr, b"")
                self.assertEqual(stdout, echo)
                self.assertEqual(sorted(after), [b"nl", b"out"])
                self.assertEqual(after[b"nl"], data)
                out = after[b"out"]
                self.assertEqual(out.count(CRLF), count, "one line per listed record")
                self.assertTrue(out == b"" or out.endswith(CRLF))
                self.assertEqual(out, info)

    def test_real_nodelists(self):
        if not DATA_DIR or not os.path.isdir(DATA_DIR):
            self.skipTest("no data directory %s" % DATA_DIR)
        paths = [p for p in self.nodelists() if p != SAMPLE]
        if not paths:
            self.skipTest("no nodelists in %s" % DATA_DIR)
        for p in paths:
            self.run_modes(p)

    def test_sample_nodelist(self):
        if not os.path.isfile(SAMPLE):
            self.skipTest("no sample nodelist")
        self.run_modes(SAMPLE)
        with open(SAMPLE, "rb") as f:
            data = f.read()
        stdout, _, status, after = run_exe(["nl", "out", "/Z"], {"nl": data})
        self.assertEqual(stdout, crlf("41:? - Quillnet North", "42:? - Quillnet South"))
        self.assertEqual(after[b"out"], crlf(
            "Zone     41 - Quillnet North [Elmsford NV]",
            "Zone     42 - Quillnet South [Port Amber SV]"))


# ---------------------------------------------------------------------------

def main():
    global EXE, FAMILY, DATA_DIR, RUNNER
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", required=True)
    parser.add_argument("--target", required=True, choices=["dos", "os2", "win32"])
    parser.add_argument("--data-dir", default=os.path.join(REPO, "..", "shared", "data"))
    parser.add_argument("--runner", choices=["wine", "wine64"], default=None,
                        help="start the executable through Wine (the real Windows build); wine64: "
                             "64-bit Wine, its loader named by $GRENLIX_WINE64 (default wine64)")
    args, rest = parser.parse_known_args()
    EXE = os.path.abspath(args.exe)
    FAMILY = fixtures.FAMILIES[args.target]
    DATA_DIR = args.data_dir
    RUNNER = {None: [], "wine": ["wine"], "wine64": [os.environ.get("GRENLIX_WINE64", "wine64")]}[args.runner]
    return fixtures.run_tests("whole_runs", EXE, rest)


if __name__ == "__main__":
    sys.exit(main())
