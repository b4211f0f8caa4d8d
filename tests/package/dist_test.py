#!/usr/bin/env python3
"""What sysops receive (make dist): each archive unpacked and looked at as a
BBS file area would look at it, and the unpacked DOS program run in DOSBox on
a real nodelist beside the host-side grenlix-dos.

    python3 tests/package/dist_test.py --dist build/dist --host build/grenlix-dos \
        [--data-dir ../shared/data]
"""

import argparse
import os
import re
import struct
import sys
import tarfile
import tempfile
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, "tests", "runs"))
import dosbox  # noqa: E402
import fixtures  # noqa: E402
import whole_runs  # noqa: E402

DIST = HOST = DATA_DIR = None
MEMBERS = ["FILE_ID.DIZ", "GRENLIX.EXE", "GRENLIX.TXT"]
TIMEOUT = 300


def version():
    with open(os.path.join(REPO, "cmake", "packaging.cmake")) as f:
        return re.search(r"^set\(GRENLIX_VERSION (.*)\)$", f.read(), re.M).group(1)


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
        with zipfile.ZipFile(os.path.join(DIST, "grenlix-%s-%s.zip" % (version(), edition))) as archive:
            self.assertEqual(sorted(archive.namelist()), MEMBERS)
            return archive.read(name)

    def test_every_deliverable_is_there(self):
        v = version()
        self.assertEqual(sorted(os.listdir(DIST)), sorted(["grenlix-%s-dos.zip" % v, "grenlix-%s-win32.zip" % v,
                                                           "grenlix_%s_amd64.deb" % v, "grenlix-%s.tar.gz" % v]))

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
            with zipfile.ZipFile(os.path.join(DIST, "grenlix-%s-dos.zip" % version())) as archive:
                archive.extractall(unpacked)
            session = dosbox.Session({"GRENLIX.EXE": os.path.join(unpacked, "GRENLIX.EXE")})
            try:
                n = session.folder({name.upper(): data})
                session.command(n, "C:\\GRENLIX.EXE %s NODELIST.INF /R" % name.upper())
                session.run(TIMEOUT)
                whole_runs.EXE, whole_runs.FAMILY, whole_runs.RUNNER = HOST, "dos", []
                stdout, _, status, after = whole_runs.run_exe(["nl", "nodelist.inf", "/R"], {"nl": data})
                self.assertEqual((session.stdout(n), session.status(n)), (stdout, status))
                self.assertEqual(status, 0)
                files = session.files(n)
                self.assertEqual(files[b"NODELIST.INF"], after[b"nodelist.inf"])
                self.assertTrue(files[b"NODELIST.INF"].startswith(b"Zone     "))
            finally:
                session.close()


def main():
    global DIST, HOST, DATA_DIR
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dist", required=True)
    parser.add_argument("--host", required=True, help="the host-side grenlix-dos")
    parser.add_argument("--data-dir", default=os.path.join(REPO, "..", "shared", "data"))
    args, rest = parser.parse_known_args()
    DIST, HOST, DATA_DIR = os.path.abspath(args.dist), os.path.abspath(args.host), args.data_dir
    return fixtures.run_tests("dist_test", HOST, rest)


if __name__ == "__main__":
    sys.exit(main())
