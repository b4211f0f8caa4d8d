#!/usr/bin/env python3
"""What sysops receive (make dist): each archive unpacked and looked at as a
BBS file area would look at it, and the unpacked DOS program run in DOSBox on
a real nodelist beside grenlix-dos on this system.

    python3 tests/package/dist_test.py --dist build/dist --linux-build build/grenlix-dos \
        [--data-dir ../shared/data]
"""

import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "tests", "runs"))
import dosbox  # noqa: E402
import exception_runs  # noqa: E402
import fixtures  # noqa: E402
import whole_runs  # noqa: E402
import wine32  # noqa: E402

DIST = LINUX_BUILD = LINUX_BUILD_WIN32 = FIND = PROBE = WINE_PREFIX = DATA_DIR = None
MEMBERS = ["FILE_ID.DIZ", "GRENLIX.EXE", "GRENLIX.TXT"]
TIMEOUT = 300
# Where 32-bit code is emulated every start of a Windows program takes a
# minute or so: the prefix and the runs took 9 minutes together here; the
# limit leaves room for load and for attempts after a crash of the emulator.
WINE_TIMEOUT = 3000


def version():
    with open(os.path.join(REPO, "cmake", "packaging.cmake")) as f:
        return re.search(r"^set\(GRENLIX_VERSION (.*)\)$", f.read(), re.M).group(1)


def archive(edition):
    """The archive's DOS name: GRLX, D or W, the version without its dot."""
    return "GRLX%s%s.ZIP" % ({"dos": "D", "win32": "W"}[edition], version().replace(".", ""))


def member(edition, name):
    with zipfile.ZipFile(os.path.join(DIST, archive(edition))) as zipped:
        return zipped.read(name)


def dos_lines(data):
    """The lines of a DOS text: every line ends with CR LF, and nothing else
    holds a CR or LF."""
    assert data.endswith(b"\r\n"), "does not end with CR LF"
    lines = data[:-2].split(b"\r\n")
    assert not any(b"\r" in l or b"\n" in l for l in lines), "a line end other than CR LF"
    return lines


