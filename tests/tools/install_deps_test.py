#!/usr/bin/env python3
"""tools/install-deps while another package manager holds its lock, against
a stand-in apt-get on a PATH of its own: it waits for the lock, gives up
when the time is up, and never tries again a failure of another kind.

The stand-in answers each call with the next of its scripted answers (a
status and what it writes on standard error), and notes the words it was
called with; sudo runs its words, sleep returns at once. The group asked
for is dist, whose zip and unzip are not on that PATH."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "install-deps")
# What the script needs from this system, linked into the stand-ins' folder.
REAL = ["bash", "cat", "grep", "id", "mktemp", "rm"]
LISTS_LOCK = ("E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)\n"
              "E: Unable to lock directory /var/lib/apt/lists/\n")
NO_PACKAGE = "E: Unable to locate package zip\n"

APT_GET = """#!/bin/bash
echo "$*" >>"$STANDIN/calls"
n=$(($(wc -l <"$STANDIN/calls")))
answer=$STANDIN/answer.$n
[ -e "$answer" ] || exit 0
cat "$answer.err" >&2
exit $(cat "$answer")
"""

WAIT = "-o DPkg::Lock::Timeout=600 "
UPDATE = WAIT + "update -qq"
INSTALL = WAIT + "install -y -qq --no-install-recommends zip unzip"

# (name, the stand-in's answers in turn, seconds of patience, status,
#  the calls made, standard error holds)
CASES = [
    ("nothing_in_the_way", [], None, 0, [UPDATE, INSTALL], None),
    ("update_waits_for_the_lists", [(100, LISTS_LOCK)] * 2, None, 0,
     [UPDATE, UPDATE, UPDATE, INSTALL], "waiting"),
    ("install_waits_too", [(0, ""), (100, "E: Could not get lock /var/cache/apt/archives/lock\n")], None, 0,
     [UPDATE, INSTALL, INSTALL], "waiting"),
    ("patience_runs_out", [(100, LISTS_LOCK)] * 5, "0", 100,
     ["-o DPkg::Lock::Timeout=0 update -qq"], "Could not get lock /var/lib/apt/lists/lock"),
    ("other_failures_are_not_tried_again", [(0, ""), (100, NO_PACKAGE)], None, 100,
     [UPDATE, INSTALL], "Unable to locate package zip"),
]


class InstallDeps(unittest.TestCase):
    def run_case(self, answers, patience):
        with tempfile.TemporaryDirectory(prefix="grenlix-install-deps-") as standin:
            bin_dir = os.path.join(standin, "bin")
            os.mkdir(bin_dir)
            for tool in REAL:
                os.symlink(shutil.which(tool), os.path.join(bin_dir, tool))
            for name, text in (("apt-get", APT_GET), ("sudo", '#!/bin/bash\nexec "$@"\n'),
                               ("sleep", "#!/bin/bash\n"), ("wc", None)):
                path = os.path.join(bin_dir, name)
                if text is None:
                    os.symlink(shutil.which(name), path)
                    continue
                with open(path, "w") as out:
                    out.write(text)
                os.chmod(path, 0o755)
            for n, (status, errors) in enumerate(answers, 1):
                with open(os.path.join(standin, "answer.%d" % n), "w") as out:
                    out.write("%d\n" % status)
                with open(os.path.join(standin, "answer.%d.err" % n), "w") as out:
                    out.write(errors)
            env = {"PATH": bin_dir, "STANDIN": standin}
            if patience is not None:
                env["INSTALL_DEPS_LOCK_SECONDS"] = patience
            done = subprocess.run([shutil.which("bash"), TOOL, "dist"], env=env, capture_output=True,
                                  text=True, timeout=60)
            calls = []
            if os.path.exists(os.path.join(standin, "calls")):
                with open(os.path.join(standin, "calls")) as made:
                    calls = made.read().splitlines()
            return done, calls

    def test_cases(self):
        for name, answers, patience, status, calls, said in CASES:
            with self.subTest(name):
                done, made = self.run_case(answers, patience)
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertEqual(made, calls)
                if said is None:
                    self.assertEqual(done.stderr, "")
                else:
                    self.assertIn(said, done.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + ["-v"])
