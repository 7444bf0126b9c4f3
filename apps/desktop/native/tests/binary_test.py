#!/usr/bin/env python3
"""The real cuelark-desktop under a virtual display of its own: it starts, shows its window and
reports its pedals on standard error; a start that cannot go on stops with exit code 101; a
display that goes away is named on standard error as the app ends.

    binary_test.py build/gcc/apps/desktop/native/cuelark-desktop
"""

import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from pathlib import Path

# One Xvfb starter for every test of the application: the page harness's.
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "webdriver"))
import app  # noqa: E402

SKIP_CODE = 77
BINARY = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else ""
BUNDLE_ID = "org.cuelark.desktop"
# Long enough for a sanitizer build on a busy machine; the tests never wait on a timer
# when things work.
PATIENCE = 120


class PrivateDisplay(app.PrivateDisplay):
    """The page harness's own Xvfb, with a look at the windows on it."""

    def x11(self, *command):
        return subprocess.run(command, env={"DISPLAY": self.name}, capture_output=True, text=True).stdout

    def window(self, title, size):
        """The id of the top-level window with that title and size (such as "820x960"), or None."""
        for line in self.x11("xwininfo", "-root", "-tree").splitlines():
            fields = line.split()
            if f'"{title}"' in line and any(f.startswith(size + "+") for f in fields):
                return fields[0]
        return None

    def wait_for_window(self, title, size):
        deadline = time.monotonic() + PATIENCE
        while not self.window(title, size) and time.monotonic() < deadline:
            time.sleep(0.2)
        return self.window(title, size)

    def wait_for_property(self, window, name):
        """What xprop says of the window's property once the window has it: the toolkit sets
        the icon after the window is already listed with its title and size."""
        deadline = time.monotonic() + PATIENCE
        said = self.x11("xprop", "-id", window, name)
        while not said.startswith(name + "(") and time.monotonic() < deadline:
            time.sleep(0.2)
            said = self.x11("xprop", "-id", window, name)
        return said


class Run:
    """One start of the binary, its standard error collected as it comes."""

    def __init__(self, env, user=None, binary=None):
        preexec = None
        if user is not None:
            def preexec():
                os.setgid(user)
                os.setuid(user)
        self.proc = subprocess.Popen(
            [binary or BINARY], env=env, cwd=env.get("HOME", "/"), stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, preexec_fn=preexec,
        )
        self.lines = []
        self.changed = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.proc.stderr:
            with self.changed:
                self.lines.append(line.rstrip("\n"))
                self.changed.notify_all()

    def wait_for_line(self, wanted):
        deadline = time.monotonic() + PATIENCE
        with self.changed:
            while wanted not in self.lines and time.monotonic() < deadline:
                self.changed.wait(deadline - time.monotonic())
            return wanted in self.lines

    def finish(self):
        """The exit code of a process that stops on its own."""
        code = self.proc.wait(timeout=PATIENCE)
        self.reader.join(PATIENCE)
        return code

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.reader.join(5)

    def stderr(self):
        return "\n".join(self.lines)


class DesktopBinary(unittest.TestCase):
    def setUp(self):
        self.display = PrivateDisplay()
        self.addCleanup(self.display.close)
        self.home = Path(tempfile.mkdtemp(prefix="cuelark-binary-"))
        self.addCleanup(shutil.rmtree, self.home, True)

    def environment(self, **changes):
        env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_") and not k.startswith("CUELARK_")}
        env.pop("USERPROFILE", None)
        env.update(HOME=str(self.home), DISPLAY=self.display.name, SDL_AUDIODRIVER="dummy",
                   DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/bus")
        env.update(changes)
        return {k: v for k, v in env.items() if v is not None}

    def test_starts_with_its_window_and_pedals(self):
        run = Run(self.environment())
        self.addCleanup(run.stop)
        self.assertTrue(run.wait_for_line("Foot pedal hotkeys started (X11)"), run.stderr())
        window = self.display.wait_for_window("Cuelark", "820x960")
        self.assertIsNotNone(window, self.display.x11("xwininfo", "-root", "-tree"))
        icon = self.display.wait_for_property(window, "_NET_WM_ICON")
        self.assertIn("Icon (128 x 128)", icon)
        self.assertIn("Icon (32 x 32)", icon)
        self.assertIsNone(run.proc.poll())
        data = self.home / ".local" / "share" / BUNDLE_ID
        for name in ("config.catalog.json", "config.hotkey.json", "hotkey.log"):
            self.assertTrue((data / name).is_file(), name)
        self.assertTrue((self.home / "Desktop" / "Song Book" / "catalogs").is_dir())

    def test_a_lost_display_is_said_before_the_app_ends(self):
        run = Run(self.environment())
        self.addCleanup(run.stop)
        # Both connections to the server are open: the window's and the pedals' own.
        self.assertTrue(run.wait_for_line("Foot pedal hotkeys started (X11)"), run.stderr())
        self.assertIsNotNone(self.display.wait_for_window("Cuelark", "820x960"))
        self.display.close()
        code = run.finish()
        self.assertEqual(code, 1, run.stderr())
        said = f"webshell: the connection to the display {self.display.name} was lost"
        self.assertEqual(run.lines.count(said), 1, run.stderr())

    def test_an_unresolvable_home_stops_the_start(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to run as a user without a user-database entry")
        uid = next(u for u in range(54321, 60000) if not _has_entry(u))
        os.chmod(self.home, 0o777)
        run = Run(self.environment(HOME=None), user=uid)
        code = run.finish()
        self.assertEqual(code, 101, run.stderr())
        self.assertTrue(any(line.startswith("app data dir: ") for line in run.lines), run.stderr())

    def test_a_file_where_the_song_book_belongs_stops_the_start(self):
        (self.home / "Desktop").mkdir()
        (self.home / "Desktop" / "Song Book").write_text("not a folder")
        run = Run(self.environment())
        code = run.finish()
        self.assertEqual(code, 101, run.stderr())
        self.assertTrue(any(line.startswith('init show controller: Io("') for line in run.lines), run.stderr())


def _has_entry(uid):
    try:
        pwd.getpwuid(uid)
        return True
    except KeyError:
        return False


if __name__ == "__main__":
    missing = None
    if not BINARY or not os.access(BINARY, os.X_OK):
        missing = f"binary {BINARY!r} not found"
    elif not shutil.which("Xvfb") or not shutil.which("xwininfo"):
        missing = "Xvfb or xwininfo missing"
    if missing:
        print(f"skipped: {missing}")
        sys.exit(SKIP_CODE)
    result = unittest.TextTestRunner(verbosity=2).run(unittest.defaultTestLoader.loadTestsFromTestCase(DesktopBinary))
    sys.exit(0 if result.wasSuccessful() else 1)
