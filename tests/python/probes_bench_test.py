#!/usr/bin/env python3
"""The probes bench's scans in turns.

Each ratio of the running-applications scan, the ps|grep pipeline and the
bare /proc scan comes with its minimum and its median, every side gave the
right answer, and the pipeline's CPU time is that of its shell, ps and
greps: this process alone spends a small part of the pipeline's wall time.

usage: probes_bench_test.py BENCH [unittest arguments]
"""

import re
import subprocess
import sys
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
                self.assertGreater(median_cpu, 0.25 * median_wall, out)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    BENCH = sys.argv.pop(1)
    unittest.main()