class Archives(unittest.TestCase):
    maxDiff = None

    def member(self, edition, name):
        with zipfile.ZipFile(os.path.join(DIST, archive(edition))) as zipped:
            self.assertEqual(sorted(zipped.namelist()), MEMBERS)
        return member(edition, name)

    def test_every_deliverable_is_there(self):
        v = version()
        self.assertEqual(sorted(os.listdir(DIST)), sorted([archive("dos"), archive("win32"),
                                                           "grenlix_%s_amd64.deb" % v, "grenlix-%s.tar.gz" % v]))
        for edition in ("dos", "win32"):
            self.assertTrue(dosbox.is_83(archive(edition)), archive(edition))

    def test_texts_name_the_archives_as_they_are(self):
        """The manual, the README and each FILE_ID.DIZ give the archives the
        names they have, and the manual's unpacking example names the real
        one."""
        names = [archive("dos").encode(), archive("win32").encode()]
        manual = self.member("dos", "GRENLIX.TXT")
        for name in names:
            self.assertIn(name, manual)
        self.assertIn(b"PKUNZIP A:\\" + names[0] + b"\r\n", manual)
        with open(os.path.join(REPO, "README.md"), "rb") as f:
            readme = f.read()
        for name in names:
            self.assertIn(name, readme)
        self.assertIn(names[1], self.member("dos", "FILE_ID.DIZ"))
        self.assertIn(names[0], self.member("win32", "FILE_ID.DIZ"))
        for text in (manual, readme):
            self.assertNotRegex(text, rb"(?i)grenlix-[0-9.]+-(dos|win32)\.zip", "an old long archive name")

    def test_texts_are_dos_text(self):
        for edition in ("dos", "win32"):
            with self.subTest(edition=edition):
                diz = dos_lines(self.member(edition, "FILE_ID.DIZ"))
                self.assertLessEqual(len(diz), 10, "FILE_ID.DIZ lines")
                self.assertLessEqual(max(map(len, diz)), 45, "FILE_ID.DIZ columns")
                self.assertIn(version().encode(), diz[0])
                manual = dos_lines(self.member(edition, "GRENLIX.TXT"))
                self.assertLessEqual(max(map(len, manual)), 79, "GRENLIX.TXT columns")
                self.assertTrue(all(re.fullmatch(rb"[ -~]*", l) for l in manual), "GRENLIX.TXT is ASCII")
                self.assertTrue(any(l.lstrip().startswith(b"IF ERRORLEVEL") for l in manual))

    def test_readme_gives_the_manuals_batch(self):
        with open(os.path.join(REPO, "README.md"), "rb") as f:
            readme = f.read().splitlines()
        batch = manual_batch()
        start = readme.index(batch[0])
        self.assertEqual(readme[start:start + len(batch)], batch)

    def test_dos_program_is_an_mz_image_of_at_most_64_kb(self):
        exe = self.member("dos", "GRENLIX.EXE")
        self.assertEqual(exe[:2], b"MZ")
        self.assertLessEqual(len(exe), 65536)
        last_page, pages = struct.unpack_from("<HH", exe, 2)
        self.assertEqual((pages - 1) * 512 + (last_page or 512), len(exe), "the header's size")

    def test_windows_program_is_a_32_bit_console_program(self):
        exe = self.member("win32", "GRENLIX.EXE")
        self.assertEqual(exe[:2], b"MZ")
        pe = struct.unpack_from("<L", exe, 0x3C)[0]
        self.assertEqual(exe[pe:pe + 4], b"PE\0\0")
        machine = struct.unpack_from("<H", exe, pe + 4)[0]
        magic, = struct.unpack_from("<H", exe, pe + 24)
        subsystem, = struct.unpack_from("<H", exe, pe + 24 + 68)
        self.assertEqual((machine, magic, subsystem), (0x14C, 0x10B, 3), "i386, PE32, console")

    def test_windows_program_is_stripped(self):
        """Shipped without symbols and debug sections (whose names, longer
        than 8 characters, stand in the string table after the symbols, named
        "/offset" in the section table); the build keeps them."""
        exe = self.member("win32", "GRENLIX.EXE")
        pe = struct.unpack_from("<L", exe, 0x3C)[0]
        sections, = struct.unpack_from("<H", exe, pe + 6)
        symbols_at, symbols = struct.unpack_from("<LL", exe, pe + 12)
        optional_size, = struct.unpack_from("<H", exe, pe + 20)
        strings = symbols_at + 18 * symbols
        table = pe + 24 + optional_size
        names = []
        for i in range(sections):
            name = exe[table + 40 * i:table + 40 * i + 8].rstrip(b"\0")
            if name.startswith(b"/"):
                at = strings + int(name[1:])
                name = exe[at:exe.index(b"\0", at)]
            names.append(name)
        self.assertEqual(symbols, 0, "symbols")
        self.assertEqual([n for n in names if n.startswith(b".debug")], [], "debug sections")
        self.assertIn(b".text", names)
        self.assertLess(len(exe), 400 * 1024, "the size of a stripped GRENLIX.EXE")

    def test_source_tarball_builds_what_the_archives_hold(self):
        prefix = "grenlix-%s/" % version()
        with tarfile.open(os.path.join(DIST, "grenlix-%s.tar.gz" % version())) as tar:
            names = set(tar.getnames())
        needed = {prefix + n for n in ("CMakeLists.txt", "Makefile", "README.md", "cmake/dos-i386.cmake",
                                       "runtime/dos/int21_dos.cc", "packaging/dist/GRENLIX.TXT")}
        self.assertEqual(needed - names, set(), "missing from the tarball")
        self.assertFalse([n for n in names if not n.startswith(prefix.rstrip("/"))], "one top folder")
        self.assertFalse([n for n in names if "/build" in n], "no build output")


