#!/usr/bin/env python3
"""The page on its own in WebKitGTK (MiniBrowser), served over loopback without the shell's
script object: what the operator sees when the bridge is missing, and which presses act.
With `--host PATH` (the cuelark_page_host program), also the page behind the real shell with
none of the application's commands, where every request is rejected by the shell."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import app  # noqa: E402
import harness  # noqa: E402
import webdriver  # noqa: E402

PAGE_DIR = os.environ.get("CUELARK_PAGE_DIR") or os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "src"
)
NOT_READY = "Error: Webshell API not ready — rebuild and restart the app"
HOST = app.app_binary("--host", "CUELARK_PAGE_HOST")


class PageWithoutShell(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = harness.StaticServer(os.path.abspath(PAGE_DIR))
        cls.driver = webdriver.Driver(log_path=os.path.join(harness.artifacts_dir(), "page_alone_driver.log"))
        cls.session = cls.driver.new_session(harness.MINIBROWSER, ["--automation"])
        cls.session.call("POST", "/window/rect", {"width": 820, "height": 960})
        cls.page = harness.PageView(cls.session)

    @classmethod
    def tearDownClass(cls):
        cls.session.delete()
        cls.driver.close()
        cls.server.close()

    def setUp(self):
        self.session.navigate(self.server.url + "index.html")
        # The start-up sequence has run to its end once the first status read has failed.
        self.page.wait_for_status(lambda s: s == "Could not read status", "the failed status read")

    def test_start_up_and_a_press_without_the_shell(self):
        self.assertEqual(self.page.subtitle(), "Cuelark")
        self.assertEqual(self.page.hotkey_hint(), "Loading foot pedal hotkeys…")
        self.assertEqual(self.page.log_text(), "", "no paths are logged without the bridge")

        self.session.press_element('button[data-cmd="transport_play"]')
        entries = self.page.wait_for_entries(2, "the press's two log lines")
        self.assertEqual(entries, ["… Play", f"✗ Play: {NOT_READY}"])
        self.assertEqual(self.page.status(), "Could not read status")

    def test_the_log_keeps_every_line_and_shows_the_last(self):
        presses = 12  # more lines than the 200-pixel box shows
        for _ in range(presses):
            self.session.press_element('button[data-cmd="transport_pause"]')
        entries = self.page.wait_for_entries(2 * presses, "every press's lines")
        self.assertEqual(entries, ["… Pause", f"✗ Pause: {NOT_READY}"] * presses)
        overflow, hidden_below = self.session.execute(
            "const log = document.getElementById('log');"
            "return [log.scrollHeight > log.clientHeight,"
            "        log.scrollHeight - log.clientHeight - log.scrollTop];"
        )
        self.assertTrue(overflow)
        self.assertLessEqual(hidden_below, 1, "the log is scrolled to its end")

    def test_only_a_pointer_press_on_a_button_runs_a_command(self):
        page, session = self.page, self.session
        gap = page.gap_between('button[data-cmd="sync_catalog"]', 'button[data-cmd="build_show"]')
        session.press_at(*gap)
        for css in ["#log", ".hint", "#status", ".label", "h1"]:
            session.press_element(css)

        # Return, Enter and space on a focused button would make a click: nothing listens for it.
        session.execute('document.querySelector(\'button[data-cmd="show_start"]\').focus();')
        session.type_keys(webdriver.KEY_RETURN, webdriver.KEY_ENTER, " ")

        # Events are handled in order, so once this press shows, the ones before it have been
        # handled too: any line they had made would stand before it.
        session.press_element('button[data-cmd="transport_stop"]')
        entries = page.wait_for_entries(2, "the Stop press's log lines")
        self.assertEqual(entries, ["… Stop", f"✗ Stop: {NOT_READY}"])


@unittest.skipUnless(HOST and os.access(HOST, os.X_OK), "no page host: the webshell library is not built")
class PageBehindTheShellWithoutCommands(unittest.TestCase):
    def test_rejected_requests(self):
        host = app.App(HOST, "page_host")
        self.addCleanup(host.close)
        page = host.start().page
        self.assertEqual(page.status(), "Could not read status")
        self.assertEqual(page.subtitle(), "Cuelark")
        self.assertEqual(page.log_text(), "", "a rejected catalog_paths logs nothing")

        host.session.press_element('button[data-cmd="show_next"]')
        entries = page.wait_for_entries(2, "the press's two log lines")
        self.assertEqual(entries[0], "… Next")
        self.assertTrue(entries[1].startswith("✗ Next: Error: "), entries[1])
        self.assertNotIn("API not ready", entries[1])
        self.assertIn("show_next", entries[1], "the shell's error names the command")


if __name__ == "__main__":
    missing = harness.missing_display_or_driver()
    if not missing and not os.access(harness.MINIBROWSER, os.X_OK):
        missing = f"{harness.MINIBROWSER} missing (Debian libwebkit2gtk-4.1-0)"
    harness.run_suite([PageWithoutShell, PageBehindTheShellWithoutCommands], missing)
