#!/usr/bin/env python3
"""The map's check (tools/check-map) on a small tree of its own: a map that
names only what is there passes; one that names a file, a folder or a code
name that went away fails on each of them and on nothing else."""
import importlib.machinery
import importlib.util
import os
import sys
import tempfile
import unittest

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "check-map")
loader = importlib.machinery.SourceFileLoader("check_map", TOOL)
module_spec = importlib.util.spec_from_loader("check_map", loader)
check_map = importlib.util.module_from_spec(module_spec)
loader.exec_module(check_map)

SOURCE = """// The reader.
class LineReader {
 public:
  int ReadLine();
};
constexpr int kLineLimit = 255;
"""

TRUE_MAP = """# Map
The reader is `src/line_reader.h` (`line_reader.h`, in `src/`), its class
`LineReader`, its call `LineReader::ReadLine()` and its limit `kLineLimit`;
`src/*_reader.h` and `src/<t>_reader.h` match it. Words in backticks are
text: `host`, `ENOSPC`, `make test`, `Call(1, 2)`; so are paths outside the
tree (`/tmp`, `../shared/data`) and the build's (`build/grenlix`).

```
 src/              src/line_reader.h   OS/2, DOS
```
See [the reader](../src/line_reader.h).
"""

# (the planted line, what the check must say of it)
STALE = [
    ("`src/line_cutter.h`", "`src/line_cutter.h`: no such file"),
    ("`old/`", "`old/`: no such folder"),
    ("`line_cutter.h`", "`line_cutter.h`: no file or folder of this name in the tree"),
    ("`LineCutter`", "`LineCutter`: named in no source"),
    ("`LineReader::CutLine`", "`LineReader::CutLine`: CutLine named in no source"),
    ("`kCutLimit`", "`kCutLimit`: named in no source"),
    ("`line_reader_tests`", "`line_reader_tests`: named in no source"),
    ("`src/*_cutter.h`", "`src/*_cutter.h`: no such file"),
    ("[the cutter](../src/line_cutter.h)", "`../src/line_cutter.h`: no such file"),
]


class MapCheck(unittest.TestCase):
    def check(self, map_text):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, "src"))
            os.makedirs(os.path.join(root, "docs"))
            with open(os.path.join(root, "src", "line_reader.h"), "w") as out:
                out.write(SOURCE)
            with open(os.path.join(root, "docs", "map.md"), "w") as out:
                out.write(map_text)
            return check_map.check(root, ["docs/map.md"])

    def test_a_map_of_what_exists_passes(self):
        self.assertEqual(self.check(TRUE_MAP), [])

    def test_each_stale_name_is_told(self):
        planted = TRUE_MAP + "".join(line + "\n" for line, _ in STALE)
        first = TRUE_MAP.count("\n") + 1
        expected = ["docs/map.md:%d: %s" % (first + i, said) for i, (_, said) in enumerate(STALE)]
        self.assertEqual(self.check(planted), expected)

    def test_a_folder_rule_table_unlike_the_script_is_told(self):
        table = "## The folder rule\n\n| Unit | Files | May include |\n|---|---|---|\n"
        table += "| `driver` | `driver/*` | `extract`, `program` |\n"
        faults = self.check(TRUE_MAP + table)
        self.assertTrue(any("the folder rule's units are not" in fault for fault in faults), faults)
        self.assertTrue(any("`driver`: tools/check-includes has driver/*" in fault for fault in faults), faults)


if __name__ == "__main__":
    sys.exit(unittest.main())
