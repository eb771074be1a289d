#!/usr/bin/python3
"""The real program in a desktop of its own, watched and driven from outside: the overlay's
window, its countdown, its buttons, the signals that end the program, and later launches.

    overlay_e2e.py SCENARIO PROGRAM
    overlay_e2e.py --list

Runs inside tests/with-desktop.sh: an X server of 1920 x 1080, openbox, a private session bus
and recording fakes of `systemctl` and `xdg-open` first on PATH that append one line per call to
$DORVANE_RECORD_DIR. Keys and clicks go through the X server (xdotool),
window state is read back from the window manager (xprop, xwininfo), and the page's buttons are
found through the accessibility bus. The countdown runs in real time.
"""

import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from accessible import (expect_counting_again, page_snapshot, wait_for_page,  # noqa: E402
                        wait_for_count)
from drive import Failure, check, press_escape, step, wait_for  # noqa: E402
from program import (PROGRAM_ARGS, Program, expect_nothing_recorded_for, launch_again,  # noqa: E402
                     name_has_owner, records, show_over_bus, tray_icon_of, wait_for_records)
from scenarios import main  # noqa: E402
from screen import (click, expect_escape_hides, expect_hidden_not_destroyed,  # noqa: E402
                    expect_shown_with_focus, is_viewable, property_text, shutdown_windows,
                    wait_for_overlay, window_info)


def ask_window_manager_to_close(window):
    """_NET_CLOSE_WINDOW to the root window: the window manager closes the window with
    WM_DELETE_WINDOW, as its close button would."""
    import ctypes
    import ctypes.util

    x = ctypes.CDLL(ctypes.util.find_library("X11"))
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                             ctypes.c_void_p]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
                    ("pad", ctypes.c_long * 12)]

    display = x.XOpenDisplay(None)
    check(display, "cannot open the X display")
    event = ClientMessage()
    event.type = 33  # ClientMessage
    event.window = window
    event.message_type = x.XInternAtom(display, b"_NET_CLOSE_WINDOW", 0)
    event.format = 32
    event.data[0] = 0  # CurrentTime
    event.data[1] = 2  # from a pager: the user's own request
    mask = (1 << 19) | (1 << 20)  # SubstructureNotify | SubstructureRedirect
    x.XSendEvent(display, x.XDefaultRootWindow(display), 0, mask, ctypes.byref(event))
    x.XFlush(display)
    x.XCloseDisplay(display)


def scenario_window(path):
    """Start-up, the window as the window manager sees it, Esc, showing again, a later launch,
    and a close through the window manager, which cancels as Esc does."""
    with Program(path) as program:
        window = wait_for_overlay()
        check(shutdown_windows(visible_only=False) == [window],
              f"more than one Shutdown window: {shutdown_windows(visible_only=False)}")
        step(f"started: one window titled Shutdown ({window}), visible")

        info = window_info(window)
        geometry = (info["Absolute upper-left X"], info["Absolute upper-left Y"], info["Width"],
                    info["Height"])
        check(geometry == ("0", "0", "1920", "1080"), f"geometry {geometry}")
        step("it covers the whole 1920x1080 screen")

        extents = property_text(window, "_NET_FRAME_EXTENTS")
        check(extents.endswith("= 0, 0, 0, 0"), f"frame extents: {extents}")
        states = property_text(window, "_NET_WM_STATE")
        check("_NET_WM_STATE_ABOVE" in states, f"not above others: {states}")
        check("_NET_WM_STATE_SKIP_TASKBAR" in states, f"in the taskbar: {states}")
        check("_NET_WM_STATE_FULLSCREEN" not in states, f"fullscreen instead of sized: {states}")
        check("_NET_WM_STATE_MAXIMIZED" not in states, f"maximised instead of sized: {states}")
        step("undecorated, above others, not in the taskbar, neither fullscreen nor maximised")

        expect_shown_with_focus(window, "start-up")
        step("it has the focus")

        wait_for_page()
        expect_escape_hides(window, "first showing")
        check(program.alive(), "the program ended on Esc")
        step("Esc hides the same window without destroying it and records nothing")

        show_over_bus()
        expect_shown_with_focus(window, "hand-off call")
        check(shutdown_windows(visible_only=False) == [window],
              f"a second Shutdown window appeared: {shutdown_windows(visible_only=False)}")
        expect_counting_again("hand-off call")
        step("the hand-off call shows the same window again, with focus, counting from 15")

        expect_escape_hides(window, "after the hand-off call")
        launch_again(path, *PROGRAM_ARGS)
        expect_shown_with_focus(window, "later launch")
        check(shutdown_windows(visible_only=False) == [window], "a later launch made a window")
        expect_counting_again("later launch")
        step("a later launch with arguments ends with status 0 and shows the same window")

        expect_escape_hides(window, "after the later launch")
        show_over_bus()
        expect_shown_with_focus(window, "before closing")

        # The overlay holds the keyboard while shown, so the window manager's Alt+F4 never
        # reaches it; its close button sends the same request a pager does.
        ask_window_manager_to_close(window)
        expect_hidden_not_destroyed(window, "closed through the window manager")
        expect_nothing_recorded_for(1, [], "after the close")
        check(program.alive(), "closing the window ended the program")
        show_over_bus()
        expect_shown_with_focus(window, "after the close")
        expect_counting_again("after the close")
        step("closing the window through the window manager cancels; the program stays")


