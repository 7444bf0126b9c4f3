#!/usr/bin/env python3
"""Drives the example application through WebKit's WebDriver: the embedded page is rendered,
its DOM can be read, and a command goes through the shell's bridge."""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webdriver  # noqa: E402


def wait_for_text(session, selector, wanted):
    # The page greets itself asynchronously after load; poll the DOM until it has.
    element = session.find(selector)
    for _ in range(400):
        text = session.call("GET", f"/element/{element}/text")
        if text == wanted:
            return text
        time.sleep(0.025)
    return session.call("GET", f"/element/{element}/text")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    parser.add_argument("--app", required=True)
    args = parser.parse_args()

    failures = []

    def check(what, got, wanted):
        if got != wanted:
            failures.append(f"{what}: got {got!r}, wanted {wanted!r}")

    driver = webdriver.Driver(binary=args.driver)
    session = None
    try:
        session = driver.new_session(args.app, ["--automation"])
        check("url", session.call("GET", "/url"), "webshell://app/index.html")
        check("title", session.call("GET", "/title"), "Webshell hello")
        check("greeting", wait_for_text(session, "#greeting", "Hello, page!"), "Hello, page!")
        session.call("POST", "/timeouts", {"script": 30000})
        reply = session.execute_async(
            "const done = arguments[arguments.length - 1];"
            "window.__WEBSHELL__.core.invoke('greet', { name: arguments[0] })"
            "  .then((r) => done({ ok: r.text }), (e) => done({ error: e.message }));",
            "driver")
        check("greet through the bridge", reply, {"ok": "Hello, driver!"})
        refused = session.execute_async(
            "const done = arguments[arguments.length - 1];"
            "window.__WEBSHELL__.core.invoke('greet', {})"
            "  .then((r) => done({ ok: r }), (e) => done({ error: e.message }));")
        check("missing argument", refused, {"error": "command greet missing required key name"})
        check("event reached the page", wait_for_text(session, "#ticks", "1"), "1")
    finally:
        if session is not None:
            session.delete()
        driver.close()

    for failure in failures:
        print("FAIL:", failure)
    print("automation test:", "failed" if failures else "passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
