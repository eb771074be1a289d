"""The overlay as the X server and the window manager show it (xdotool, xprop, xwininfo), and the
keys and clicks that reach it through the X server."""

import time

from drive import Failure, check, press_escape, run, wait_for
from program import records
from scenarios import lapses


def shutdown_windows(visible_only):
    args = ["xdotool", "search"] + (["--onlyvisible"] if visible_only else []) + [
        "--name", "^Shutdown$"]
    result = run(*args, check_status=False)
    return [int(line) for line in result.stdout.split()]


def window_info(window):
    """xwininfo's fields, or None when the window does not exist."""
    result = run("xwininfo", "-id", str(window), check_status=False)
    if result.returncode != 0:
        return None
    info = {}
    for line in result.stdout.splitlines():
        key, sep, value = line.strip().partition(":")
        if sep:
            info[key.strip()] = value.strip()
    return info


def is_viewable(window):
    info = window_info(window)
    return info is not None and info.get("Map State") == "IsViewable"


def property_text(window, name):
    return run("xprop", "-id", str(window), name).stdout.strip()


def focused_window():
    result = run("xdotool", "getwindowfocus", check_status=False)
    return int(result.stdout) if result.returncode == 0 and result.stdout.strip() else None


def wait_for_overlay(timeout=20):
    """The one visible overlay window, once the window manager has mapped it."""
    windows = wait_for(lambda: shutdown_windows(visible_only=True), timeout,
                       "a visible window titled Shutdown")
    check(len(windows) == 1, f"expected one visible Shutdown window, found {windows}")
    return windows[0]


def expect_shown_with_focus(window, what):
    wait_for(lambda: is_viewable(window), 10, f"the overlay to be shown ({what})")
    # xdotool's search asks each window in turn and now and then misses one the server is
    # just mapping: asked again within a moment, it finds it.
    found = []

    def only_this_one():
        found[:] = shutdown_windows(visible_only=True)
        return found == [window]

    check(wait_for(only_this_one, 3),
          f"{what}: expected only window {window} visible, found {found}")
    wait_for(lambda: focused_window() == window, 10, f"the overlay to get focus ({what})")


def expect_hidden_not_destroyed(window, what, timeout=10):
    wait_for(lambda: not is_viewable(window), timeout, f"the overlay to be hidden ({what})")
    # While the window manager takes its frame away, xwininfo can fail on the window for a
    # moment; a destroyed window never comes back.
    try:
        info = wait_for(lambda: window_info(window), 2, f"window {window} to answer")
    except Failure:
        info = None
    check(info is not None, f"{what}: window {window} was destroyed instead of hidden")
    check(info.get("Map State") == "IsUnMapped", f"{what}: map state {info.get('Map State')}")
    check(shutdown_windows(visible_only=True) == [], f"{what}: a Shutdown window is still visible")


def expect_escape_hides(window, what):
    """One Esc must hide the overlay. If it does not, that is noted and a second one is tried,
    so that the rest of the scenario still runs."""
    before = records()
    press_escape()
    try:
        expect_hidden_not_destroyed(window, what, timeout=3)
    except Failure as failure:
        lapses.append(f"Esc ({what}) did not hide the overlay: {failure}")
        print("LAPSE:", lapses[-1], flush=True)
        press_escape()
        expect_hidden_not_destroyed(window, what + ", second Esc")
    time.sleep(0.5)
    check(records() == before, f"Esc ({what}) started {records()[len(before):]}")


def press_escape_at_once(window, what):
    """Esc the moment the overlay is up, before anything else is waited for."""
    before = records()
    press_escape()
    expect_hidden_not_destroyed(window, what, timeout=3)
    check(records() == before, f"Esc ({what}) started {records()[len(before):]}")


def click(rect):
    x, y, width, height = rect
    run("xdotool", "mousemove", str(x + width // 2), str(y + height // 2), "click", "1")
