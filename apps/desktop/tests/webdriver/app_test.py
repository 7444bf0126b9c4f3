#!/usr/bin/env python3
"""The page in the real application under Xvfb: the start-up sequence, replies in the log,
dropped presses, pedal events and markup in messages. Skipped until the application is built.

    apps/desktop/tests/webdriver/app_test.py --app build/test/apps/desktop/cuelark-desktop
"""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import app  # noqa: E402
import harness  # noqa: E402
import webdriver  # noqa: E402

BINARY = app.app_binary()
NO_SHOW = "No setlist loaded yet (build live show setlist first)"
MARKUP_NAME = "<img src=x onerror=window.__cuelarkInjected=1>"


class PageInTheApp(unittest.TestCase):
    def setUp(self):
        self.app = app.App(BINARY, f"app_test-{self._testMethodName}")
        self.addCleanup(self.app.close)

    def later_entries(self, before):
        return self.app.page.entries()[len(before) :]

    def test_start_up_sequence(self):
        page = self.app.start().page
        self.assertEqual(page.subtitle(), "Cuelark · v0.1.0 · Booth · Auto-play: Off")
        hint = page.hotkey_hint()
        self.assertTrue(hint.startswith("Foot pedals: "), hint)
        self.assertTrue(hint.endswith(" (keep the app running; window need not be frontmost)"), hint)
        song_book = self.app.song_book
        paths = page.entries()[0]
        self.assertEqual(
            paths.split("\n")[:3],
            [
                "Paths",
                f"Song Book folder: {song_book}",
                f"Song Book Excel: {song_book}/catalogs/Song Book.xlsx",
            ],
        )
        self.assertEqual(page.status(), NO_SHOW)

    def test_replies_are_logged_under_one_time_stamp(self):
        page, session = self.app.start().page, self.app.session
        cases = [
            ("show_next", ["… Next", "✓ Next\nAlready on last song"]),
            (
                "show_start",
                [
                    "… Start (song 1)",
                    "✗ Start (song 1)\nInternal: Setlist is empty. Fill Show Order in Song Book.xlsx,"
                    " click Build Live Show Setlist, then Start.",
                ],
            ),
            ("transport_stop", ["… Stop", "✓ Stop\nStop"]),
        ]
        for cmd, expected in cases:
            with self.subTest(cmd=cmd):
                before = page.entries()
                session.press_element(f'button[data-cmd="{cmd}"]')
                page.wait_for_entries(len(before) + 2, f"the {cmd} reply")
                self.assertEqual(self.later_entries(before), expected)
                self.assertEqual(page.status(), NO_SHOW)

    def test_a_press_while_a_command_runs_is_dropped(self):
        page, session = self.app.start().page, self.app.session
        before = page.entries()
        # Two presses in one task: the first command's reply cannot have arrived in between.
        session.execute(
            "const b = document.querySelector('button[data-cmd=\"show_next\"]');"
            "for (let i = 0; i < 2; i++) b.dispatchEvent(new PointerEvent('pointerdown', {bubbles: true}));"
        )
        page.wait_for_entries(len(before) + 2, "the first press's reply")
        self.assertEqual(self.later_entries(before), ["… Next", "✓ Next\nAlready on last song"])
        # Once that command is over, a press acts again.
        session.press_element('button[data-cmd="show_next"]')
        page.wait_for_entries(len(before) + 4, "the later press's reply")

    def test_a_press_made_while_a_long_command_holds_the_window_is_dropped(self):
        # A Song Book of many files keeps Build Song Book, and so the window's event loop, busy.
        seed = self.app.home / "seed.wav"
        harness.write_tone_wav(seed, seconds=0.1)
        self.app.song_book.mkdir(parents=True)
        for i in range(40000):
            os.link(seed, self.app.song_book / f"Song {i}.wav")
        page, session = self.app.start().page, self.app.session
        press_build = self.app.clicker('button[data-cmd="sync_catalog"]')
        press_next = self.app.clicker('button[data-cmd="show_next"]')
        # When each press was made and when the build's reply reached the log, on one clock.
        session.execute(
            "const seen = (window.__seen = {presses: [], reply: null});"
            "document.addEventListener('pointerdown', (e) => seen.presses.push(e.timeStamp), true);"
            "new MutationObserver(() => {"
            "  if (seen.reply === null && /[✓✗] Build Song Book\\n/.test(document.getElementById('log').textContent))"
            "    seen.reply = performance.now();"
            "}).observe(document.getElementById('log'), {childList: true, characterData: true, subtree: true});"
        )
        before = page.entries()
        press_build()
        time.sleep(1)
        press_next()
        # No WebDriver call while the window is held: one that waits too long fails on its own.
        song_book_file = self.app.song_book / "catalogs" / "Song Book.xlsx"
        webdriver.wait_until(song_book_file.is_file, "the Song Book to be written", timeout=300)
        page.wait_for_entries(len(before) + 2, "the build's reply", timeout=300)
        # A later press through WebDriver reaches the page after the click the window held.
        session.press_element('button[data-cmd="transport_stop"]')
        page.wait_for_entry(lambda e: e.startswith("✓ Stop"), "the Stop reply")
        seen = session.execute("return window.__seen;")
        if len(seen["presses"]) < 2 or seen["presses"][1] >= seen["reply"]:
            self.skipTest("the build ended before the second press: too few files for this machine")
        later = self.later_entries(before)
        self.assertEqual(later[0], "… Build Song Book")
        self.assertTrue(later[1].startswith("✓ Build Song Book\nSong Book: 40000 songs\n"), later[1])
        self.assertEqual(later[2:], ["… Stop", "✓ Stop\nStop"])

    def test_a_pedal_line_is_logged_and_refreshes_the_status(self):
        page, session = self.app.start().page, self.app.session
        # Only the event's own refresh may touch the status box: a failing pedal sends no
        # "hotkey-status", and the periodic refresh is stopped for this test.
        session.execute(
            "const last = setTimeout(() => {}, 0);"
            "for (let id = 0; id <= last; id++) clearInterval(id);"
            "document.getElementById('status').textContent = 'before the pedal';"
        )
        self.app.pedal("Play/Pause")
        line = page.wait_for_entry(lambda e: "Pedal" in e, "the pedal's log line")
        self.assertEqual(line, "✗ Pedal Play/Pause: Audio: Audio: No track loaded yet")
        page.wait_for_status(lambda s: s == NO_SHOW, "the status refreshed after the pedal line")

    def test_markup_in_a_song_title_shows_as_text(self):
        folder = self.app.home / "Markup"
        folder.mkdir()
        harness.write_tone_wav(folder / f"{MARKUP_NAME}.wav", seconds=0.5)
        self.app.start()
        page, session = self.app.page, self.app.session
        reply = self.app.invoke("load_show_folder", {"folder": str(folder)})
        self.assertEqual(reply, {"ok": True, "message": "Loaded 1 songs", "status": "1 songs · show not started"})

        before = page.entries()
        session.press_element('button[data-cmd="show_start"]')
        page.wait_for_entries(len(before) + 2, "the Start reply")
        self.assertEqual(
            self.later_entries(before)[1],
            f"✓ Start (song 1)\nSelected: {MARKUP_NAME} · Loaded (press Play or foot pedal B)",
        )
        self.assertEqual(page.status(), f"Now playing 1/1: {MARKUP_NAME}")
        self.assertEqual(page.markup_in_boxes(), 0)
        self.assertIsNone(session.execute("return window.__cuelarkInjected ?? null;"))

    def test_closing_the_window_ends_the_application_even_with_the_folder_picker_open(self):
        self.app.start()
        application = self.app.application_pid()
        self.assertIsNotNone(application, self.app.app_processes())
        self.app.session.execute("window.__WEBSHELL__.core.invoke('pick_show_folder', {}).catch(() => {});")
        webdriver.wait_until(
            lambda: "Choose MP3/WAV folder for live show" in self.app.window_titles(), "the folder picker"
        )
        self.app.close_window()
        # A process that outlives its window keeps the pedal keys grabbed from the next start.
        webdriver.wait_until(lambda: app.ended(application), "the application to end with its window", timeout=60)


if __name__ == "__main__":
    harness.run_suite([PageInTheApp], app.missing_prerequisites(BINARY))
