#!/usr/bin/env python3
"""The Python example host against the installed tree.

Installs the build into a temporary prefix and runs bin/orvane-host.py from
there: every desktop export answers as through the C example host, the
relaunch ends the process after starting open, and a relocation in a
sandbox moves a bundle whose executable is the Python host and brings it
back from its new place.

usage: host_test.py BUILD_DIR
"""

import os
import plistlib
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

BUILD = None
PREFIX = None


def journal_calls(path):
    """(name, args) per journal line; a missing journal is empty."""
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return [tuple(line.rstrip("\n").split("\t")) for line in f if line.strip()]
    except FileNotFoundError:
        return []


def clean_env(**extra):
    env = {k: v for k, v in os.environ.items() if not k.startswith("ORVANE_")}
    env.update(extra)
    return env


def run(argv, env, timeout=60):
    """Runs to the end of the process itself: its outputs go to files, since
    what it starts in the background (the relaunch watcher) holds them on."""
    with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
        status = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                timeout=timeout).returncode
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(argv, status, out.read(), err.read())


class DesktopExports(unittest.TestCase):
    """Each export through Python, next to the same call through C."""

    ROWS = [
        (["sip", "com.example.Target", "ask"], {"ORVANE_AUTOMATION": "com.example.Target=-1743"}, "NO\n"),
        (["sip", "com.example.Target", "noask"], {"ORVANE_AUTOMATION": "*=0"}, "YES\n"),
        (["accessibility", "open"], {"ORVANE_AX_TRUSTED": "1"}, "YES\n"),
        (["accessibility", "noopen"], {}, "NO\n"),
        (["finder-selection"], {"ORVANE_FINDER_SELECTION": "/Users/me/b b.txt:/Users/me/a"},
         "2 selected\nfile:///Users/me/b%20b.txt\nfile:///Users/me/a\n"),
        (["finder-selection"], {"ORVANE_AUTOMATION": "com.apple.finder=-1743"}, "nil\n"),
        (["key-monitor", "7", "40"], {}, None),
        (["notify", "Backup", "It's d\u00f6ne"], {}, "delegate before: (null)\nposted\ndelegate after: NotifyDelegate\n"),
        (["frontmost", "com.example.Front"], {"ORVANE_FRONTMOST": "com.example.Front"}, "YES\n"),
        (["frontmost", "com.example.front"], {"ORVANE_FRONTMOST": "com.example.Front"}, "NO\n"),
        (["login-item", "com.example.Helper", "on"], {}, None),
        (["login-item", "com.example.Helper", "off"], {}, None),
        (["play-sound", "/nonexistent/sound.aiff"], {}, "started\n"),
    ]

    def host(self, program, args, env):
        with tempfile.TemporaryDirectory(prefix="orvane-python-test-") as home:
            journal = os.path.join(home, "journal")
            r = run(program + args, clean_env(HOME=home, ORVANE_JOURNAL=journal, **env))
            return r, [c[0] for c in journal_calls(journal)]

    def test_every_export_answers_as_through_c(self):
        python = [sys.executable, os.path.join(PREFIX, "bin", "orvane-host.py")]
        c = [os.path.join(PREFIX, "bin", "orvane-host")]
        for args, env, expected in self.ROWS:
            with self.subTest(args=args):
                got, got_calls = self.host(python, args, env)
                want, want_calls = self.host(c, args, env)
                self.assertEqual(got.returncode, 0, got.stderr)
                self.assertEqual(got.stdout, want.stdout, got.stderr)
                if expected is not None:
                    self.assertEqual(got.stdout, expected)
                # Where the paths differ (the running executable), the
                # records do too; the calls made are the same.
                self.assertEqual(got_calls, want_calls)
        self.assertIn("handlers run: 2", self.host(python, ["key-monitor", "7"], {})[0].stdout)

    def test_a_mistyped_argument_calls_nothing_and_ends_with_status_2(self):
        python = [sys.executable, os.path.join(PREFIX, "bin", "orvane-host.py")]
        c = [os.path.join(PREFIX, "bin", "orvane-host")]
        # A superscript and an Arabic-Indic digit are digits to str.isdigit.
        rows = [["login-item", "com.example.Helper", "enable"], ["key-monitor", "\u00b2"],
                ["key-monitor", "\u0663"]]
        for args in rows:
            for program in (python, c):
                with self.subTest(args=args, program=program[-1]):
                    r, calls = self.host(program, args, {})
                    self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
                    self.assertNotIn("Traceback", r.stderr)
                    self.assertNotIn("SMLoginItemSetEnabled", calls)
                    self.assertNotIn("callback:", r.stdout)

    def test_relaunch_starts_open_with_the_path_and_ends(self):
        with tempfile.TemporaryDirectory(prefix="orvane-python-test-") as home:
            journal = os.path.join(home, "journal")
            path = os.path.join(home, "It's \"an\" App.app")
            r = run([sys.executable, os.path.join(PREFIX, "bin", "orvane-host.py"), "relaunch", path],
                    clean_env(HOME=home, ORVANE_JOURNAL=journal))
            self.assertEqual(r.returncode, 0, r.stderr)
            calls = journal_calls(journal)
            self.assertIn(("launch", "/usr/bin/open", path), calls)
            self.assertIn(("exit", "0"), calls)


