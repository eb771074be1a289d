#!/usr/bin/python3
"""The overlay by keyboard alone, with the real program, real key presses through the X server
and the accessibility bus to see which control has the focus.

- Enter and Space before any Tab do nothing: nothing has the focus when the overlay appears.
- Tab walks the controls in the order they are seen, top to bottom, each drawn with a focus
  ring (white pixels around it that were not there before); Shift+Tab walks back.
- Tab to the picture and Enter: one power-off, asked of the service manager (a recording fake).

    keyboard_test.py PROGRAM        (inside tests/with-desktop.sh)
"""

import os
import signal
import subprocess
import sys
import time

import gi
import pyatspi

gi.require_version("Gdk", "3.0")
from gi.repository import Gdk  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from drive import wait_for  # noqa: E402
from a11y_test import (  # noqa: E402
    collect, fail, find_application, frame_showing, recorded, texts)

# The order Tab visits, by accessible name.
TAB_ORDER = ["Close all windows", "Shut down now", "Free up disk space", "Restart",
             "\u2744 Hibernate", "Later", "Cancel", "the Halvik team"]
CONTROL_ROLES = (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_LINK)
# How far the focus ring reaches outside a control: its offset and width.
RING_REACH = 6


def key(*names):
    subprocess.run(["xdotool", "key", "--delay", "80", *names], check=True)


def controls(pid):
    found = {}
    collect(find_application(pid), found)
    return {name: node for (role, name), node in found.items()
            if role in CONTROL_ROLES and name in TAB_ORDER}


def focused(nodes):
    """The names of the controls that have the keyboard focus."""
    names = []
    for name, node in nodes.items():
        try:
            if node.getState().contains(pyatspi.STATE_FOCUSED):
                names.append(name)
        except Exception:  # a node that went away while we looked
            pass
    return names


def counting(pid):
    """Whether the page has said how many seconds are left, as it does when a count starts."""
    return any("seconds left" in text for text in texts(pid))


def white_around(extents):
    """Pure white pixels on the screen in the band around a control that its focus ring takes."""
    x0, y0 = max(extents.x - RING_REACH, 0), max(extents.y - RING_REACH, 0)
    x1, y1 = extents.x + extents.width + RING_REACH, extents.y + extents.height + RING_REACH
    pixbuf = Gdk.pixbuf_get_from_window(Gdk.get_default_root_window(), x0, y0, x1 - x0, y1 - y0)
    data, stride, channels = pixbuf.get_pixels(), pixbuf.get_rowstride(), pixbuf.get_n_channels()
    count = 0
    for y in range(y0, y0 + pixbuf.get_height()):
        for x in range(x0, x0 + pixbuf.get_width()):
            if extents.x + 1 <= x < extents.x + extents.width - 1 and \
                    extents.y + 1 <= y < extents.y + extents.height - 1:
                continue  # inside the control: its own drawing
            at = (y - y0) * stride + (x - x0) * channels
            if all(value >= 250 for value in data[at:at + 3]):
                count += 1
    return count


def show_again(program, env):
    """A later launch: the overlay comes back, counting from 15, with nothing focused."""
    subprocess.run([program], env=env, check=True, timeout=10)
    return time.monotonic()


def main():
    if len(sys.argv) != 2 or "DORVANE_RECORD_DIR" not in os.environ:
        fail("usage: with-desktop.sh keyboard_test.py PROGRAM")
    program_path = sys.argv[1]
    env = dict(os.environ)
    env.pop("NO_AT_BRIDGE", None)
    env["GTK_A11Y"] = "atspi"
    program = subprocess.Popen([program_path], env=env)
    try:
        if not wait_for(lambda: len(controls(program.pid)) == len(TAB_ORDER), 20, interval=0.2):
            fail("not every control was found: %r" % sorted(controls(program.pid)))
        if not wait_for(lambda: frame_showing(program.pid), 10, interval=0.2):
            fail("the overlay window is not showing")
        # Esc and a later launch: a fresh 15 seconds for what follows.
        key("Escape")
        wait_for(lambda: frame_showing(program.pid) is False, 5, interval=0.1)
        show_again(program_path, env)
        wait_for(lambda: frame_showing(program.pid), 5, interval=0.1)

        key("Return", "space")
        time.sleep(1.5)
        if recorded("systemctl"):
            fail("Enter or Space before any Tab asked for %r" % recorded("systemctl"))
        nodes = controls(program.pid)
        if focused(nodes):
            fail("%r has the focus without a Tab" % focused(nodes))
        print("Enter and Space with nothing focused: nothing happens")

        extents = {name: node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                   for name, node in nodes.items()}
        unfocused = {name: white_around(extents[name]) for name in TAB_ORDER}
        for step, name in enumerate(TAB_ORDER):
            before = unfocused[name]
            key("Tab")
            if not wait_for(lambda: focused(nodes) == [name], 3, interval=0.05):
                fail("Tab number %d: %r has the focus, not %r" % (step + 1, focused(nodes), name))
            # The ring runs all around, in part under the ring's other buttons: at least half
            # as many new white pixels as the control's outline is long. It is drawn within a
            # frame or two of the focus.
            wanted = extents[name].width + extents[name].height
            wait_for(lambda: white_around(extents[name]) - before >= wanted, 2, interval=0.05)
            after = white_around(extents[name])
            if after - before < wanted:
                fail("no focus ring drawn around %r: %d white pixels around it before, %d after"
                     % (name, before, after))
            print("Tab %d: %r, focus ring drawn (%d -> %d white pixels)"
                  % (step + 1, name, before, after))
        key("shift+Tab")
        if not wait_for(lambda: focused(nodes) == [TAB_ORDER[-2]], 3, interval=0.05):
            fail("Shift+Tab: %r has the focus, not %r" % (focused(nodes), TAB_ORDER[-2]))
        print("Shift+Tab goes back to %r" % TAB_ORDER[-2])
        if recorded("systemctl"):
            fail("walking the controls asked for %r" % recorded("systemctl"))

        # A fresh showing; Tab twice to the picture, and Enter. The hidden page lets go of
        # the focus, so that a key pressed as the next showing appears finds nothing focused.
        key("Escape")
        wait_for(lambda: frame_showing(program.pid) is False, 5, interval=0.1)
        if not wait_for(lambda: not focused(nodes), 3, interval=0.05):
            fail("%r keeps the focus while hidden" % focused(nodes))
        shown = show_again(program_path, env)
        wait_for(lambda: frame_showing(program.pid), 5, interval=0.1)
        if not wait_for(lambda: counting(program.pid), 5, interval=0.05):
            fail("the countdown did not start again")
        key("Tab", "Tab")
        if not wait_for(lambda: focused(nodes) == ["Shut down now"], 3, interval=0.05):
            fail("two Tabs reach %r, not the picture" % focused(nodes))
        key("Return")
        if not wait_for(lambda: recorded("systemctl"), 3, interval=0.1):
            fail("Enter on the picture asked for nothing")
        pressed = time.monotonic() - shown
        time.sleep(2)
        if recorded("systemctl") != ["poweroff"]:
            fail("Enter on the picture asked for %r, not one power-off" % recorded("systemctl"))
        if pressed > 12:
            fail("too slow to tell Enter from the countdown's end (%.1f s)" % pressed)
        print("Enter on the picture: %r, %.1f s into the countdown" % (recorded("systemctl"), pressed))
    finally:
        if program.poll() is None:
            program.send_signal(signal.SIGTERM)
            program.wait(timeout=10)


if __name__ == "__main__":
    main()
