"""A small W3C WebDriver client for WebKitGTK's WebKitWebDriver, over the standard library.

The driver runs as a child process on a free loopback port; it launches the browser binary
named in the session's capabilities (MiniBrowser, or an application on the shell started under
automation) with the driver's own environment and working folder.
"""

import base64
import json
import os
import socket
import subprocess
import time
import urllib.error
import urllib.request

DRIVER = "/usr/bin/WebKitWebDriver"
ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf"

# WebDriver's code points for the keys the tests press.
KEY_RETURN = "\ue006"
KEY_ENTER = "\ue007"


class WebDriverError(Exception):
    pass


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(condition, what, timeout=30.0, interval=0.05):
    """Polls until condition() is truthy and returns its value; a generous bound only turns a
    hang into a readable failure, it is not a speed requirement."""
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        last = condition()
        if last:
            return last
        time.sleep(interval)
    raise AssertionError(f"timed out waiting for {what}; last value: {last!r}")


class Driver:
    """One WebKitWebDriver process; the browser it launches inherits env and cwd."""

    def __init__(self, env=None, cwd=None, log_path=None, binary=DRIVER):
        self.port = free_port()
        self._log = open(log_path or os.devnull, "ab")
        self.proc = subprocess.Popen(
            [binary, f"--port={self.port}"],
            env=env,
            cwd=cwd,
            stdout=self._log,
            stderr=subprocess.STDOUT,
        )
        self.base = f"http://127.0.0.1:{self.port}"
        wait_until(self._ready, "WebKitWebDriver to listen", timeout=20)

    def _ready(self):
        if self.proc.poll() is not None:
            raise WebDriverError(f"WebKitWebDriver exited with {self.proc.returncode}")
        try:
            return self.call("GET", "/status").get("ready", False)
        except (OSError, WebDriverError):
            return False

    def call(self, method, path, body=None, timeout=120):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request(
            self.base + path,
            data=data,
            method=method,
            headers={"Content-Type": "application/json; charset=utf-8"},
        )
        try:
            with urllib.request.urlopen(req, timeout=timeout) as reply:
                payload = json.loads(reply.read() or b"{}")
        except urllib.error.HTTPError as err:
            payload = json.loads(err.read() or b"{}")
            value = payload.get("value", {})
            raise WebDriverError(f"{method} {path}: {value.get('error')}: {value.get('message')}")
        return payload.get("value")

    def new_session(self, binary, args):
        caps = {
            "capabilities": {
                "alwaysMatch": {"webkitgtk:browserOptions": {"binary": binary, "args": list(args)}}
            }
        }
        value = self.call("POST", "/session", caps)
        return Session(self, value["sessionId"])

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self._log.close()


class Session:
    def __init__(self, driver, session_id):
        self.driver = driver
        self.id = session_id

    def call(self, method, path="", body=None):
        return self.driver.call(method, f"/session/{self.id}{path}", body)

    def delete(self):
        try:
            self.call("DELETE")
        except (OSError, WebDriverError):
            pass

    def navigate(self, url):
        self.call("POST", "/url", {"url": url})

    def execute(self, script, *args):
        return self.call("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        """The script's last argument is the callback that ends it."""
        return self.call("POST", "/execute/async", {"script": script, "args": list(args)})

    def find(self, css):
        value = self.call("POST", "/element", {"using": "css selector", "value": css})
        return value[ELEMENT_KEY]

    def rect(self, element):
        return self.call("GET", f"/element/{element}/rect")

    def text(self, css):
        return self.call("GET", f"/element/{self.find(css)}/text")

    def _pointer(self, origin, x, y):
        return {
            "type": "pointer",
            "id": "mouse",
            "parameters": {"pointerType": "mouse"},
            "actions": [
                {"type": "pointerMove", "origin": origin, "x": int(x), "y": int(y)},
                {"type": "pointerDown", "button": 0},
                {"type": "pointerUp", "button": 0},
            ],
        }

    def press_element(self, css):
        """A real mouse press and release at the centre of the element."""
        origin = {ELEMENT_KEY: self.find(css)}
        self.call("POST", "/actions", {"actions": [self._pointer(origin, 0, 0)]})
        self.call("DELETE", "/actions")

    def press_at(self, x, y):
        """A real mouse press and release at a point of the viewport."""
        self.call("POST", "/actions", {"actions": [self._pointer("viewport", x, y)]})
        self.call("DELETE", "/actions")

    def type_keys(self, *keys):
        """Presses and releases each key in turn on whatever element has the focus."""
        actions = []
        for key in keys:
            actions += [{"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]
        self.call("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})
        self.call("DELETE", "/actions")

    def screenshot(self, path):
        # The snapshot is the last painted frame: let the page paint what it holds now.
        self.execute_async(
            "const done = arguments[arguments.length - 1];"
            "requestAnimationFrame(() => requestAnimationFrame(() => done(null)));"
        )
        png = base64.b64decode(self.call("GET", "/screenshot"))
        with open(path, "wb") as f:
            f.write(png)