class Relocation(unittest.TestCase):
    """A bundle whose executable is the Python host, in a sandbox that stands
    for a whole machine: moved from Downloads into Applications, relaunched."""

    def setUp(self):
        # By its own path, which is where the host reports it runs from.
        self.root = os.path.realpath(tempfile.mkdtemp(prefix="orvane-python-test-"))
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        self.home = os.path.join(self.root, "Users", "py")
        self.journal = os.path.join(self.root, "journal")
        for folder in ("Applications", "tmp", "Users/py/Downloads", "Users/py/Library/Preferences"):
            os.makedirs(os.path.join(self.root, folder))
        # The stand-in's programs outside the bundle: the relaunch runs them
        # after the old copy is gone.
        self.programs = os.path.join(self.root, "usr", "libexec", "standin-bin")
        shutil.copytree(os.path.join(PREFIX, "lib", "standin-bin"), self.programs)
        shutil.copy(os.path.join(PREFIX, "lib", "libovstandin.so"), os.path.dirname(self.programs))

    def make_bundle(self, bundle):
        macos = os.path.join(bundle, "Contents", "MacOS")
        os.makedirs(macos)
        executable = os.path.join(macos, "Py Host")
        shutil.copy(os.path.join(PREFIX, "bin", "orvane-host.py"), executable)
        os.chmod(executable, 0o755)
        for library in ("liborvane.so", "libovstandin.so"):
            shutil.copy(os.path.join(PREFIX, "lib", library), macos)
        with open(os.path.join(bundle, "Contents", "Info.plist"), "wb") as f:
            plistlib.dump({"CFBundleIdentifier": "org.orvane.pyhost", "CFBundleExecutable": "Py Host",
                           "CFBundleName": "Py Host"}, f)
        return executable

    def test_moves_itself_and_comes_back_from_the_applications_folder(self):
        source = os.path.join(self.home, "Downloads", "Py Host.app")
        target = os.path.join(self.root, "Applications", "Py Host.app")
        executable = self.make_bundle(source)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.home, "LANG": "C",
               "TMPDIR": os.path.join(self.root, "tmp"), "ORVANE_ROOT": self.root, "ORVANE_JOURNAL": self.journal,
               "ORVANE_STANDIN_BIN": self.programs, "ORVANE_ALERT_ANSWERS": "move"}
        # A sanitizer build's runtime and settings.
        for name in ("LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        r = run([executable], env)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("INFO -- Moving myself to the Applications folder", r.stderr)
        self.assertTrue(os.path.isfile(os.path.join(target, "Contents", "MacOS", "Py Host")))
        self.assertFalse(os.path.exists(source), "the old copy stays")

        def relaunched():
            return [c for c in journal_calls(self.journal) if c[:2] == ("host running from", target)]

        deadline = time.time() + 20
        while not relaunched() and time.time() < deadline:
            time.sleep(0.1)
        self.assertTrue(relaunched(), "no relaunched copy reported from %s:\n%s" % (target, open(self.journal).read()))
        self.assertEqual(relaunched()[0][3], "NO", "a pass still in progress after the relaunch")


def main():
    global BUILD, PREFIX
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    BUILD = sys.argv.pop(1)
    work = tempfile.mkdtemp(prefix="orvane-python-test-")
    try:
        PREFIX = os.path.join(work, "prefix")
        installed = subprocess.run(["cmake", "--install", BUILD, "--prefix", PREFIX], capture_output=True, text=True)
        if installed.returncode != 0:
            sys.exit("cmake --install failed:\n" + installed.stdout + installed.stderr)
        result = unittest.main(exit=False, verbosity=2).result
    finally:
        shutil.rmtree(work, ignore_errors=True)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