class UnpackedDosProgram(unittest.TestCase):
    """The DOS program as a sysop unpacks it, on a real list, in DOSBox."""

    def test_runs_on_a_real_nodelist(self):
        if dosbox.DOSBOX is None:
            self.skipTest("dosbox is not installed")
        name = "tqwnet.233"
        path = os.path.join(DATA_DIR or "", name)
        if not os.path.isfile(path):
            self.skipTest("no %s in %s" % (name, DATA_DIR))
        with open(path, "rb") as f:
            data = f.read()
        with tempfile.TemporaryDirectory(prefix="grenlix-unpacked-") as unpacked:
            with zipfile.ZipFile(os.path.join(DIST, archive("dos"))) as zipped:
                zipped.extractall(unpacked)
            session = dosbox.Session({"GRENLIX.EXE": os.path.join(unpacked, "GRENLIX.EXE")})
            try:
                n = session.folder({name.upper(): data})
                session.command(n, "C:\\GRENLIX.EXE %s NODELIST.INF /R" % name.upper())
                session.run(TIMEOUT)
                whole_runs.EXE, whole_runs.FAMILY, whole_runs.RUNNER = LINUX_BUILD, "dos", []
                stdout, _, status, after = whole_runs.run_exe(["nl", "nodelist.inf", "/R"], {"nl": data})
                self.assertEqual((session.stdout(n), session.status(n)), (stdout, status))
                self.assertEqual(status, 0)
                files = session.files(n)
                self.assertEqual(files[b"NODELIST.INF"], after[b"nodelist.inf"])
                self.assertTrue(files[b"NODELIST.INF"].startswith(b"Zone     "))
            finally:
                session.close()


def manual_batch():
    """NODEINFO.BAT as the shipped manual gives it: its indented lines from
    @ECHO OFF to :END."""
    lines = dos_lines(member("dos", "GRENLIX.TXT"))
    start = lines.index(b"    @ECHO OFF")
    end = lines.index(b"    :END", start)
    return [line[4:] for line in lines[start:end + 1]]


def echoes(batch, label, argument):
    """What the batch's ECHO lines show on its way from `label` to its end;
    from the line after the status tests when `label` is None."""
    if label is None:
        at = max(i for i, line in enumerate(batch) if line.startswith(b"IF ERRORLEVEL")) + 1
    else:
        at = batch.index(b":" + label.encode()) + 1
    shown = []
    for line in batch[at:]:
        if line.startswith((b"GOTO", b":")):
            break
        if line.startswith(b"ECHO "):
            shown.append(line[5:].replace(b"%1", argument.encode()))
    return shown


# The week's cases of the manual's batch: the day number it is given, what
# C:\FIDO holds, whether the batch keeps its /O, and the branch it must take
# (None: "written"). Last week's NODELIST.INF is there in each, and only the
# good list may replace it.
WEEKLY_LIST = "z2daily.067"
WEEKLY_DIFF = "nodediff.003"


def weekly_cases(good, diff):
    lf_only = good.replace(b"\r\n", b"\n")
    return [
        ("NODEDIFF under the list's name", "067", {"NODELIST.067": diff}, True, "NOZONES"),
        ("good list", "067", {"NODELIST.067": good}, True, None),
        ("list with LF line ends", "067", {"NODELIST.067": lf_only}, True, "NOZONES"),
        ("empty file", "067", {"NODELIST.067": b""}, True, "NOZONES"),
        ("no argument", "", {"NODELIST.067": good}, True, "USAGE"),
        ("no such list", "068", {"NODELIST.067": good}, True, "NOLIST"),
        ("point list", "067", {"NODELIST.067": whole_runs.POINT}, True, "POINTS"),
        ("without /O", "067", {"NODELIST.067": good}, False, "EXISTS"),
    ]


LAST_WEEK = b"Zone     2 - Last Week [Kept]\r\n"


