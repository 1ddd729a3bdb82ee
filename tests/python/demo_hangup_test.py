#!/usr/bin/env python3
"""The demo cleans up when its terminal goes away at the prompt.

Runs scripts/demo.sh in a pseudo-terminal, waits for the prompt, closes the
terminal (the session hangs up) and checks that the sandbox is gone and,
with --disk-image (root, loop devices), that the image is neither mounted
nor attached any more.

usage: demo_hangup_test.py SOURCE_DIR BUILD_DIR [unittest arguments]
"""

import os
import pty
import re
import select
import shutil
import subprocess
import sys
import time
import unittest

SOURCE = BUILD = None


def loop_devices_of(image):
    """The loop devices backed by image, named as given or by its own path,
    also once it has been removed (the kernel then names it with " (deleted)"
    after its path)."""
    names = {image, os.path.realpath(image)}
    names |= {name + " (deleted)" for name in names}
    found = []
    for device in os.listdir("/sys/block"):
        try:
            with open("/sys/block/%s/loop/backing_file" % device) as f:
                backing = f.read().rstrip("\n")
                if backing in names:
                    found.append("/dev/" + device)
        except OSError:
            pass
    return found


def mount_table_field(path):
    """A path as the kernel's mount table writes it."""
    for c in "\\ \t\n":
        path = path.replace(c, "\\%03o" % ord(c))
    return path


class HangUp(unittest.TestCase):
    def hang_up_at_the_prompt(self, *flags):
        pid, terminal = pty.fork()
        if pid == 0:
            os.environ["ORVANE_DEMO_NO_BUILD"] = "1"
            for name in ("ORVANE_ALERT_ANSWERS", "ORVANE_JOURNAL"):
                os.environ.pop(name, None)
            demo = os.path.join(SOURCE, "scripts", "demo.sh")
            os.execv("/bin/bash", ["bash", demo, "--build-dir", BUILD, *flags])
        seen = b""
        deadline = time.time() + 30
        while b"Choose" not in seen and time.time() < deadline:
            ready, _, _ = select.select([terminal], [], [], 0.5)
            if ready:
                try:
                    seen += os.read(terminal, 65536)
                except OSError:
                    break
        os.close(terminal)
        _, status = os.waitpid(pid, 0)
        text = seen.decode("utf-8", "replace")
        self.assertIn("Choose", text, "no prompt:\n" + text)
        sandbox = re.search(r"demo application: (.*?orvane-demo\.\w+)/", text)
        self.assertTrue(sandbox, text)
        self.addCleanup(self.clear_up_after_the_demo, sandbox.group(1))
        self.assertNotEqual(os.waitstatus_to_exitcode(status), 0, "a hang-up is no success")
        return sandbox.group(1), text

    @staticmethod
    def clear_up_after_the_demo(sandbox):
        """What a demo that failed to clean up left: its mount, its loop
        device, its folder."""
        volume = os.path.join(sandbox, "Volumes", "Orvane Demo")
        if os.path.ismount(volume):
            subprocess.run(["umount", volume], check=False)
        # Also when the folder went and the device stayed.
        for device in loop_devices_of(os.path.join(sandbox, "images", "demo.img")):
            subprocess.run(["losetup", "-d", device], check=False)
        if os.path.exists(sandbox):
            shutil.rmtree(sandbox, ignore_errors=True)

    def test_the_sandbox_goes(self):
        sandbox, _ = self.hang_up_at_the_prompt()
        self.assertFalse(os.path.exists(sandbox), sandbox + " is left behind")

    def test_the_disk_image_is_unmounted_and_detached(self):
        if os.geteuid() != 0 or not os.path.exists("/dev/loop-control"):
            self.skipTest("needs root: loop devices")
        sandbox, text = self.hang_up_at_the_prompt("--disk-image")
        image = os.path.join(sandbox, "images", "demo.img")
        self.assertIn("attached as /dev/loop", text)
        with open("/proc/self/mountinfo") as f:
            self.assertNotIn(mount_table_field(os.path.join(sandbox, "Volumes")), f.read())
        self.assertEqual(loop_devices_of(image), [], image + " is still attached")
        self.assertFalse(os.path.exists(sandbox), sandbox + " is left behind")


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    BUILD = sys.argv.pop(2)
    SOURCE = sys.argv.pop(1)
    unittest.main(verbosity=2)
