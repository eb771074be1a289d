"""The overlay's look at every showing, as a person sees it: the real program over a white
window, with a compositing manager so that the dim shows what lies behind it. Usage:
dim_test.py PROGRAM [unittest arguments]"""

import os
import subprocess
import time

import desktop
from desktop import Desktop, visible_overlay, wait_for

WIDTH, HEIGHT = 1920, 1080
# Where nothing but the dim lies, well clear of the card and of the white window's title bar.
AWAY = [(200, 300), (1700, 300), (200, 950), (1700, 950)]
# The greys the eye cannot tell apart, and how far the card stands out from the dim.
SAME = 3
CARD = 12


def grey_screen(path):
    """The screen as rows of grey levels."""
    subprocess.run(["import", "-window", "root", path], check=True)
    raw = subprocess.run(["convert", path, "-colorspace", "gray", "-depth", "8", "gray:-"],
                         check=True, capture_output=True).stdout
    assert len(raw) == WIDTH * HEIGHT, len(raw)
    return [raw[y * WIDTH:(y + 1) * WIDTH] for y in range(HEIGHT)]


def card_box(rows, dim):
    """The smallest box around everything brighter than the dim: the card."""
    top = next(y for y, row in enumerate(rows) if max(row) > dim + CARD)
    bottom = next(y for y in range(HEIGHT - 1, -1, -1) if max(rows[y]) > dim + CARD)
    columns = [x for y in range(top, bottom + 1, 4) for x in (
        next((x for x, v in enumerate(rows[y]) if v > dim + CARD), None),
        next((x for x in range(WIDTH - 1, -1, -1) if rows[y][x] > dim + CARD), None))
        if x is not None]
    return min(columns), top, max(columns), bottom


class Look(Desktop):

    def setUp(self):
        super().setUp()
        compositor = subprocess.Popen(["xcompmgr"], stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
        self.addCleanup(compositor.wait)
        self.addCleanup(compositor.terminate)
        white = os.path.join(self.scratch.name, "white.png")
        subprocess.run(["convert", "-size", "%dx%d" % (WIDTH, HEIGHT), "xc:white", white],
                       check=True)
        window = subprocess.Popen(["display", "-geometry", "+0+0", "-borderwidth", "0",
                                   "-title", "white", white], stderr=subprocess.DEVNULL)
        self.addCleanup(window.wait)
        self.addCleanup(window.terminate)
        self.assertTrue(wait_for(lambda: subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--name", "^white$"],
            capture_output=True).returncode == 0, 10), "the white window did not appear")

    def screen(self, name):
        # Long enough for the page to have painted its card and a step of the ring.
        time.sleep(1.5)
        return grey_screen(os.path.join(self.scratch.name, name + ".png"))

    def test_the_dim_and_the_card_look_the_same_at_every_showing(self):
        primary = self.start_primary()
        first = self.screen("first")
        dim = [first[y][x] for x, y in AWAY]
        # About a twentieth of the white comes through the dim: neither black nor washed out.
        for level in dim:
            self.assertGreater(level, 12)
            self.assertLess(level, 40)
        left, top, right, bottom = card_box(first, max(dim))
        # Centred, card-sized, with its corners rounded off into the dim.
        self.assertLessEqual(abs((left + right) - WIDTH), 3, (left, right))
        self.assertLessEqual(abs((top + bottom) - HEIGHT), 3, (top, bottom))
        self.assertLess(right - left, 500)
        for x, y in [(left + 2, top + 2), (right - 2, top + 2), (left + 2, bottom - 2),
                     (right - 2, bottom - 2)]:
            self.assertLessEqual(abs(first[y][x] - dim[0]), SAME, "corner %d,%d" % (x, y))

        for pause in [2, 0.5]:
            with self.subTest("shown again %s s after Esc" % pause):
                self.hide_with_escape(primary)
                time.sleep(pause)
                code, _ = self.hand_over()
                self.assertEqual(code, 0)
                self.assertTrue(wait_for(visible_overlay, 5))
                again = self.screen("again-%s" % pause)
                for (x, y), level in zip(AWAY, dim):
                    self.assertLessEqual(abs(again[y][x] - level), SAME,
                                         "the dim at %d,%d was %d, now %d" % (x, y, level,
                                                                             again[y][x]))
                self.assertEqual(card_box(again, max(dim)), (left, top, right, bottom))


if __name__ == "__main__":
    desktop.main()
