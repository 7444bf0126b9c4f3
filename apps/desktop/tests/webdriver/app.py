"""The Cuelark application started under automation by WebKitWebDriver: a home folder of its
own, a virtual display of its own (so its global pedal keys and any other test's never meet),
audio on SDL's disk driver, and the page's log and boxes to read.

Which binary: `--app PATH` on the command line, else the CUELARK_APP environment variable;
CMake passes the cuelark-desktop target's file. The arguments that put the binary under
automation are CUELARK_APP_ARGS (split on spaces), "--automation" by default."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import harness
import webdriver

DEFAULT_ARGS = "--automation"
# The default pedal keys are held with "option", which the X11 hot keys take as Alt.
PEDAL_MODIFIER = "Alt_L"
PEDAL_KEYS = {"Previous": "4", "Next": "5", "Play/Pause": "2", "Stop": "3"}


def app_binary(flag="--app", env="CUELARK_APP"):
    """The binary named after flag on the command line (an empty name counts as none), else
    the one in the environment variable env."""
    argv = sys.argv
    if flag in argv:
        i = argv.index(flag)
        if i + 1 < len(argv) and argv[i + 1]:
            return argv[i + 1]
    return os.environ.get(env) or None


def missing_prerequisites(binary):
    # The application gets a display of its own, so no DISPLAY is needed here.
    missing = harness.missing_driver()
    if missing:
        return missing
    if not binary:
        return "no application binary: the cuelark-desktop target is not built yet (or set CUELARK_APP)"
    if not os.access(binary, os.X_OK):
        return f"application binary {binary} not found"
    if not shutil.which("Xvfb"):
        return "Xvfb missing"
    return None


class PrivateDisplay:
    """An Xvfb server on a display number it picks itself."""

    def __init__(self):
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
            pass_fds=(write_fd,),
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        os.close(write_fd)
        with os.fdopen(read_fd) as r:
            number = r.readline().strip()
        if not number:
            self.proc.kill()
            raise RuntimeError("Xvfb did not start")
        self.name = f":{number}"

    def close(self):
        self.proc.terminate()
        self.proc.wait()


def descendants(pid):
    """Process ids below pid, nearest first, read from /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat.rsplit(")", 1)[1].split()[1])
        children.setdefault(ppid, []).append(int(entry))
    found, queue = [], [pid]
    while queue:
        for child in children.get(queue.pop(0), []):
            found.append(child)
            queue.append(child)
    return found


class App:
    def __init__(self, binary, name):
        self.binary = os.path.abspath(binary)
        self.name = name
        self.home = Path(tempfile.mkdtemp(prefix="cuelark-app-"))
        self.song_book = self.home / "Desktop" / "Song Book"
        # The per-application data folder the shell picks under this home.
        self.data_dir = self.home / ".local" / "share" / "org.cuelark.desktop"
        self.audio_out = self.home / "audio-out.raw"
        self.display = None
        self.driver = None
        self.session = None
        self.page = None

    def environment(self):
        env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_") or k == "XDG_RUNTIME_DIR"}
        for key in ("CUELARK_ROOT", "CUELARK_DATA", "USERPROFILE"):
            env.pop(key, None)
        env.update(
            HOME=str(self.home),
            DISPLAY=self.display.name,
            SDL_AUDIODRIVER="disk",
            SDL_DISKAUDIOFILE=str(self.audio_out),
        )
        return env

    def start(self, before_launch=None):
        """Starts the application and waits for its first status line. before_launch, when
        given, is called with the display's name once the display runs, before the application
        starts on it."""
        self.display = PrivateDisplay()
        if before_launch:
            before_launch(self.display.name)
        log = os.path.join(harness.artifacts_dir(), f"{self.name}.log")
        # The working folder is the fresh home, so no older configuration under "scripts" is found.
        self.driver = webdriver.Driver(env=self.environment(), cwd=str(self.home), log_path=log)
        args = os.environ.get("CUELARK_APP_ARGS", DEFAULT_ARGS).split()
        self.session = self.driver.new_session(self.binary, args)
        self.page = harness.PageView(self.session)
        self.page.wait_for_status(lambda s: s != "Loading…", "the first status line")
        return self

    def invoke(self, cmd, args=None):
        """A command sent over the application's own bridge, as the page sends it."""
        result = self.session.execute_async(
            "const done = arguments[arguments.length - 1];"
            "window.__WEBSHELL__.core.invoke(arguments[0], arguments[1])"
            "  .then((reply) => done({reply}), (err) => done({error: String(err)}));",
            cmd,
            args or {},
        )
        if "error" in result:
            raise AssertionError(f"{cmd} was rejected: {result['error']}")
        return result["reply"]

    def pedal(self, label):
        harness.xtest_chord(self.display.name, PEDAL_MODIFIER, PEDAL_KEYS[label])

    def clicker(self, css):
        """A real mouse click at the centre of the element, made by calling what this returns:
        it goes through the X server rather than WebDriver, so that it can be made while the
        application's event loop is busy. The element's place is read now, while the page
        still answers."""
        rect = self.session.rect(self.session.find(css))
        origin = self.session.execute("return [window.screenX, window.screenY];")
        x = origin[0] + rect["x"] + rect["width"] / 2
        y = origin[1] + rect["y"] + rect["height"] / 2
        return lambda: harness.xtest_click(self.display.name, x, y)

    def window_titles(self):
        """The titles of the windows on the application's display."""
        tree = subprocess.run(
            ["xwininfo", "-root", "-tree"], env={"DISPLAY": self.display.name}, capture_output=True, text=True
        ).stdout
        return [line.split('"')[1] for line in tree.splitlines() if line.count('"') >= 2]

    def application_pid(self):
        """The application's own process among those the driver started."""
        for pid in self.app_processes():
            if os.path.realpath(f"/proc/{pid}/exe") == os.path.realpath(self.binary):
                return pid
        return None

    def close_window(self):
        """Closes the window as the operator does; the WebDriver session ends with it."""
        self.session.delete()
        self.session = None

    def app_processes(self):
        """The application and the processes it started (web, network processes)."""
        return descendants(self.driver.proc.pid) if self.driver else []

    def close(self):
        leftovers = self.app_processes()
        if self.session:
            self.session.delete()
        if self.driver:
            self.driver.close()
        # Whatever the driver left running was started by it for this test: end it by id.
        deadline = time.monotonic() + 5
        for pid in leftovers:
            while time.monotonic() < deadline and os.path.exists(f"/proc/{pid}") and not _zombie(pid):
                time.sleep(0.05)
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        if self.display:
            self.display.close()
        shutil.rmtree(self.home, ignore_errors=True)


def ended(pid):
    """True once the process is gone or only waits to be reaped."""
    return not os.path.exists(f"/proc/{pid}") or _zombie(pid)


def _zombie(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True
