#!/usr/bin/env python3
"""The pedal hint in the real application under Xvfb: the keys in force, whether the pedals run
and why not, and what is wrong with their file, asked anew after each pedal press. Skipped until
the application is built.

    apps/desktop/tests/webdriver/pedal_hint_test.py --app build/test/apps/desktop/cuelark-desktop
"""

import ctypes
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import app  # noqa: E402
import harness  # noqa: E402
import webdriver  # noqa: E402

BINARY = app.app_binary()
RUNNING = " (keep the app running; window need not be frontmost)"
DEFAULT_KEYS = "Alt+4 Previous · Alt+5 Next · Alt+2 Play/Pause · Alt+3 Stop"
CTRL_KEYS = "Ctrl+4 Previous · Ctrl+5 Next · Ctrl+2 Play/Pause · Ctrl+3 Stop"


class KeyHolder:
    """Another program on the display that holds Alt+4, as a second copy of the app would."""

    MOD1_MASK = 1 << 3
    GRAB_MODE_ASYNC = 1

    def __init__(self, display_name):
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XStringToKeysym.restype = ctypes.c_ulong
        x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XGrabKey.argtypes = [
            ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
            ctypes.c_int,
        ]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x11 = x11
        self.display = x11.XOpenDisplay(display_name.encode())
        if not self.display:
            raise RuntimeError("cannot open the X display")
        code = x11.XKeysymToKeycode(self.display, x11.XStringToKeysym(b"4"))
        root = x11.XDefaultRootWindow(self.display)
        x11.XGrabKey(self.display, code, self.MOD1_MASK, root, 1, self.GRAB_MODE_ASYNC, self.GRAB_MODE_ASYNC)
        # Held by the server before the application asks for the same key.
        x11.XSync(self.display, 0)

    def close(self):
        self.x11.XCloseDisplay(self.display)


class PedalHint(unittest.TestCase):
    def setUp(self):
        self.app = app.App(BINARY, f"pedal_hint_test-{self._testMethodName}")
        self.addCleanup(self.app.close)

    def write_pedal_file(self, text):
        self.app.data_dir.mkdir(parents=True, exist_ok=True)
        (self.app.data_dir / "config.hotkey.json").write_text(text, encoding="utf-8")

    def test_running_pedals_show_their_keys_by_the_linux_modifier(self):
        page = self.app.start().page
        self.assertEqual(page.hotkey_hint(), f"Foot pedals: {DEFAULT_KEYS}{RUNNING}")

    def test_keys_another_program_holds_leave_the_pedals_off_and_say_why(self):
        holders = []
        self.addCleanup(lambda: [holder.close() for holder in holders])
        page = self.app.start(before_launch=lambda display: holders.append(KeyHolder(display))).page
        self.assertEqual(
            page.hotkey_hint(),
            "Foot pedals not running: Failed to register Previous hotkey: Alt+4 is already taken by"
            f" another program (keys: {DEFAULT_KEYS})",
        )

    def test_an_unusable_file_is_said_and_a_pedal_press_brings_the_hint_up_to_date(self):
        self.write_pedal_file("")
        page = self.app.start().page
        unusable = page.hotkey_hint()
        self.assertTrue(
            unusable.startswith(f"Foot pedals: {DEFAULT_KEYS}{RUNNING} — config.hotkey.json cannot be used ("),
            unusable,
        )
        self.assertTrue(unusable.endswith("), so the default keys are in force"), unusable)

        # The pedals restart on the operator's own keys; the page learns of it at the next press.
        self.write_pedal_file('{"modifier": "ctrl"}')
        self.assertTrue(self.app.invoke("restart_hotkey")["ok"])
        self.assertEqual(page.hotkey_hint(), unusable)
        before = page.entries()
        harness.xtest_chord(self.app.display.name, "Control_L", "5")
        page.wait_for_entries(len(before) + 1, "the Next pedal's line")
        self.assertEqual(page.entries()[len(before)], "✓ Pedal Next: Already on last song")
        webdriver.wait_until(
            lambda: page.hotkey_hint() == f"Foot pedals: {CTRL_KEYS}{RUNNING}", "the hint of the new keys"
        )


if __name__ == "__main__":
    harness.run_suite([PedalHint], app.missing_prerequisites(BINARY))
