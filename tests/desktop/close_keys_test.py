"""The keys that close the overlay, pressed on the keyboard through the X server (not sent to a
window), with openbox managing the windows as a user's window manager does: Esc, and Alt+F4,
which openbox binds to closing a window. Usage: close_keys_test.py PROGRAM [unittest arguments]
"""

import subprocess
import time

import desktop
from desktop import Desktop, overlay_windows, status_notifier_items, visible_overlay, wait_for

# The countdown's length, and a little more for a power-off that would come late.
PAST_ZERO = 17


class CloseKeys(Desktop):

    def test_alt_f4_cancels_as_esc_does_and_nothing_is_powered_off(self):
        wm = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True,
                            text=True)
        self.assertIn("window id", wm.stdout, "no window manager runs")
        primary = self.start_primary()
        for keys in ("Escape", "alt+F4"):
            with self.subTest(keys):
                if visible_overlay() is None:
                    self.assertEqual(self.hand_over()[0], 0)
                    self.assert_shown_again(primary)
                shown = time.monotonic()
                mark = self.power.mark()
                # Time for the page to come up and the window to take the keyboard.
                time.sleep(1.5)
                subprocess.run(["xdotool", "key", keys], check=True)
                self.assertTrue(wait_for(lambda: visible_overlay() is None, 3, interval=0.1),
                                "%s left the overlay up" % keys)
                # Hidden, not closed: the window stays for the next showing, the program and
                # its tray icon too.
                self.assertEqual(overlay_windows(), [primary.window])
                self.assertIsNone(primary.poll(), self.output_of(primary))
                self.assertEqual([pid for _, pid, _ in status_notifier_items()], [primary.pid])
                time.sleep(max(0, shown + PAST_ZERO - time.monotonic()))
                self.assertEqual(self.power.since(mark), [])
        self.assertEqual(self.quit(primary), 0)


if __name__ == "__main__":
    desktop.main()
