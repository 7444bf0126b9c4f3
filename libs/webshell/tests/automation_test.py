#!/usr/bin/env python3
"""Drives the example application through WebKit's WebDriver: the embedded page is rendered,
its DOM can be read, and a command goes through the shell's bridge."""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from webdriver_client import Driver  # noqa: E402


def wait_for_text(driver, selector, wanted):
    # The page greets itself asynchronously after load; poll the DOM until it has.
    element = driver.find_css(selector)
    for _ in range(400):
        text = driver.text_of(element)
        if text == wanted:
            return text
        time.sleep(0.025)
    return driver.text_of(element)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    parser.add_argument("--app", required=True)
    args = parser.parse_args()

    failures = []

    def check(what, got, wanted):
        if got != wanted:
            failures.append(f"{what}: got {got!r}, wanted {wanted!r}")

    driver = Driver(args.driver, args.app, ["--automation"])
    try:
        check("url", driver.current_url(), "webshell://app/index.html")
        check("title", driver.title(), "Webshell hello")
        check("greeting", wait_for_text(driver, "#greeting", "Hello, page!"), "Hello, page!")
        driver.set_timeouts(30000)
        reply = driver.execute_async(
            "const done = arguments[arguments.length - 1];"
            "window.__WEBSHELL__.core.invoke('greet', { name: arguments[0] })"
            "  .then((r) => done({ ok: r.text }), (e) => done({ error: e.message }));",
            "driver")
        check("greet through the bridge", reply, {"ok": "Hello, driver!"})
        refused = driver.execute_async(
            "const done = arguments[arguments.length - 1];"
            "window.__WEBSHELL__.core.invoke('greet', {})"
            "  .then((r) => done({ ok: r }), (e) => done({ error: e.message }));")
        check("missing argument", refused, {"error": "command greet missing required key name"})
        check("event reached the page", wait_for_text(driver, "#ticks", "1"), "1")
    finally:
        driver.quit()

    for failure in failures:
        print("FAIL:", failure)
    print("automation test:", "failed" if failures else "passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
