#!/usr/bin/env python3
"""The file operations bench stopped in the middle of a run.

Its work folder holds images of several GiB and the trees it copies; a
stop by a signal, to the bench alone (as kill sends it) or to its whole
process group (as a terminal sends Ctrl-C), leaves none of it behind, no
loop device on one of its images and no process of its own, and the bench
ends by that signal.

usage: file_operations_bench_test.py BENCH [unittest arguments]
"""

import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

BENCH = None


def loop_backing_files():
    found = []
    for path in glob.glob("/sys/block/loop*/loop/backing_file"):
        try:
            with open(path) as f:
                found.append(f.read().strip())
        except OSError:
            pass
    return found


def processes_naming(text):
    found = []
    for path in glob.glob("/proc/[0-9]*/cmdline"):
        try:
            with open(path, "rb") as f:
                if text.encode() in f.read():
                    found.append(path.split("/")[2])
        except OSError:
            pass
    return found


class StoppedBench(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="orvane-bench-test-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def leftovers(self):
        return os.listdir(self.tmp)

    def stop_midway(self, sig, whole_group):
        env = dict(os.environ, TMPDIR=self.tmp)
        # Many rounds, so that the run is still going when the signal comes.
        run = subprocess.Popen([BENCH, "--quick", "--rounds", "200", "--only", "one folder"], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                               start_new_session=True,
                               preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
        deadline = time.time() + 120
        while time.time() < deadline and run.poll() is None:
            if glob.glob(os.path.join(self.tmp, "orvane-bench-*", "root", "old")):
                break
            time.sleep(0.05)
        self.assertIsNone(run.poll(), "the bench ended before it was stopped")
        self.assertTrue(glob.glob(os.path.join(self.tmp, "orvane-bench-*", "root", "old")), "no round started")
        if whole_group:
            os.killpg(run.pid, sig)
        else:
            os.kill(run.pid, sig)
        try:
            _, err = run.communicate(timeout=120)
        finally:
            if run.poll() is None:
                os.killpg(run.pid, signal.SIGKILL)
                run.wait()
        self.assertEqual(run.returncode, -sig, err)
        self.assertEqual(self.leftovers(), [])
        # The images' loop devices go with the mounts; the kernel may take a
        # moment after the last process of the bench's namespace.
        deadline = time.time() + 10
        while time.time() < deadline and any(f.startswith(self.tmp) for f in loop_backing_files()):
            time.sleep(0.1)
        self.assertEqual([f for f in loop_backing_files() if f.startswith(self.tmp)], [])
        self.assertEqual(processes_naming(self.tmp), [])

    def test_stopped_alone(self):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=signal.Signals(sig).name):
                self.stop_midway(sig, whole_group=False)

    def test_stopped_with_its_group(self):
        self.stop_midway(signal.SIGINT, whole_group=True)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    BENCH = os.path.abspath(sys.argv.pop(1))
    unittest.main()