def scenario_countdown(path):
    """Started and left alone, the program powers off once, 15 seconds after the showing."""
    with Program(path) as program:
        window = wait_for_overlay()
        shown_at = time.monotonic()
        step("started; the overlay is shown")

        time.sleep(max(0.0, shown_at + 12 - time.monotonic()))
        check(records() == [], f"recorded {records()} before the countdown could end")
        step("nothing recorded 12 s after the showing")

        wait_for_records(["poweroff"], shown_at + 22 - time.monotonic(), "the power-off")
        elapsed = time.monotonic() - shown_at
        step(f"one power-off recorded {elapsed:.1f} s after the showing")

        time.sleep(3)
        check(records() == ["poweroff"], f"recorded {records()} after the power-off")
        check(page_snapshot()["count"] == 0, f"the count shows {page_snapshot()['count']}")
        check(is_viewable(window), "the overlay went away after the power-off")
        check(program.alive(), "the program ended after the power-off")
        step("no second power-off; the overlay stays on screen showing 0")

        expect_escape_hides(window, "after the power-off")
        check(records() == ["poweroff"], f"recorded {records()}")
        step("Esc afterwards records nothing")


def scenario_actions(path):
    """The page's buttons clicked with the pointer, each in a fresh showing."""
    with Program(path) as program:
        window = wait_for_overlay()
        expect_shown_with_focus(window, "start-up")
        buttons = wait_for_page()
        step(f"the page runs; its controls are at {buttons}")

        click(buttons["Restart"])
        wait_for_records(["reboot"], 3, "the restart after clicking the toggle")
        check(is_viewable(window), "the overlay went away after the restart")
        step("the toggle during a power-off countdown records a restart at once")

        expect_escape_hides(window, "after the restart")
        show_over_bus()
        expect_shown_with_focus(window, "before hibernating")
        click(buttons["Hibernate"])
        expect_hidden_not_destroyed(window, "hibernate")
        wait_for_records(["reboot", "hibernate"], 3, "the hibernation")
        step("Hibernate hides the overlay and records a hibernation")

        show_over_bus()
        expect_shown_with_focus(window, "before the picture")
        click(buttons["Shut down now"])
        wait_for_records(["reboot", "hibernate", "poweroff"], 3, "the power-off by the picture")
        step("the picture records a power-off at once")

        expect_escape_hides(window, "after the power-off")
        time.sleep(1)
        check(records() == ["reboot", "hibernate", "poweroff"], f"recorded {records()}")
        check(program.alive(), "the program ended")
        step("Esc afterwards records nothing")


def runtime_files():
    """What the runtime folder holds, but for the accessibility bus's socket: its launcher is a
    desktop service, activated on the session bus, and outlives the program."""
    root = os.environ["XDG_RUNTIME_DIR"]
    found = []
    for folder, dirs, files in os.walk(root):
        found += [os.path.relpath(os.path.join(folder, name), root) for name in dirs + files]
    return sorted(f for f in found if f != "at-spi" and not f.startswith("at-spi/"))


def scenario_signals(path):
    """Logging out, `kill` and Ctrl+C end the program as Quit does: status 0, the bus name given
    up and nothing of it left in the runtime folder."""
    for name in ("SIGTERM", "SIGINT", "SIGHUP"):
        before = runtime_files()
        with Program(path, accessible=False) as program:
            wait_for_overlay()
            wait_for(name_has_owner, 10, "the bus name to be taken")
            wait_for(lambda: tray_icon_of(program), 10, "the tray icon")
            program.process.send_signal(getattr(signal, name))
            try:
                status = program.process.wait(10)
            except subprocess.TimeoutExpired:
                raise Failure(f"{name}: the program did not end within 10 s")
            check(status == 0, f"{name}: ended with status {status}")
            check(not name_has_owner(), f"{name}: the bus name is still taken")
            left = [f for f in runtime_files() if f not in before]
            check(left == [], f"{name}: left in the runtime folder: {left}")
            check(records() == [], f"{name}: recorded {records()}")
            step(f"{name}: status 0, the bus name given up, no runtime files left")


def scenario_launch_meets_escape(path):
    """A later launch fired at the very moment of an Esc, 20 times over: each time the overlay
    ends up either hidden with nothing under way, or shown and counting, and its power-off is
    not swallowed."""
    with Program(path) as program:
        window = wait_for_overlay()
        expect_shown_with_focus(window, "start-up")
        picture = wait_for_page()["Shut down now"]
        expected = []
        outcomes = {"hidden": 0, "shown": 0}
        for attempt in range(20):
            if not is_viewable(window):
                show_over_bus()
                expect_shown_with_focus(window, f"attempt {attempt}")
                expect_counting_again(f"attempt {attempt}")
            later = subprocess.Popen([path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            press_escape()
            check(later.wait(15) == 0, "the later launch failed")
            time.sleep(1.5)
            if is_viewable(window):
                outcomes["shown"] += 1
                first = page_snapshot()["count"]
                wait_for_count(lambda count: first is None or count < first, 3,
                               f"the count to go on (attempt {attempt})")
                click(picture)
                expected.append("poweroff")
                # A loaded machine can take seconds to start the stand-in.
                wait_for_records(expected, 10, f"the power-off (attempt {attempt})")
                expect_escape_hides(window, f"attempt {attempt}")
            else:
                outcomes["hidden"] += 1
                expect_hidden_not_destroyed(window, f"attempt {attempt}")
            check(records() == expected, f"attempt {attempt}: recorded {records()}")
        step(f"20 launches meeting an Esc: {outcomes}, each as it should be")

        expect_nothing_recorded_for(16, expected, "after the last attempt")
        check(program.alive(), "the program ended")
        step("nothing more happens afterwards")


SCENARIOS = {
    "window": scenario_window,
    "countdown": scenario_countdown,
    "actions": scenario_actions,
    "signals": scenario_signals,
    "launch-meets-escape": scenario_launch_meets_escape,
}


if __name__ == "__main__":
    sys.exit(main(SCENARIOS))
