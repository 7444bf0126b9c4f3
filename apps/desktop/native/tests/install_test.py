#!/usr/bin/env python3
"""`cmake --install` of a build into a prefix of its own: the binary, a menu entry that
desktop-file-validate accepts and that starts that binary, and the icons in the hicolor theme;
the installed app's window takes its icon from that theme.

    install_test.py CMAKE BUILD_DIR APP_ID
"""

import os
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import binary_test

CMAKE, BUILD, APP_ID = (sys.argv[1:4] + ["", "", ""])[:3]


def png_size(path):
    """(width, height) from a PNG's header."""
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        raise ValueError(f"{path} is not a PNG")
    return struct.unpack(">II", head[16:24])


def desktop_entry(path):
    """The keys of the [Desktop Entry] group."""
    keys, group = {}, None
    for line in Path(path).read_text(encoding="utf-8").splitlines():
        if line.startswith("["):
            group = line.strip("[]")
        elif group == "Desktop Entry" and "=" in line and not line.startswith("#"):
            key, value = line.split("=", 1)
            keys[key] = value
    return keys


class Install(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # A space in the prefix: the menu entry must still start the binary as one argument.
        cls.root = Path(tempfile.mkdtemp(prefix="cuelark-install-"))
        cls.prefix = cls.root / "install root"
        done = subprocess.run([CMAKE, "--install", BUILD, "--prefix", str(cls.prefix)],
                              capture_output=True, text=True)
        if done.returncode != 0:
            shutil.rmtree(cls.root, True)
            raise AssertionError(f"cmake --install failed:\n{done.stdout}{done.stderr}")
        cls.entry = cls.prefix / "share" / "applications" / f"{APP_ID}.desktop"

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, True)

    def test_installs_the_binary_its_entry_and_its_icons(self):
        hicolor = Path("share/icons/hicolor")
        wanted = {
            Path("bin/cuelark-desktop"),
            Path(f"share/applications/{APP_ID}.desktop"),
            hicolor / f"scalable/apps/{APP_ID}.svg",
        } | {hicolor / f"{n}x{n}/apps/{APP_ID}.png" for n in (32, 128, 256)}
        found = {p.relative_to(self.prefix) for p in self.prefix.rglob("*") if not p.is_dir()}
        self.assertEqual(found, wanted)
        self.assertTrue(os.access(self.prefix / "bin/cuelark-desktop", os.X_OK))
        for n in (32, 128, 256):
            with self.subTest(size=n):
                self.assertEqual(png_size(self.prefix / hicolor / f"{n}x{n}/apps/{APP_ID}.png"), (n, n))
        self.assertIn("<svg", (self.prefix / hicolor / f"scalable/apps/{APP_ID}.svg").read_text())

    def test_the_entry_validates_and_starts_the_installed_binary(self):
        validated = subprocess.run(["desktop-file-validate", str(self.entry)], capture_output=True, text=True)
        self.assertEqual(validated.returncode, 0, validated.stdout + validated.stderr)
        self.assertEqual(validated.stdout + validated.stderr, "")
        keys = desktop_entry(self.entry)
        self.assertEqual(keys["Type"], "Application")
        self.assertEqual(keys["Name"], "Cuelark")
        self.assertEqual(keys["Icon"], APP_ID)
        self.assertEqual(keys["StartupWMClass"], APP_ID)
        self.assertLessEqual({"AudioVideo", "Audio"}, set(keys["Categories"].split(";")))
        self.assertEqual(shlex.split(keys["Exec"]), [str(self.prefix / "bin/cuelark-desktop")])

    def test_the_installed_window_takes_its_icon_from_the_theme(self):
        if not shutil.which("Xvfb") or not shutil.which("xprop"):
            self.skipTest("Xvfb or xprop missing")
        display = binary_test.PrivateDisplay()
        self.addCleanup(display.close)
        home = Path(tempfile.mkdtemp(prefix="cuelark-installed-", dir=self.root))
        env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "CUELARK_"))}
        env.update(HOME=str(home), DISPLAY=display.name, SDL_AUDIODRIVER="dummy",
                   DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/bus",
                   XDG_DATA_DIRS=f"{self.prefix / 'share'}:/usr/local/share:/usr/share")
        run = binary_test.Run(env, binary=str(self.prefix / "bin/cuelark-desktop"))
        self.addCleanup(run.stop)
        window = display.wait_for_window("Cuelark", "820x960")
        self.assertIsNotNone(window, run.stderr())
        # The built-in images are 32 and 128 pixels; only the theme has the scalable one, which
        # the toolkit renders at 48.
        icon = display.wait_for_property(window, "_NET_WM_ICON")
        sizes = set(re.findall(r"Icon \((\d+) x \1\)", icon))
        self.assertLessEqual({"32", "48", "128"}, sizes)


if __name__ == "__main__":
    if not shutil.which("desktop-file-validate"):
        # scripts/install-deps installs it: a missing tool is a broken machine, not a skip.
        print("desktop-file-validate not found (Debian desktop-file-utils)")
        sys.exit(1)
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(Install)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
