#!/usr/bin/env python3
"""fuzz/run.sh against a build of stand-in fuzz targets (small shell programs,
and programs with the fuzz build's sanitizer runtime for its options).

The build folder is named relative to where the caller stands, with a space
in it; the run must use that folder and make nothing in the sources, report
a target's failure as a fault, and leave no scratch corpus behind, also when
it is interrupted.

usage: fuzz_run_test.py SOURCE_DIR [unittest arguments]
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE = None

# Records its scratch corpus (the first folder it is given), then behaves as
# $FAKE_FUZZ says: "ok", "crash" or "hang".
TARGET = """#!/bin/sh
for a in "$@"; do
  case $a in -*) ;; *) echo "$a" >>"$0.scratch"; break ;; esac
done
case $FAKE_FUZZ in
  crash) [ "${0##*/}" = mount_table_fuzz ] && { echo "deadly signal" >&2; exit 1; } ;;
  hang) exec sleep 30 ;;
esac
echo "stat::number_of_executed_units: 7" >&2
"""


class FuzzRun(unittest.TestCase):
    def setUp(self):
        self.cwd = tempfile.mkdtemp(prefix="orvane-fuzz-run-")
        self.addCleanup(shutil.rmtree, self.cwd)
        self.name = "a build " + os.path.basename(self.cwd)
        self.build = os.path.join(self.cwd, self.name)
        self.names = sorted(os.listdir(os.path.join(SOURCE, "fuzz", "corpus")))
        os.makedirs(os.path.join(self.build, "fuzz"))
        for name in self.names:
            path = os.path.join(self.build, "fuzz", name + "_fuzz")
            with open(path, "w") as f:
                f.write(TARGET)
            os.chmod(path, 0o755)

    def start(self, mode, **kw):
        env = dict(os.environ, FAKE_FUZZ=mode)
        return subprocess.Popen([os.path.join(SOURCE, "fuzz", "run.sh"), self.name, "1"], cwd=self.cwd, env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kw)

    def scratches(self):
        found = []
        for name in self.names:
            try:
                with open(os.path.join(self.build, "fuzz", name + "_fuzz.scratch")) as f:
                    found += f.read().split("\n")[:-1]
            except FileNotFoundError:
                pass
        return found

    def assert_nothing_in_sources(self):
        self.assertFalse(os.path.lexists(os.path.join(SOURCE, self.name)))
        self.assertFalse(os.path.lexists(os.path.join(SOURCE, "fuzz", "fuzz")))

    def test_runs_the_callers_build(self):
        run = self.start("ok")
        out, _ = run.communicate(timeout=60)
        self.assertEqual(run.returncode, 0, out)
        for name in self.names:
            self.assertIn("%s: 7 runs, no fault" % name, out)
            self.assertTrue(os.path.isfile(os.path.join(self.build, "fuzz", name + ".log")), name)
        self.assertTrue(os.path.isdir(os.path.join(self.build, "fuzz", "artifacts")))
        self.assertEqual(len(self.scratches()), len(self.names))
        for scratch in self.scratches():
            self.assertFalse(os.path.exists(scratch), scratch)
        self.assert_nothing_in_sources()

    def test_a_failing_target_fails_the_run(self):
        run = self.start("crash")
        out, _ = run.communicate(timeout=60)
        self.assertEqual(run.returncode, 1, out)
        self.assertIn("mount_table: FAULT", out)
        self.assertIn("deadly signal", out)
        self.assertIn("user_defaults: 7 runs, no fault", out)
        self.assert_nothing_in_sources()

    def test_interrupted_leaves_no_scratch(self):
        run = self.start("hang", start_new_session=True)
        deadline = time.time() + 30
        while not self.scratches() and time.time() < deadline:
            time.sleep(0.05)
        self.assertTrue(self.scratches(), "the first target did not start")
        os.killpg(run.pid, signal.SIGINT)
        out, _ = run.communicate(timeout=30)
        self.assertNotEqual(run.returncode, 0, out)
        self.assertEqual(len(self.scratches()), 1)
        self.assertFalse(os.path.exists(self.scratches()[0]), self.scratches()[0])

    def test_sanitizers_read_their_options_in_an_odd_checkout(self):
        # The script and its suppressions in a checkout whose path holds a
        # space, a quote and a non-ASCII letter; every target a real program
        # with the fuzz build's sanitizer runtime, which reads UBSAN_OPTIONS
        # (and the suppressions file they name) before main.
        clang = shutil.which("clang-14")
        self.assertIsNotNone(clang, "clang-14 is missing (scripts/install-deps.sh)")
        checkout = os.path.join(self.cwd, "a checkout's foldér")
        os.makedirs(os.path.join(checkout, "fuzz"))
        for name in ("run.sh", "ubsan.supp"):
            shutil.copy2(os.path.join(SOURCE, "fuzz", name), os.path.join(checkout, "fuzz", name))
        shutil.copytree(os.path.join(SOURCE, "fuzz", "corpus"), os.path.join(checkout, "fuzz", "corpus"))
        program = os.path.join(self.cwd, "target.c")
        with open(program, "w") as f:
            f.write('#include <stdio.h>\nint main(void) { fputs("stat::number_of_executed_units: 7\\n", stderr); }\n')
        for name in self.names:
            subprocess.run([clang, "-fsanitize=address,undefined", "-o",
                            os.path.join(self.build, "fuzz", name + "_fuzz"), program], check=True)
        run = subprocess.run([os.path.join(checkout, "fuzz", "run.sh"), self.name, "1"], cwd=self.cwd,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=60)
        logs = ""
        for name in self.names:
            with open(os.path.join(self.build, "fuzz", name + ".log")) as f:
                logs += f.read()
        self.assertEqual(run.returncode, 0, run.stdout + logs)
        for name in self.names:
            self.assertIn("%s: 7 runs, no fault" % name, run.stdout)

    def test_a_missing_build_is_refused(self):
        run = subprocess.run([os.path.join(SOURCE, "fuzz", "run.sh"), "no such build", "1"], cwd=self.cwd,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=60)
        self.assertNotEqual(run.returncode, 0, run.stdout)
        self.assertFalse(os.path.lexists(os.path.join(self.cwd, "no such build")))
        self.assertFalse(os.path.lexists(os.path.join(SOURCE, "no such build")))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    SOURCE = os.path.abspath(sys.argv.pop(1))
    unittest.main()
