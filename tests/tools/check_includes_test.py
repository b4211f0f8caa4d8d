#!/usr/bin/env python3
"""The folder rule (tools/check-includes) on a small tree of its own: one
source per case, each with one include, and which of them it refuses."""
import importlib.machinery
import importlib.util
import os
import sys
import tempfile
import unittest

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "check-includes")
loader = importlib.machinery.SourceFileLoader("check_includes", TOOL)
module_spec = importlib.util.spec_from_loader("check_includes", loader)
check_includes = importlib.util.module_from_spec(module_spec)
loader.exec_module(check_includes)

# (the including file, its include line, refused)
CASES = [
    ("driver/driver.cc", '#include "extract/extract.h"', False),
    ("extract/extract.cc", '#include "driver/driver.h"', True),
    ("extract/record.cc", '#include "program/messages.h"', False),
    ("program/messages.h", '#include "runtime/runtime.h"', False),
    ("program/messages.cc", '#include "runtime/common/text_layer.h"', True),
    ("program/exit_status.h", "#include <unistd.h>", True),
    ("runtime/common/text_file.cc", '#include "runtime/common/text_layer.h"', False),
    ("runtime/common/text_layer.cc", '#include "host/testing/memory_host.h"', True),
    ("runtime/runtime.h", '#include "runtime/common/text_layer.h"', True),
    ("host/host_replacement.cc", '#include "host/temporary_name.h"', False),
    ("runtime/win32/command_line.cc", '#include "host/temporary_name.h"', False),
    ("runtime/win32/replacing_files.cc", '#include "host/host_files.h"', True),
    ("runtime/native/native_files.cc", '#include "list_input/list_input.h"', False),
    ("list_input/node_diff.cc", '#include "host/host_files.h"', False),
    ("list_input/list_reader.cc", '#include "runtime/runtime.h"', True),
    ("list_input/list_input.cc", '#include "runtime/native/native_lists.h"', True),
    ("host/host_process.cc", '#include "runtime/runtime.h"', True),
    ("runtime/dos/dos_files.cc", '#include "runtime/dos_os2/exit_handler.h"', False),
    ("runtime/dos/dos_runtime.cc", '#include "runtime/os2/doscalls.h"', True),
    ("runtime/dos/standin/int21_standin.cc", '#include "host/host_files.h"', False),
    ("runtime/os2/standin/doscalls_standin.cc", '#include "host/host_signals.h"', False),
    ("runtime/os2/os2_files.cc", '#include "host/host_files.h"', True),
    ("runtime/win32/standin/kernel32_standin_files.cc", "#include <pthread.h>", False),
    ("runtime/win32/win32_files.cc", "#include <pthread.h>", True),
    ("runtime/win32/win32_runtime.cc", '#include "runtime/win32/standin/kernel32_standin.h"', True),
    ("runtime/win32/replacing_files.cc", '#include "list_input/list_reader.h"', True),
    ("runtime/native/native_files.cc", '#include "host/host_files.h"', False),
    ("host/testing/memory_host.cc", '#include "driver/driver.h"', False),
    ("runtime/dos/dos_ending_test.cc", '#include "runtime/testing/child_run.h"', False),
    ("fuzz/extract_fuzzer.cc", '#include "runtime/common/text_layer.h"', False),
    ("publish/html_writer.cc", '#include "publish/page.h"', False),
    ("publish/changes.cc", '#include "runtime/runtime.h"', True),
    ("publish/facts.h", '#include "vocabulary/crc_verdict.h"', False),
    ("list_input/list_crc.h", '#include "vocabulary/crc_verdict.h"', False),
    ("runtime/short_text.h", '#include "vocabulary/crc_verdict.h"', False),
    ("vocabulary/crc_verdict.h", '#include "publish/facts.h"', True),
    ("list_input/list_crc.cc", '#include "vocabulary/line_ends.h"', False),
    ("runtime/common/text_layer.h", '#include "vocabulary/line_ends.h"', False),
    ("list_input/day_number.cc", '#include "runtime/shown_text.h"', True),
    ("publish/csv_writer.cc", '#include "extract/record.h"', True),
    ("publish/json_writer_test.cc", '#include "runtime/short_text.h"', False),
    ("driver/main.cc", '#include "../runtime/runtime.h"', True),
    ("newfolder/thing.cc", '#include "runtime/runtime.h"', True),
]


class FolderRule(unittest.TestCase):
    def test_the_rule_is_a_layering(self):
        self.assertEqual(check_includes.table_faults(), [])

    def test_each_include_is_taken_or_refused(self):
        with tempfile.TemporaryDirectory() as root:
            def write(path, text=""):
                os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
                with open(os.path.join(root, path), "w") as out:
                    out.write(text)
            for path, line, _ in CASES:
                target = line.split('"')[1] if '"' in line else None
                if target and not target.startswith(".."):
                    write(target)
            for path, line, _ in CASES:
                write(path, line + "\n")
            # A build tree's sources are no sources of the tree's own.
            write("out/CMakeCache.txt")
            write("out/generated.cc", '#include "driver/driver.h"\n')
            refused = {fault.split(":")[0] for fault in check_includes.check(root)}
        for path, line, expected in CASES:
            with self.subTest(path=path, line=line):
                self.assertEqual(path in refused, expected)
        self.assertNotIn("out/generated.cc", refused)

    def test_modules_of_one_unit_that_use_each_other_are_refused(self):
        # (file, its include): process and signals use each other; files only
        # one way. A source and its header are one module.
        tree = [
            ("host/process.cc", '#include "host/signals.h"'),
            ("host/signals.cc", '#include "host/process.h"'),
            ("host/files.cc", '#include "host/memory.h"'),
            ("host/memory.h", ""),
            ("host/process.h", ""),
            ("host/signals.h", ""),
        ]
        with tempfile.TemporaryDirectory() as root:
            for path, line in tree:
                os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
                with open(os.path.join(root, path), "w") as out:
                    out.write(line + "\n")
            faults = check_includes.check(root)
        self.assertEqual(len(faults), 1, faults)
        self.assertIn("host/process -> host/signals -> host/process", faults[0])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + ["-v"])
