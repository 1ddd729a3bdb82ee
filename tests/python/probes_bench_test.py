#!/usr/bin/env python3
"""The probes bench's scans in turns, and its scene stopped.

Each ratio of the running-applications scan, the ps|grep pipeline and the
bare /proc scan comes with its minimum and its median, every side gave the
right answer, and the pipeline's CPU time is that of its shell, ps and
greps: this process alone spends a fiftieth of the pipeline's wall time,
they spend more than all of it; the bound is a tenth, as a machine under
load stretches the wall time. The pipeline's benchmarks show that CPU time
too, beside their own.

The scene (several hundred processes sleeping until killed, one of them an
application in a bundle in a temporary folder) goes with the bench, whether
it ends, is stopped by a signal or loses the reader of its output (it then
ends by that signal) or is killed outright (its folder then stays, its
processes do not).

usage: probes_bench_test.py BENCH [unittest arguments]
"""

import glob
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

BENCH = None

RATIOS = [
    "ps|grep pipeline / running-applications scan, absent copy",
    "ps|grep pipeline / running-applications scan, running copy",
    "ps|grep pipeline / bare /proc/*/exe scan (the floor)",
    "running-applications scan / bare /proc/*/exe scan",
]


class ScansInTurns(unittest.TestCase):
    def test_ratios_and_cpu(self):
        # None of the benchmark library's own: the rounds alone.
        run = subprocess.run([BENCH, "--rounds", "3", "--benchmark_filter=^$"], stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, text=True, timeout=240)
        self.assertEqual(run.returncode, 0, run.stdout)
        out = run.stdout
        self.assertNotIn("WRONG ANSWER", out)
        number = r"([0-9]+\.[0-9]+)"
        for label in RATIOS:
            with self.subTest(ratio=label):
                self.assertRegex(out, re.escape(label) + r"\s+%sx min\s+%sx median\s+\(cpu %sx\)" % (number, number,
                                                                                                       number))
        for side in ("ps|grep pipeline, absent copy", "ps|grep pipeline, running copy"):
            with self.subTest(side=side):
                m = re.search(re.escape(side) + r"\s+%s\s+%s\s+%s" % (number, number, number), out)
                self.assertIsNotNone(m, out)
                median_wall, median_cpu = float(m.group(2)), float(m.group(3))
                self.assertGreater(median_cpu, 0.1 * median_wall, out)


def in_session(sid):
    found = []
    for path in glob.glob("/proc/[0-9]*/stat"):
        try:
            with open(path) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        # state, ppid, pgrp, session; a zombie is on its way out
        if int(fields[3]) == sid and fields[0] != "Z":
            found.append(path.split("/")[2])
    return found


class PipelineBenchmarks(unittest.TestCase):
    def test_the_pipelines_processes_are_counted(self):
        # The benchmark library's CPU time is this process's; beside it, the
        # CPU time of the processes each call waited for.
        with tempfile.TemporaryDirectory(prefix="orvane-probes-test-") as tmp:
            out = os.path.join(tmp, "out.json")
            run = subprocess.run([BENCH, "--rounds", "0", "--benchmark_filter=ProcessListPipeline",
                                  "--benchmark_min_time=0.05", "--benchmark_out=" + out,
                                  "--benchmark_out_format=json"], env=dict(os.environ, TMPDIR=tmp),
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=240)
            self.assertEqual(run.returncode, 0, run.stdout)
            with open(out) as f:
                runs = json.load(f)["benchmarks"]
        self.assertEqual(sorted(r["name"] for r in runs), ["BM_ProcessListPipeline/0", "BM_ProcessListPipeline/1"])
        for r in runs:
            with self.subTest(benchmark=r["name"]):
                self.assertEqual(r["time_unit"], "us")
                self.assertIn("children_cpu_us", r)
                self.assertGreater(r["children_cpu_us"], 0.1 * r["real_time"])


class StoppedScene(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="orvane-probes-test-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def start(self):
        run = subprocess.Popen([BENCH, "--rounds", "100000", "--benchmark_filter=^$"], env=dict(os.environ, TMPDIR=self.tmp),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True,
                               preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
        self.addCleanup(self.end_session, run.pid)
        tool = glob.glob(os.path.join(self.tmp, "orvane-bench-*", "Tool.app", "Contents", "MacOS", "Tool"))
        deadline = time.time() + 60
        while time.time() < deadline and (len(in_session(run.pid)) < 302 or not tool):
            time.sleep(0.05)
            tool = glob.glob(os.path.join(self.tmp, "orvane-bench-*", "Tool.app", "Contents", "MacOS", "Tool"))
        self.assertIsNone(run.poll(), "the bench ended before it was stopped")
        self.assertTrue(tool, "no scene")
        self.assertGreaterEqual(len(in_session(run.pid)), 302, "no scene")
        return run

    def end_session(self, sid):
        for pid in in_session(sid):
            try:
                os.kill(int(pid), signal.SIGKILL)
            except ProcessLookupError:
                pass

    def assert_no_scene_left(self, sid):
        deadline = time.time() + 10
        while time.time() < deadline and in_session(sid):
            time.sleep(0.05)
        self.assertEqual(in_session(sid), [])

    def test_stopped_by_a_signal(self):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=signal.Signals(sig).name):
                run = self.start()
                os.kill(run.pid, sig)
                self.assertEqual(run.wait(timeout=60), -sig)
                self.assert_no_scene_left(run.pid)
                self.assertEqual(os.listdir(self.tmp), [])

    def test_its_output_closed(self):
        # The reader gone before the first line: the run ends by SIGPIPE,
        # as a closed pipe ends any.
        read_end, write_end = os.pipe()
        os.close(read_end)
        run = subprocess.Popen([BENCH, "--rounds", "0", "--benchmark_filter=BareExecutable",
                                "--benchmark_min_time=0.01"], env=dict(os.environ, TMPDIR=self.tmp), stdout=write_end,
                               stderr=write_end, start_new_session=True)
        os.close(write_end)
        self.addCleanup(self.end_session, run.pid)
        self.assertEqual(run.wait(timeout=120), -signal.SIGPIPE)
        self.assert_no_scene_left(run.pid)
        self.assertEqual(os.listdir(self.tmp), [])

    def test_killed(self):
        run = self.start()
        os.kill(run.pid, signal.SIGKILL)
        run.wait(timeout=60)
        self.assert_no_scene_left(run.pid)

    def test_ended(self):
        run = subprocess.run([BENCH, "--rounds", "1", "--benchmark_filter=^$"], env=dict(os.environ, TMPDIR=self.tmp),
                             stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT, timeout=240)
        self.assertEqual(run.returncode, 0)
        self.assertEqual(os.listdir(self.tmp), [])


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    BENCH = sys.argv.pop(1)
    unittest.main()
