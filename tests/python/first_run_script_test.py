#!/usr/bin/env python3
"""platform/macos/first-run/first-run.sh with the Mac's tools stood in.

A copy of the script runs in a tree of its own with uname, clang, codesign,
sw_vers and lipo on PATH as small shell programs; the "compiled" host notes
its arguments. The dylib path is optional: flags alone go to the host and
the dylib is the default one.

usage: first_run_script_test.py SOURCE_DIR [unittest arguments]
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = None

TOOLS = {
    "uname": 'case ${1:-} in -m) echo arm64 ;; *) echo Darwin ;; esac\n',
    "sw_vers": 'echo 14.0\n',
    "lipo": 'echo "Architectures: x86_64 arm64"\n',
    "codesign": ':\n',
    # The host it builds prints its arguments, one a line, and the dylib's
    # first line, which says which one it was.
    "clang": '''while [ $# -gt 1 ]; do [ "$1" = -o ] && out=$2; shift; done
cat >"$out" <<'HOST'
#!/bin/sh
for a in "$@"; do echo "arg $a"; done
echo "dylib $(head -n 1 ./liborvane.dylib)"
HOST
chmod +x "$out"
''',
}


class FirstRun(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp(prefix="orvane-first-run-test-")
        self.addCleanup(shutil.rmtree, self.top)
        tree = os.path.join(self.top, "a checkout")
        here = os.path.join(tree, "platform", "macos", "first-run")
        os.makedirs(here)
        shutil.copy(os.path.join(SOURCE, "platform", "macos", "first-run", "first-run.sh"), here)
        shutil.copy(os.path.join(SOURCE, "platform", "macos", "first-run", "first_run.m"), here)
        self.script = os.path.join(here, "first-run.sh")
        built = os.path.join(tree, "build", "macos", "lib")
        os.makedirs(built)
        with open(os.path.join(built, "liborvane.dylib"), "w") as f:
            f.write("the default build\n")
        self.other = os.path.join(self.top, "other.dylib")
        with open(self.other, "w") as f:
            f.write("another one\n")
        self.bin = os.path.join(self.top, "bin")
        os.makedirs(self.bin)
        for name, body in TOOLS.items():
            path = os.path.join(self.bin, name)
            with open(path, "w") as f:
                f.write("#!/bin/sh\n" + body)
            os.chmod(path, 0o755)

    def test_arguments(self):
        cases = [
            ([], "the default build", []),
            (["--finder"], "the default build", ["--finder"]),
            (["--finder", "--notify"], "the default build", ["--finder", "--notify"]),
            (["OTHER"], "another one", []),
            (["OTHER", "--notify"], "another one", ["--notify"]),
        ]
        for given, dylib, host_args in cases:
            with self.subTest(given=given):
                args = [self.other if a == "OTHER" else a for a in given]
                env = dict(os.environ, PATH=self.bin + ":" + os.environ.get("PATH", "/usr/bin:/bin"), TMPDIR=self.top)
                run = subprocess.run([self.script, *args], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     text=True, timeout=30)
                self.assertEqual(run.returncode, 0, run.stdout)
                self.assertIn("dylib " + dylib + "\n", run.stdout)
                got = [line[4:] for line in run.stdout.splitlines() if line.startswith("arg ")]
                self.assertEqual(got, ["./liborvane.dylib", *host_args], run.stdout)
        # Its working folder is gone afterwards.
        self.assertEqual(sorted(os.listdir(self.top)), ["a checkout", "bin", "other.dylib"])


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    SOURCE = os.path.abspath(sys.argv.pop(1))
    unittest.main()
