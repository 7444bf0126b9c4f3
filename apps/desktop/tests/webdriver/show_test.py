#!/usr/bin/env python3
"""The whole show on the real application under Xvfb: Song Book built from generated MP3 and
WAV files, Show Order filled in, setlist built, then Start, Play (heard in SDL's disk output),
the Next pedal through XTest, Pause and Stop; and a show loaded from a folder. A screenshot of
the window is kept in the artifacts folder. Skipped until the application is built.

    apps/desktop/tests/webdriver/show_test.py --app build/test/apps/desktop/cuelark-desktop
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import app  # noqa: E402
import harness  # noqa: E402
import webdriver  # noqa: E402

BINARY = app.app_binary()
LOADED = " · Loaded (press Play or foot pedal B)"


def fill_show_order(song_book_xlsx, order):
    """Numbers the Song Book's rows by title, as the operator does in a spreadsheet program."""
    import openpyxl

    book = openpyxl.load_workbook(song_book_xlsx)
    sheet = book.worksheets[0]
    header = [cell.value for cell in sheet[1]]
    title_col, order_col = header.index("Title") + 1, header.index("Show Order") + 1
    for row in range(2, sheet.max_row + 1):
        title = sheet.cell(row=row, column=title_col).value
        if title in order:
            sheet.cell(row=row, column=order_col).value = order[title]
    book.save(song_book_xlsx)


def sounded_since(path, offset):
    """Whether the disk output holds a sample other than silence past offset."""
    with open(path, "rb") as f:
        f.seek(offset)
        return any(f.read())


class WholeShow(unittest.TestCase):
    def setUp(self):
        try:
            import openpyxl  # noqa: F401
        except ImportError:
            self.skipTest("python3-openpyxl missing")
        self.app = app.App(BINARY, f"show_test-{self._testMethodName}")
        self.addCleanup(self.app.close)

    def press(self, cmd):
        """Presses a button and returns the entry of its reply."""
        page = self.app.page
        before = len(page.entries())
        self.app.session.press_element(f'button[data-cmd="{cmd}"]')
        return page.wait_for_entries(before + 2, f"the {cmd} reply", timeout=120)[before + 1]

    def test_song_book_to_setlist_to_stage(self):
        song_book = self.app.song_book
        song_book.mkdir(parents=True)
        harness.write_tone_mp3(song_book / "Opening.mp3", frequency=440)
        harness.write_tone_wav(song_book / "Ballad.wav", frequency=330)
        harness.write_tone_mp3(song_book / "Finale.mp3", frequency=550)
        self.app.start()
        page = self.app.page

        catalog = song_book / "catalogs" / "Song Book.xlsx"
        entry = self.press("sync_catalog")
        self.assertTrue(entry.startswith(f"✓ Build Song Book\nSong Book: 3 songs\n{catalog}\n"), entry)

        fill_show_order(catalog, {"Ballad": 1, "Opening": 2, "Finale": 3})
        entry = self.press("build_show")
        setlist = song_book / "setlists" / "Live Show.xlsx"
        self.assertEqual(entry, f"✓ Build Live Show Setlist\nLive show setlist: 3 songs\n{setlist}")
        self.assertTrue(setlist.is_file())
        self.assertEqual(page.status(), "3 songs · show not started")

        self.assertEqual(self.press("show_start"), f"✓ Start (song 1)\nSelected: Ballad{LOADED}")
        self.assertEqual(page.status(), "Now playing 1/3: Ballad")

        silent_up_to = self.app.audio_out.stat().st_size if self.app.audio_out.exists() else 0
        self.assertEqual(self.press("transport_play"), "✓ Play\nPlay")
        webdriver.wait_until(
            lambda: self.app.audio_out.exists() and sounded_since(self.app.audio_out, silent_up_to),
            "sound in the disk output",
        )

        self.app.pedal("Next")
        line = page.wait_for_entry(lambda e: e.startswith("✓ Pedal Next"), "the Next pedal's line")
        self.assertEqual(line, f"✓ Pedal Next: Selected: Opening{LOADED}")
        page.wait_for_status(lambda s: s == "Now playing 2/3: Opening", "the pedal's status")

        self.assertEqual(self.press("transport_play"), "✓ Play\nPlay")
        self.assertEqual(self.press("transport_pause"), "✓ Pause\nPause")
        self.assertEqual(self.press("transport_stop"), "✓ Stop\nStop")
        self.assertEqual(page.status(), "Now playing 2/3: Opening")
        self.app.session.screenshot(os.path.join(harness.artifacts_dir(), "show_window.png"))

    def test_show_loaded_from_a_folder(self):
        folder = self.app.home / "Encore"
        folder.mkdir()
        harness.write_tone_wav(folder / "b-side.wav", seconds=0.5)
        harness.write_tone_mp3(folder / "A-side.mp3", seconds=0.5)
        (folder / "notes.txt").write_text("not a song")
        self.app.start()

        reply = self.app.invoke("load_show_folder", {"folder": str(folder)})
        self.assertEqual(reply, {"ok": True, "message": "Loaded 2 songs", "status": "2 songs · show not started"})
        self.assertEqual(self.press("show_next"), f"✓ Next\nSelected: A-side{LOADED}")
        self.assertEqual(self.press("show_next"), f"✓ Next\nSelected: b-side{LOADED}")
        self.assertEqual(self.press("show_next"), "✓ Next\nAlready on last song")
        self.assertEqual(self.app.page.status(), "Now playing 2/2: b-side")


if __name__ == "__main__":
    harness.run_suite([WholeShow], app.missing_prerequisites(BINARY))
