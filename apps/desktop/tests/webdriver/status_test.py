#!/usr/bin/env python3
"""The status box in the real application under Xvfb: the buttons stay where they are whatever
the status line holds, and a Chinese title is drawn with the glyphs of a real font rather than
missing-glyph boxes. The titles come from the file names of a show loaded from a folder.
Screenshots of the window are kept in the artifacts folder. Skipped until the application is
built.

    apps/desktop/tests/webdriver/status_test.py --app build/test/apps/desktop/cuelark-desktop
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import app  # noqa: E402
import harness  # noqa: E402

BINARY = app.app_binary()
NO_SHOW = "No setlist loaded yet (build live show setlist first)"
CHINESE_TITLE = "月亮代表我的心"

# Every button's box and the status box's, in viewport pixels.
LAYOUT = """
return [...document.querySelectorAll('#status, button')].map((e) => {
  const r = e.getBoundingClientRect();
  return [e.dataset.cmd || e.id, r.x, r.y, r.width, r.height];
});
"""

# How the status text sits in its box: the bottom of each of its lines against the bottom of
# the box's content, and whether it runs out of the box at the side.
STATUS_LINES = """
const box = document.getElementById('status');
const range = document.createRange();
range.selectNodeContents(box);
const style = getComputedStyle(box);
const contentBottom = box.getBoundingClientRect().bottom
  - parseFloat(style.paddingBottom) - parseFloat(style.borderBottomWidth);
return {
  lineBottoms: [...range.getClientRects()].map((r) => r.bottom),
  contentBottom,
  overflowsSideways: box.scrollWidth > box.clientWidth,
};
"""

# The title at the end of the status line as the engine drew it: its width in the box, the width
# of as many characters that no font has (the missing-glyph box, drawn in the same font), and
# each character drawn alone on a canvas in the box's font, so that boxes, all alike, show up.
GLYPHS = """
const [title] = arguments;
const box = document.getElementById('status');
const text = box.firstChild;
const range = document.createRange();
range.setStart(text, text.length - title.length);
range.setEnd(text, text.length);
const font = getComputedStyle(box).font;

const probe = document.createElement('span');
probe.style.font = font;
probe.style.whiteSpace = 'pre';
probe.textContent = '\\u{10FFFD}'.repeat([...title].length);
document.body.append(probe);
const missingWidth = probe.getBoundingClientRect().width;
probe.remove();

const canvas = document.createElement('canvas');
canvas.width = canvas.height = 64;
const ctx = canvas.getContext('2d');
const drawings = [...title].map((ch) => {
  ctx.clearRect(0, 0, 64, 64);
  ctx.font = font;
  ctx.textBaseline = 'top';
  ctx.fillText(ch, 4, 4);
  const alpha = ctx.getImageData(0, 0, 64, 64).data.filter((_, i) => i % 4 === 3);
  return Array.from(alpha).join(',');
});
return {
  titleWidth: range.getBoundingClientRect().width,
  missingWidth,
  distinctDrawings: new Set(drawings).size,
  blankDrawings: drawings.filter((d) => !/[1-9]/.test(d)).length,
};
"""


class StatusBox(unittest.TestCase):
    def setUp(self):
        self.app = app.App(BINARY, f"status_test-{self._testMethodName}")
        self.addCleanup(self.app.close)

    def start_with_folder_show(self, titles):
        folder = self.app.home / "Encore"
        folder.mkdir()
        for title in titles:
            harness.write_tone_wav(folder / f"{title}.wav", seconds=0.2)
        self.app.start()
        reply = self.app.invoke("load_show_folder", {"folder": str(folder)})
        self.assertTrue(reply["ok"], reply)

    def next_song(self):
        """Presses Next and returns the status line it shows."""
        before = self.app.page.status()
        self.app.session.press_element('button[data-cmd="show_next"]')
        return self.app.page.wait_for_status(
            lambda s: s != before and s.startswith("Now playing "), "the status after Next"
        )

    def test_buttons_keep_their_place_whatever_the_status_holds(self):
        titles = [
            "Hi",
            "A title long enough to wrap over more lines than the status box has room for, from its"
            " first word to the very last one",
            "Supercalifragilisticexpialidocious" * 4,
            "月亮代表我的心" * 8,
        ]
        self.start_with_folder_show(titles)
        session = self.app.session
        # The first status line is the longest fixed one: it takes all the room, and it fits.
        self.assertEqual(self.app.page.status(), NO_SHOW)
        layout = session.execute(LAYOUT)
        lines = session.execute(STATUS_LINES)
        self.assertEqual(len(lines["lineBottoms"]), 2, lines)
        self.assertLessEqual(max(lines["lineBottoms"]), lines["contentBottom"] + 0.5, lines)

        shown = set()
        for _ in titles:
            status = self.next_song()
            title = status.split(": ", 1)[1]
            shown.add(title)
            with self.subTest(title=title):
                self.assertEqual(session.execute(LAYOUT), layout)
                self.assertFalse(session.execute(STATUS_LINES)["overflowsSideways"])
            if title == titles[1]:
                session.screenshot(os.path.join(harness.artifacts_dir(), "status_long_title.png"))
        self.assertEqual(shown, set(titles))

    def test_a_chinese_title_is_drawn_with_real_glyphs(self):
        self.start_with_folder_show([CHINESE_TITLE])
        self.assertEqual(self.next_song(), f"Now playing 1/1: {CHINESE_TITLE}")
        drawn = self.app.session.execute(GLYPHS, CHINESE_TITLE)
        self.app.session.screenshot(os.path.join(harness.artifacts_dir(), "status_chinese_title.png"))
        count = len(CHINESE_TITLE)
        # Without a font for them the characters are drawn as missing-glyph boxes: all of one
        # width, the width of a character that no font has, and all of one shape.
        self.assertGreater(abs(drawn["titleWidth"] - drawn["missingWidth"]), count, drawn)
        self.assertEqual(drawn["blankDrawings"], 0, drawn)
        self.assertEqual(drawn["distinctDrawings"], count, drawn)


if __name__ == "__main__":
    harness.run_suite([StatusBox], app.missing_prerequisites(BINARY))