class WeeklyBatchInDosbox(unittest.TestCase):
    """The manual's NODEINFO.BAT, taken from the shipped GRENLIX.TXT, run in
    DOSBox with the shipped DOS program, one folder mounted as C: for each
    week, all in one start. DOSBox's shell has no FIND: build-dos/FIND.EXE
    stands in for it, with the exit statuses the batch relies on."""

    def test_batch_keeps_a_good_file_from_every_wrong_input(self):
        if dosbox.DOSBOX is None:
            self.skipTest("dosbox is not installed")
        path = os.path.join(DATA_DIR or "", WEEKLY_LIST)
        for name in (WEEKLY_LIST, WEEKLY_DIFF):
            if not os.path.isfile(os.path.join(DATA_DIR or "", name)):
                self.skipTest("no %s in %s" % (name, DATA_DIR))
        with open(path, "rb") as f:
            good = f.read()
        with open(os.path.join(DATA_DIR, WEEKLY_DIFF), "rb") as f:
            diff = f.read()
        batch = manual_batch()
        run_line = next(i for i, line in enumerate(batch) if line.endswith(b"\\NODELIST.INF /O"))
        exe = member("dos", "GRENLIX.EXE")
        cases = weekly_cases(good, diff)
        with tempfile.TemporaryDirectory(prefix="grenlix-weekly-") as root:
            control = os.path.join(root, "D")
            os.makedirs(os.path.join(control, "OUT"))
            shutil.copyfile(FIND, os.path.join(control, "FIND.EXE"))
            lines = [b"@ECHO OFF", b"SET PATH=Z:\\;D:\\"]
            for n, (_, argument, fido, replace, _) in enumerate(cases, 1):
                week = os.path.join(root, "W%d" % n)
                # DOSBox's shell sends nothing that a called batch shows to
                # the CALL's redirection, so each ECHO line appends to a file.
                out = b"D:\\OUT\\O%d.TXT" % n
                text = [line + b">>" + out if line.startswith(b"ECHO ") else line for line in batch]
                if not replace:
                    text[run_line] = text[run_line][:-len(b" /O")]
                os.mkdir(week)
                fixtures.populate(os.fsencode(week), {
                    "NODEINFO.BAT": b"\r\n".join(text) + b"\r\n",
                    "GRENLIX": fixtures.Dir({"GRENLIX.EXE": exe}),
                    "FIDO": fixtures.Dir(fido),
                    "BBS": fixtures.Dir({"FILES": fixtures.Dir({"NODELIST.INF": LAST_WEEK})})})
                lines += [b"MOUNT -U C > NUL", b"MOUNT C " + os.fsencode(week) + b" > NUL",
                          b"CALL C:\\NODEINFO.BAT " + argument.encode()]
            with open(os.path.join(control, "RUN.BAT"), "wb") as f:
                f.write(b"\r\n".join(lines + [b"EXIT"]) + b"\r\n")
            dosbox.start(root, ["mount d %s" % control], ["D:", "CALL RUN.BAT", "EXIT"], TIMEOUT)
            whole_runs.EXE, whole_runs.FAMILY, whole_runs.RUNNER = LINUX_BUILD, "dos", []
            _, _, _, after = whole_runs.run_exe(["nl", "nodelist.inf"], {"nl": good})
            labels = [None] + [line[1:].decode() for line in batch if line.startswith(b":")]
            for n, (name, argument, _, _, branch) in enumerate(cases, 1):
                with self.subTest(week=name):
                    try:
                        with open(os.path.join(control, "OUT", "O%d.TXT" % n), "rb") as f:
                            said = [line.rstrip() for line in f.read().splitlines()]
                    except FileNotFoundError:
                        said = []
                    every_echo = {e for label in labels for e in echoes(batch, label, argument)}
                    shown = [line for line in said if line in every_echo]
                    self.assertEqual(shown, echoes(batch, branch, argument))
                    files = upper_tree(os.path.join(root, "W%d" % n, "BBS", "FILES"))
                    kept = after[b"nodelist.inf"] if branch is None else LAST_WEEK
                    self.assertEqual(files, {b"NODELIST.INF": kept})
                    if branch is None:
                        self.assertTrue(kept.startswith(b"Zone     "))


# The shipped Windows program's runs under Wine's WoW64, each held to what
# grenlix-win32 on this system does with the same folder: a real list in each
# mode, and a point list given with /O, refused with the termination line, the
# old file kept. Every start of a Windows program costs about a minute where Wine
# is emulated, so these are few.
REAL_LIST = "nodelist.362"


def windows_runs(data):
    name = REAL_LIST.upper()
    return [
        ("all", [name, "NODELIST.INF"], {name: data}),
        ("regions", [name, "NODELIST.INF", "/R"], {name: data}),
        ("zones", [name, "NODELIST.INF", "/Z"], {name: data}),
        ("point list over the old file", ["POINTS.LST", "NODELIST.INF", "/O"],
         {"POINTS.LST": whole_runs.POINT, "NODELIST.INF": LAST_WEEK}),
    ]


# The Windows runtime's exception reports, from the failure probe of the same
# 32-bit build, stripped as the shipped program is: not in the archive, it
# shows what a failure of the shipped program would show: the stack fault,
# which the 64-bit test build cannot show, and the commonest, the access
# violation.
PROBE_RUNS = ["stack", "access"]
# What Wine cannot show under qemu-i386, with the reason.
EMULATED_EXCLUDED = {
    "access": "qemu-i386 gives Wine's fault handler no trap number (Wine: \"Got unexpected trap -1\"), "
              "so Wine reports the access violation as an illegal instruction",
}


