#!/usr/bin/env python3
"""The file operations bench stopped in the middle of a run, and without
/usr/bin/time.

Its work folder holds images of several GiB and the trees it copies; a
stop by a signal, to the bench alone (as kill sends it) or to its whole
process group (as a terminal sends Ctrl-C), or by the reader of its output
going, leaves none of it behind, no
loop device on one of its images and no process of its own, and the bench
ends by that signal.

Its children run in process groups of their own, in the terminal's
background; one that writes to the terminal under `stty tostop` is not
stopped there, with the bench waiting for it.

A side whose runs both failed and made a copy unlike its source shows
both: the failures hide no difference.

Without /usr/bin/time, a child's peak memory cannot be told from the
bench's own (the kernel keeps the larger over exec), so none is shown.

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

    def test_its_output_closed(self):
        # The reader gone before the first line (a `| head` that has had
        # its lines): the run ends by SIGPIPE, as a closed pipe ends any.
        env = dict(os.environ, TMPDIR=self.tmp)
        read_end, write_end = os.pipe()
        os.close(read_end)
        run = subprocess.Popen([BENCH, "--quick", "--rounds", "1", "--only", "sparse"], env=env, stdout=write_end,
                               stderr=write_end)
        os.close(write_end)
        self.assertEqual(run.wait(timeout=240), -signal.SIGPIPE)
        self.assertEqual(self.leftovers(), [])


class OnATerminal(unittest.TestCase):
    def setUp(self):
        if not shutil.which("script"):
            self.skipTest("script (util-linux) makes the terminal")
        self.tmp = tempfile.mkdtemp(prefix="orvane-bench-test-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def test_a_child_writing_to_the_terminal_under_tostop(self):
        # echo in the place of cp -a: its untimed warm-up run writes to the
        # terminal.
        command = 'stty tostop && exec "$0" --quick --rounds 1 --only sparse --against /bin/echo'
        run = subprocess.Popen(["script", "-qec", "sh -c '%s' %s" % (command, BENCH), "/dev/null"],
                               env=dict(os.environ, TMPDIR=self.tmp), stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, start_new_session=True)
        try:
            out, _ = run.communicate(timeout=120)
        except subprocess.TimeoutExpired:
            os.killpg(run.pid, signal.SIGKILL)
            out, _ = run.communicate()
            self.fail("the bench was stopped on the terminal:\n" + out)
        self.assertEqual(run.returncode, 0, out)
        self.assertIn("1 GiB sparse file", out)
        self.assertEqual(os.listdir(self.tmp), [])


# In the place of cp -a: the first timed copy fails, every other one makes
# an empty folder. Its calls are counted in $COUNT.
FAILS_THEN_DIFFERS = """#!/bin/sh
[ "$1" = --copy ] || exit 0
n=$(($(cat "$COUNT" 2>/dev/null || echo 0) + 1))
echo $n >"$COUNT"
[ $n -eq 2 ] && exit 1
mkdir "$3"
"""


class Verdicts(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="orvane-bench-test-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def test_failures_and_a_difference_both_shown(self):
        other = os.path.join(self.tmp, "other")
        with open(other, "w") as f:
            f.write(FAILS_THEN_DIFFERS)
        os.chmod(other, 0o755)
        work = os.path.join(self.tmp, "work")
        os.mkdir(work)
        # The first copy is the untimed warm-up one.
        run = subprocess.run([BENCH, "--quick", "--rounds", "2", "--only", "sparse", "--against", other],
                             env=dict(os.environ, TMPDIR=work, COUNT=os.path.join(self.tmp, "count")),
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=240)
        self.assertEqual(run.returncode, 0, run.stderr)
        rows = [line for line in run.stdout.splitlines() if "(cpu ratio" in line and "cp -a" in line]
        self.assertTrue(rows, run.stdout)
        # Within the first volume, the first row: the one the count is of.
        self.assertRegex(rows[0], r"1 failed; DIFFERS: \.: ")


class WithoutTime(unittest.TestCase):
    def setUp(self):
        if os.geteuid() != 0 or not shutil.which("unshare"):
            self.skipTest("hiding /usr/bin/time takes root and unshare")
        self.tmp = tempfile.mkdtemp(prefix="orvane-bench-test-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def test_no_peak_memory_is_shown(self):
        # An empty, not executable file over /usr/bin/time, in a mount
        # namespace of the run's own: nothing outside it changes.
        stand_in = os.path.join(self.tmp, "no-time")
        open(stand_in, "w").close()
        os.chmod(stand_in, 0o644)
        script = 'mount --bind "$1" /usr/bin/time && shift && exec "$@"'
        run = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c", script, "sh", stand_in, BENCH,
                              "--quick", "--rounds", "1", "--only", "sparse"],
                             env=dict(os.environ, TMPDIR=self.tmp), stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, timeout=240)
        self.assertEqual(run.returncode, 0, run.stderr)
        rows = [line.split() for line in run.stdout.splitlines() if " identical" in line]
        self.assertTrue(rows, run.stdout)
        for row in rows:
            # ours: min, median, cpu, peak, two ratios, verdict; cp -a: min,
            # median, cpu, peak, verdict
            at = row.index("identical")
            peak = row[at - 3] if "ours" in row else row[at - 1]
            self.assertEqual(peak, "-", run.stdout)
        self.assertEqual(self.leftovers(), [])

    def leftovers(self):
        return [name for name in os.listdir(self.tmp) if name != "no-time"]


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    BENCH = os.path.abspath(sys.argv.pop(1))
    unittest.main()
