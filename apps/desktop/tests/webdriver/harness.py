"""What the page tests share: prerequisites and the ctest skip code, a view of the page's
log and boxes, a loopback file server, pedal key presses and mouse clicks through XTest, and
tone files."""

import contextlib
import ctypes
import functools
import http.server
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import unittest
import wave

# The WebDriver client is the shell library's.
sys.path.insert(
    0, os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../../libs/webshell/tests"))
)
import webdriver  # noqa: E402

# ctest reports a test that exits with this code as skipped (SKIP_RETURN_CODE).
SKIP_CODE = 77

MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"
STAMP = re.compile(r"^\[(\d\d):(\d\d):(\d\d)\] ", re.MULTILINE)


def missing_driver():
    if not os.access(webdriver.DRIVER, os.X_OK):
        return f"{webdriver.DRIVER} missing (Debian webkit2gtk-driver)"
    return None


def missing_display_or_driver():
    if not os.environ.get("DISPLAY"):
        return "no X display (scripts/test starts Xvfb)"
    return missing_driver()


def run_suite(test_cases, missing=None):
    """Runs the cases; exits with SKIP_CODE when prerequisites are missing or every case
    skipped, so ctest shows the entry as skipped rather than passed or failed."""
    if missing:
        print(f"skipped: {missing}")
        sys.exit(SKIP_CODE)
    loader = unittest.TestLoader()
    suite = unittest.TestSuite(loader.loadTestsFromTestCase(case) for case in test_cases)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if not result.wasSuccessful():
        sys.exit(1)
    if result.testsRun and len(result.skipped) == result.testsRun:
        sys.exit(SKIP_CODE)
    sys.exit(0)


def artifacts_dir():
    path = os.environ.get("CUELARK_ARTIFACTS") or os.path.join(tempfile.gettempdir(), "cuelark-artifacts")
    os.makedirs(path, exist_ok=True)
    return path


def log_entries(text):
    """Splits the log into its entries: (time stamp, text of the entry with its lines)."""
    parts = STAMP.split(text)
    if parts[0]:
        raise AssertionError(f"log text before the first time stamp: {parts[0]!r}")
    entries = []
    for i in range(1, len(parts), 4):
        hours, minutes, seconds, body = parts[i : i + 4]
        if not body.endswith("\n"):
            raise AssertionError(f"log entry without its final line break: {body!r}")
        if int(hours) > 23 or int(minutes) > 59 or int(seconds) > 59:
            raise AssertionError(f"not a 24-hour time: {hours}:{minutes}:{seconds}")
        entries.append(body[:-1])
    return entries


class PageView:
    """The page as the operator reads it, through a WebDriver session."""

    def __init__(self, session):
        self.session = session

    def _text_of(self, element_id):
        return self.session.execute(
            "const e = document.getElementById(arguments[0]); return e ? e.textContent : null;",
            element_id,
        )

    def log_text(self):
        return self._text_of("log")

    def entries(self):
        return log_entries(self.log_text())

    def status(self):
        return self._text_of("status")

    def subtitle(self):
        return self._text_of("subtitle")

    def hotkey_hint(self):
        return self._text_of("hotkey-hint")

    def wait_for_entry(self, predicate, what, timeout=60):
        return webdriver.wait_until(
            lambda: next((e for e in self.entries() if predicate(e)), None), what, timeout
        )

    def wait_for_entries(self, count, what, timeout=60):
        return webdriver.wait_until(
            lambda: (lambda es: es if len(es) >= count else None)(self.entries()), what, timeout
        )

    def wait_for_status(self, predicate, what, timeout=60):
        return webdriver.wait_until(
            lambda: (lambda s: s if s is not None and predicate(s) else None)(self.status()),
            what,
            timeout,
        )

    def markup_in_boxes(self):
        """Elements inside the text boxes: there must never be any."""
        return self.session.execute(
            "return document.querySelectorAll('#log *, #status *, #subtitle *, #hotkey-hint *').length;"
        )

    def gap_between(self, left_css, right_css):
        """A viewport point in the gap between two buttons of one row."""
        a = self.session.rect(self.session.find(left_css))
        b = self.session.rect(self.session.find(right_css))
        return (a["x"] + a["width"] + b["x"]) / 2, a["y"] + a["height"] / 2


class StaticServer:
    """Serves one folder on a free loopback port for as long as it is open."""

    def __init__(self, folder):
        handler = functools.partial(QuietHandler, directory=folder)
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}/"

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


@contextlib.contextmanager
def _xtest_display(display_name):
    """The X libraries with the argument types used here, and a connection that is flushed to
    the server and closed on leaving."""
    x11 = ctypes.CDLL("libX11.so.6")
    xtst = ctypes.CDLL("libXtst.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XStringToKeysym.restype = ctypes.c_ulong
    x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
    x11.XKeysymToKeycode.restype = ctypes.c_ubyte
    x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    xtst.XTestFakeMotionEvent.argtypes = [
        ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong
    ]
    xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    display = x11.XOpenDisplay(display_name.encode())
    if not display:
        raise RuntimeError("cannot open the X display")
    try:
        yield x11, xtst, display
        x11.XSync(display, 0)
    finally:
        x11.XCloseDisplay(display)


def xtest_chord(display_name, *keysym_names):
    """Presses the keys in order and releases them in reverse, as a pedal's key stroke
    arrives on the X server: through XTest."""
    with _xtest_display(display_name) as (x11, xtst, display):
        codes = []
        for name in keysym_names:
            code = x11.XKeysymToKeycode(display, x11.XStringToKeysym(name.encode()))
            if not code:
                raise RuntimeError(f"no key code for {name}")
            codes.append(code)
        for code in codes:
            xtst.XTestFakeKeyEvent(display, code, 1, 0)
        for code in reversed(codes):
            xtst.XTestFakeKeyEvent(display, code, 0, 0)


def xtest_click(display_name, x, y):
    """A left-button press and release at a point of the screen, through XTest, as the
    operator's mouse gives it: the X server holds it for the window until the window reads it."""
    with _xtest_display(display_name) as (_, xtst, display):
        xtst.XTestFakeMotionEvent(display, -1, int(x), int(y), 0)
        xtst.XTestFakeButtonEvent(display, 1, 1, 0)
        xtst.XTestFakeButtonEvent(display, 1, 0, 0)


def write_tone_wav(path, seconds=2.0, frequency=440.0, rate=44100):
    frames = int(seconds * rate)
    samples = (int(12000 * math.sin(2 * math.pi * frequency * i / rate)) for i in range(frames))
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"".join(struct.pack("<h", s) for s in samples))


def write_tone_mp3(path, seconds=2.0, frequency=440.0):
    """Encodes a tone with LAME, which writes an ID3v2 tag like most players' files have."""
    if not shutil.which("lame"):
        raise unittest.SkipTest("lame missing (Debian lame)")
    tmp = str(path) + ".tone.wav"
    write_tone_wav(tmp, seconds, frequency)
    try:
        subprocess.run(
            ["lame", "--quiet", "--add-id3v2", "--tt", "Tone", tmp, str(path)],
            check=True,
        )
    finally:
        os.remove(tmp)