class ShippedWindowsProgram(unittest.TestCase):
    """GRENLIX.EXE from the Windows archive under Wine's WoW64, in one start
    of Wine (its 32-bit code emulated where the kernel has no 32-bit mode)."""

    def test_runs_under_wow64(self):
        why = wine32.why_not()
        if why is not None:
            self.skipTest(why)
        path = os.path.join(DATA_DIR or "", REAL_LIST)
        if not os.path.isfile(path):
            self.skipTest("no %s in %s" % (REAL_LIST, DATA_DIR))
        with open(path, "rb") as f:
            data = f.read()
        entry = wine32.emulated()
        print("\nShippedWindowsProgram: WoW64, 32-bit code %s" % ("emulated: " + entry if entry else "native"),
              file=sys.stderr)
        session = wine32.Session(WINE_PREFIX)
        try:
            exe = session.path("GRENLIX.EXE")
            with open(exe, "wb") as f:
                f.write(member("win32", "GRENLIX.EXE"))
            probe = session.path("PROBE.EXE")
            subprocess.run(["i686-w64-mingw32-strip", "--strip-all", "-o", probe, PROBE], check=True)
            runs = windows_runs(data)
            numbers = []
            for _, words, entries in runs:
                numbers.append(session.folder(entries))
                session.command(numbers[-1], exe, words)
            probe_runs = [w for w in PROBE_RUNS if not (entry and w in EMULATED_EXCLUDED)]
            probes = []
            for word in probe_runs:
                probes.append(session.folder({}))
                session.command(probes[-1], probe, [word])
            try:
                session.run(WINE_TIMEOUT)
            except wine32.EmulatorCrashed as e:
                if not entry:
                    raise
                self.skipTest("the emulator, not the program, failed: %s" % e)
            whole_runs.EXE, whole_runs.FAMILY, whole_runs.RUNNER = LINUX_BUILD_WIN32, "win", []
            for n, (name, words, entries) in zip(numbers, runs):
                with self.subTest(run=name):
                    stdout, _, status, after = whole_runs.run_exe(words, entries)
                    self.assertEqual((session.stdout(n), session.status(n)), (stdout, status),
                                     "Wine's log:\n%s" % session.log.decode("latin-1")[-2000:])
                    self.assertEqual(session.stderr(n), b"")
                    self.assertEqual(session.files(n), after)
            for word in PROBE_RUNS:
                if word not in probe_runs:
                    with self.subTest(probe=word):
                        self.skipTest(EMULATED_EXCLUDED[word])
            for n, word in zip(probes, probe_runs):
                with self.subTest(probe=word):
                    _, status, pattern = next(c for c in exception_runs.CASES if c[0] == word)
                    self.assertEqual(session.status(n), status, session.stdout(n))
                    self.assertRegex(session.stdout(n).decode("latin-1"), "^" + pattern + "$")
        finally:
            session.close()


def upper_tree(path):
    return dosbox.upper_snapshot(fixtures.snapshot(path))


def main():
    global DIST, LINUX_BUILD, LINUX_BUILD_WIN32, FIND, PROBE, WINE_PREFIX, DATA_DIR
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dist", required=True)
    parser.add_argument("--linux-build", required=True, help="grenlix-dos, the DOS target built for this system")
    parser.add_argument("--find", required=True, help="build-dos/FIND.EXE, FIND for DOSBox")
    parser.add_argument("--linux-build-win32", required=True,
                        help="grenlix-win32, the Windows target built for this system")
    parser.add_argument("--probe", required=True, help="the 32-bit build's win32_failure_probe.exe")
    parser.add_argument("--wine-prefix", required=True, help="the 64-bit Wine prefix that runs it, made when missing")
    parser.add_argument("--data-dir", default=os.path.join(REPO, "..", "shared", "data"))
    args, rest = parser.parse_known_args()
    DIST, LINUX_BUILD, DATA_DIR = os.path.abspath(args.dist), os.path.abspath(args.linux_build), args.data_dir
    FIND, PROBE = os.path.abspath(args.find), os.path.abspath(args.probe)
    LINUX_BUILD_WIN32, WINE_PREFIX = os.path.abspath(args.linux_build_win32), os.path.abspath(args.wine_prefix)
    return fixtures.run_tests("dist_test", LINUX_BUILD, rest)


if __name__ == "__main__":
    sys.exit(main())
