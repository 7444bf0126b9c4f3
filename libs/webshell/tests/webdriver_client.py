"""A small WebDriver client over urllib, enough to drive an application on the web-view
shell through WebKitWebDriver."""

import json
import os
import socket
import subprocess
import time
import urllib.error
import urllib.request


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class WebDriverError(Exception):
    pass


class Driver:
    def __init__(self, driver_binary, app_binary, app_args, env=None):
        self.port = free_port()
        self.base = f"http://127.0.0.1:{self.port}"
        self.process = subprocess.Popen(
            [driver_binary, f"--port={self.port}"],
            env=env if env is not None else os.environ.copy(),
            stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE,
        )
        self._wait_until_listening()
        capabilities = {
            "capabilities": {
                "alwaysMatch": {
                    "webkitgtk:browserOptions": {"binary": app_binary, "args": list(app_args)}
                }
            }
        }
        reply = self._request("POST", "/session", capabilities)
        self.session = reply["sessionId"]

    def _wait_until_listening(self):
        for _ in range(200):
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=0.2):
                    return
            except OSError:
                if self.process.poll() is not None:
                    raise WebDriverError("WebKitWebDriver ended: " + self.process.stderr.read().decode())
                time.sleep(0.05)
        raise WebDriverError("WebKitWebDriver does not listen")

    def _request(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(
            self.base + path, data=data, method=method,
            headers={"Content-Type": "application/json; charset=utf-8"})
        try:
            with urllib.request.urlopen(request, timeout=60) as response:
                payload = json.loads(response.read().decode() or "{}")
        except urllib.error.HTTPError as e:
            raise WebDriverError(f"{method} {path}: {e.code} {e.read().decode()}") from None
        return payload.get("value", payload)

    def _session(self, method, path, body=None):
        return self._request(method, f"/session/{self.session}{path}", body)

    def current_url(self):
        return self._session("GET", "/url")

    def title(self):
        return self._session("GET", "/title")

    def find_css(self, selector):
        element = self._session("POST", "/element", {"using": "css selector", "value": selector})
        return next(iter(element.values()))

    def text_of(self, element):
        return self._session("GET", f"/element/{element}/text")

    def execute(self, script, *args):
        return self._session("POST", "/execute/sync", {"script": script, "args": list(args)})

    def execute_async(self, script, *args):
        return self._session("POST", "/execute/async", {"script": script, "args": list(args)})

    def set_timeouts(self, script_ms):
        self._session("POST", "/timeouts", {"script": script_ms})

    def quit(self):
        try:
            if getattr(self, "session", None):
                self._request("DELETE", f"/session/{self.session}")
        finally:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
