#!/usr/bin/python3
"""The real program in a desktop of its own, watched and driven from outside.

    e2e.py SCENARIO PROGRAM

Runs inside tests/with-desktop.sh: an X server of 1920 x 1080, openbox, a private session bus
and recording fakes of `systemctl` and `xdg-open` first on PATH that append one line per call to
$DORVANE_RECORD_DIR. Keys and clicks go through the X server (xdotool), window state is read
back from the window manager (xprop, xwininfo), and the page's buttons are found through the
accessibility bus. The countdown runs in real time.
"""

import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from drive import Failure, press_escape, wait_for  # noqa: E402

PROGRAM_ARGS = ["foo", "bar"]  # words, not options: start-up does the same with or without
BUS_NAME = "com.halvik.dorvane-pc.SingleInstance"
OBJECT_PATH = "/com/halvik/dorvane_pc/SingleInstance"
METHOD = "org.SingleInstance.DBus.ExecuteCallback"


# Faults that let the scenario go on, reported together at its end.
lapses = []


def check(condition, message):
    if not condition:
        raise Failure(message)


def step(message):
    print("ok:", message, flush=True)


def run(*args, check_status=True, timeout=30):
    result = subprocess.run(args, capture_output=True, text=True, timeout=timeout)
    if check_status and result.returncode != 0:
        raise Failure(f"{' '.join(args)} failed ({result.returncode}): {result.stderr.strip()}")
    return result


# --- What the X server and the window manager say ----------------------------------------------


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


def records():
    path = os.path.join(os.environ["DORVANE_RECORD_DIR"], "systemctl.log")
    try:
        with open(path) as log:
            return log.read().splitlines()
    except FileNotFoundError:
        return []


# --- The program ---------------------------------------------------------------------------------


class Program:
    def __init__(self, path, search_first=None, accessible=True, environment=None,
                 args=PROGRAM_ARGS):
        """`environment` sets variables for the program, or with None unsets them."""
        self.output = tempfile.TemporaryFile(mode="w+")
        env = dict(os.environ)
        if accessible:
            # The page is read and its controls are found over the accessibility bus.
            env.update(NO_AT_BRIDGE="0", GTK_A11Y="atspi")
        if search_first:
            env["PATH"] = search_first + os.pathsep + env["PATH"]
        for name, value in (environment or {}).items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        self.process = subprocess.Popen([path] + list(args), env=env, stdout=self.output,
                                        stderr=subprocess.STDOUT)

    def alive(self):
        return self.process.poll() is None

    def stop(self):
        if self.alive():
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def text(self):
        self.output.seek(0)
        return self.output.read()

    def dump(self):
        text = self.text()
        if text.strip():
            print("--- program output ---\n" + text.rstrip() + "\n---", flush=True)

    # A scenario runs the program in a `with` block: it is always stopped, and what it printed is
    # shown when the scenario fails.
    def __enter__(self):
        return self

    def __exit__(self, failed, *_):
        if failed:
            self.dump()
        self.stop()
        return False


def wait_for_overlay(timeout=20):
    """The one visible overlay window, once the window manager has mapped it."""
    windows = wait_for(lambda: shutdown_windows(visible_only=True), timeout,
                       "a visible window titled Shutdown")
    check(len(windows) == 1, f"expected one visible Shutdown window, found {windows}")
    return windows[0]


def expect_shown_with_focus(window, what):
    wait_for(lambda: is_viewable(window), 10, f"the overlay to be shown ({what})")
    check(shutdown_windows(visible_only=True) == [window],
          f"{what}: expected only window {window} visible, found "
          f"{shutdown_windows(visible_only=True)}")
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


def show_over_bus():
    run("gdbus", "call", "--session", "--dest", BUS_NAME, "--object-path", OBJECT_PATH,
        "--method", METHOD, "['x']", "/")


def wait_for_records(expected, timeout, what):
    wait_for(lambda: len(records()) >= len(expected), timeout, what)
    check(records() == expected, f"{what}: recorded {records()}, expected {expected}")


# --- Scenarios -----------------------------------------------------------------------------------


def scenario_window(path):
    """Start-up, the window as the window manager sees it, Esc, showing again, a later launch,
    and a close through the window manager, which cancels as Esc does."""
    with Program(path) as program:
        window = wait_for_overlay()
        check(shutdown_windows(visible_only=False) == [window],
              f"more than one Shutdown window: {shutdown_windows(visible_only=False)}")
        step(f"started with {PROGRAM_ARGS}: one window titled Shutdown ({window}), visible")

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


def page_snapshot():
    """What the accessibility bus shows of the page: the count and the screen rectangles of the
    buttons and the picture, by accessible name."""
    import pyatspi

    snapshot = {"count": None, "controls": {}}

    def walk(node, depth):
        if node is None or depth > 40:
            return
        try:
            role, name = node.getRoleName(), node.name
        except Exception:
            return
        if role in ("push button", "image") and name:
            try:
                e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                if e.width > 0 and e.height > 0:
                    snapshot["controls"][name] = (e.x, e.y, e.width, e.height)
            except Exception:
                pass
        elif role == "section":
            try:
                if node.childCount == 0:
                    text = node.queryText().getText(0, -1).strip()
                    if text.isdigit():
                        snapshot["count"] = int(text)
            except Exception:
                pass
        # A page whose web process has just gone leaves nodes that no longer answer.
        try:
            children = list(node)
        except Exception:
            return
        for child in children:
            walk(child, depth + 1)

    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "dorvane-pc":
            walk(app, 0)
    return snapshot


def wait_for_count(predicate, timeout, what):
    return wait_for(lambda: (lambda c: c is not None and predicate(c))(page_snapshot()["count"]),
                    timeout, what)


def wait_for_page(wanted=("Restart", "Hibernate", "Shut down now")):
    """The page's controls, once its script runs: the count has left 15. Keys pressed before
    the page has loaded have no page to go to."""
    wait_for_count(lambda count: count < 15, 20, "the page's countdown to run")
    controls = page_snapshot()["controls"]
    found = {}
    for name in wanted:
        matches = [rect for label, rect in controls.items() if label.endswith(name)]
        check(len(matches) == 1, f"control {name!r} not found once in {sorted(controls)}")
        found[name] = matches[0]
    return found


def expect_counting_again(what):
    """After a showing the page counts down from 15 again. Reading the page through the
    accessibility bus can take a second or two right after a showing, so any of the first few
    seconds will do; the page was reset to 15 when it was last hidden."""
    wait_for_count(lambda count: 11 <= count <= 14, 8, f"the countdown to start again ({what})")


def click(rect):
    x, y, width, height = rect
    run("xdotool", "mousemove", str(x + width // 2), str(y + height // 2), "click", "1")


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


# What AT-SPI calls an element with the ARIA role "alert"; screen readers read these out.
ALERT_ROLES = ("alert", "notification")
INHIBITED = 'Operation inhibited by "Backup" (user alice), reason is "Copying files".'


def systemctl_stand_in(folder, *lines):
    """A `systemctl` in `folder` that records its call as the desktop's fake does, then runs
    `lines`. Returns the folder, to put first on PATH."""
    program = os.path.join(folder, "systemctl")
    with open(program, "w") as script:
        script.write("#!/bin/sh\n"
                     'echo "$*" >> "$DORVANE_RECORD_DIR/systemctl.log"\n' +
                     "".join(line + "\n" for line in lines))
    os.chmod(program, 0o755)
    return folder


def refusing_systemctl(folder):
    """One that refuses the way a block inhibitor makes the real one refuse."""
    return systemctl_stand_in(folder, f"echo '{INHIBITED}' >&2", "exit 1")


def page_texts():
    """(role, text) of every text the accessibility bus shows of the page."""
    import pyatspi

    texts = []

    def walk(node, depth):
        if node is None or depth > 40:
            return
        try:
            role = node.getRoleName()
            text = node.queryText().getText(0, -1).strip()
            if text and (node.childCount == 0 or role in ALERT_ROLES):
                texts.append((role, text))
        except Exception:
            pass
        try:
            for child in node:
                walk(child, depth + 1)
        except Exception:
            pass

    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "dorvane-pc":
            walk(app, 0)
    return texts


def expect_refusal(what, action_text):
    """The reason, in place of the hint, as an alert."""
    wanted = f"{action_text}: {INHIBITED}"
    found = wait_for(lambda: [t for t in page_texts() if INHIBITED in t[1]], 5,
                     f"the reason to show in the page ({what})")
    check(any(role in ALERT_ROLES and text == wanted for role, text in found),
          f"{what}: the reason shows as {found}, not as an alert reading {wanted!r}")
    hints = [t for t in page_texts() if "press Esc to cancel" in t[1]]
    check(hints == [], f"{what}: the hint still shows beside the reason: {hints}")


def scenario_refused(path):
    """A `systemctl` that refuses: the page shows why and the overlay stays; the picture and
    the toggle try again; Esc still hides; a refused hibernation brings the overlay back."""
    folder = tempfile.mkdtemp()
    with Program(path, search_first=refusing_systemctl(folder)) as program:
        window = wait_for_overlay()
        expect_shown_with_focus(window, "start-up")
        buttons = wait_for_page()
        step("started with a systemctl that refuses every request")

        click(buttons["Shut down now"])
        wait_for_records(["poweroff"], 3, "the power-off by the picture")
        expect_refusal("the picture", "Could not shut down")
        check(is_viewable(window), "the overlay went away after the refusal")
        step("the picture: the reason shows in place of the hint, as an alert")

        click(buttons["Shut down now"])
        wait_for_records(["poweroff", "poweroff"], 3, "the picture tried again")
        click(buttons["Restart"])
        wait_for_records(["poweroff", "poweroff", "reboot"], 3, "the toggle tried next")
        expect_refusal("the toggle", "Could not restart")
        step("the picture tries again, then the toggle; each is refused and says so")

        expect_escape_hides(window, "after the refusals")
        check(program.alive(), "the program ended on Esc")
        step("Esc still hides the overlay")

        show_over_bus()
        expect_shown_with_focus(window, "showing again")
        wait_for_count(lambda count: count < 15, 4, "the countdown to start again")
        first = page_snapshot()["count"]
        time.sleep(1.2)
        check(page_snapshot()["count"] < first, "the countdown did not run after showing again")
        hints = [t for t in page_texts() if "press Esc to cancel" in t[1]]
        check(hints, "the hint did not come back with the next countdown")
        check(not [t for t in page_texts() if INHIBITED in t[1]], "the old reason still shows")
        step("the next showing counts down again, with the hint back")

        before = len(records())
        click(buttons["Hibernate"])
        wait_for(lambda: len(records()) > before, 3, "the hibernation")
        check(records()[before:] == ["hibernate"], f"recorded {records()[before:]}")
        expect_shown_with_focus(window, "refused hibernation")
        expect_refusal("the hibernation", "Could not hibernate")
        count = page_snapshot()["count"]
        time.sleep(2)
        later = page_snapshot()["count"]
        check(later == count, f"the overlay counts again after the refusal: {count}, then {later}")
        step("a refused hibernation brings the overlay back, stopped, saying why")

        expect_escape_hides(window, "after the refused hibernation")
        check(program.alive(), "the program ended")
        step("Esc hides it again")
        shutil.rmtree(folder, ignore_errors=True)


def name_has_owner(name=BUS_NAME):
    result = run("gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                 "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner",
                 name)
    return result.stdout.strip() == "(true,)"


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
            wait_for(lambda: [f for f in runtime_files() if f.startswith("dorvane-pc-")], 10,
                     "the tray icon's folder")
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


# --- Free up disk space ---------------------------------------------------------------------------

THUMBNAIL_FOLDERS = ("normal", "large", "x-large", "xx-large", "fail")
NOTIFY_LINE = re.compile(
    r'^\S+ Notify "(.*)" (\d+) "(.*)" "(.*)" "(.*)" (\[.*\]) (\{.*\}) (-?\d+)$')
UNITS = {"byte": 1, "bytes": 1, "kB": 10**3, "MB": 10**6, "GB": 10**9}


class NotificationServer:
    """python3-dbusmock's notification daemon on the session bus, logging every Notify call."""

    def __init__(self, folder, capabilities=None):
        """`capabilities`, space-separated, in place of the template's own."""
        self.log = os.path.join(folder, "notifications.log")
        parameters = ["-p", '{"capabilities": "%s"}' % capabilities] if capabilities else []
        self.process = subprocess.Popen(
            ["/usr/bin/python3", "-m", "dbusmock", "-t", "notification_daemon", "-l", self.log]
            + parameters, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: name_has_owner("org.freedesktop.Notifications"), 10,
                 "the notification server")

    def notifications(self):
        """(app name, replaces id, icon, summary, body, actions, hints, timeout) of each call."""
        try:
            with open(self.log) as log:
                lines = log.read().splitlines()
        except FileNotFoundError:
            return []
        calls = [NOTIFY_LINE.match(line) for line in lines if " Notify " in line]
        check(all(calls), f"unreadable Notify lines in {lines}")
        return [call.groups() for call in calls]

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(5)
        wait_for(lambda: not name_has_owner("org.freedesktop.Notifications"), 5,
                 "the notification server to leave the bus")


def write_file(path, size):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(b"t" * size)


def fill_thumbnails(cache, outside):
    """Thumbnails as the thumbnailers leave them, and links out of the cache. Returns the space
    the files take, by their allocated blocks."""
    write_file(os.path.join(outside, "file"), 10)
    write_file(os.path.join(outside, "dir", "kept"), 10)
    files = {"normal/0a.png": 0, "normal/1b.png": 4095, "normal/2c.png": 70_000,
             "large/3d.png": 300_000, "x-large/4e.png": 1_200_000, "xx-large/5f.png": 2_500_000,
             "fail/gnome-thumbnail-factory/6a.png": 500}
    thumbnails = os.path.join(cache, "thumbnails")
    for name, size in files.items():
        write_file(os.path.join(thumbnails, name), size)
    os.symlink(os.path.join(outside, "dir"), os.path.join(thumbnails, "normal", "to-dir"))
    os.symlink(os.path.join(outside, "file"), os.path.join(thumbnails, "large", "to-file"))
    return sum(os.lstat(os.path.join(thumbnails, name)).st_blocks * 512 for name in files)


def thumbnails_emptied(cache):
    thumbnails = os.path.join(cache, "thumbnails")
    return sorted(os.listdir(thumbnails)) == sorted(THUMBNAIL_FOLDERS) and not any(
        os.listdir(os.path.join(thumbnails, folder)) for folder in THUMBNAIL_FOLDERS)


def fill_temp(temp):
    """TEMP as running programs use it: a download's file held open by another process and a
    server's listening socket, beside files nobody uses. Returns the holder, the socket and the
    space the unused files take."""
    write_file(os.path.join(temp, "downloads", "film.mkv.part"), 40_000)
    unused = ["old.tmp", "downloads/finished.iso", "stale/a/b.log"]
    for name in unused:
        write_file(os.path.join(temp, name), 20_000)
    with open(os.path.join(temp, "downloads", "film.mkv.part"), "rb") as part:
        holder = subprocess.Popen(["sleep", "300"], stdin=part)
    os.makedirs(os.path.join(temp, "agent"))
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(os.path.join(temp, "agent", "socket"))
    server.listen()
    return holder, server, sum(os.lstat(os.path.join(temp, name)).st_blocks * 512
                               for name in unused)


def expect_temp_in_use_kept(temp, what):
    found = sorted(os.path.relpath(os.path.join(folder, name), temp)
                   for folder, dirs, files in os.walk(temp) for name in dirs + files)
    check(found == ["agent", "agent/socket", "downloads", "downloads/film.mkv.part"],
          f"{what}: in TEMP: {found}")


def expect_outside_untouched(outside, what):
    found = sorted(os.path.relpath(os.path.join(folder, name), outside)
                   for folder, dirs, files in os.walk(outside) for name in dirs + files)
    check(found == ["dir", "dir/kept", "file"], f"{what}: outside the cache: {found}")


def expect_amount(summary, freed):
    """The summary names the freed space, rounded to the figure's last digit."""
    match = re.fullmatch(r"Freed (\d+)(\.\d)? (bytes?|kB|MB|GB)", summary)
    check(match, f"summary {summary!r}")
    unit = UNITS[match.group(3)]
    shown = float(match.group(1) + (match.group(2) or "")) * unit
    half_a_digit = unit * (0.05 if match.group(2) else 0.5)
    check(abs(shown - freed) <= half_a_digit, f"summary {summary!r} for {freed} bytes freed")


def scenario_free_space(path):
    """The page's "Free up disk space" hides the overlay and empties the thumbnail cache and TEMP,
    passing over a file another process holds open and a listening socket; one desktop
    notification says how much that freed. Without a notification server the clean-up still runs
    to its end, and nothing is said."""
    scratch = tempfile.mkdtemp()
    cache, outside = os.path.join(scratch, "cache"), os.path.join(scratch, "outside")
    temp = os.path.join(scratch, "temp")
    # Only the thumbnail cache and TEMP, in folders of the test's own.
    environment = {"XDG_CACHE_HOME": cache, "TEMP": temp, "LOCALAPPDATA": None,
                   "ProgramData": None, "SystemRoot": None}
    server = NotificationServer(scratch)
    holder, listening = None, None
    try:
        with Program(path, environment=environment) as program:
            window = wait_for_overlay()
            expect_shown_with_focus(window, "start-up")
            button = wait_for_page(["Free up disk space"])["Free up disk space"]
            freed = fill_thumbnails(cache, outside)
            holder, listening, unused = fill_temp(temp)
            freed += unused
            step(f"started with a notification server; the cache and TEMP hold {freed} bytes "
                 "that nobody uses")

            click(button)
            expect_hidden_not_destroyed(window, "free up disk space")
            wait_for(lambda: thumbnails_emptied(cache), 10, "the thumbnail cache to be emptied")
            wait_for(server.notifications, 10, "a notification")
            expect_temp_in_use_kept(temp, "with a server")
            time.sleep(1.5)
            notes = server.notifications()
            check(len(notes) == 1, f"expected one notification, got {notes}")
            app, _, icon, summary, body, actions, hints, timeout = notes[0]
            check((app, icon, body, actions, hints, timeout)
                  == ("Dorvane", "", "", "[]", "{}", "-1"), f"notification {notes[0]}")
            expect_amount(summary, freed)
            expect_outside_untouched(outside, "with a server")
            check(records() == [], f"recorded {records()}")
            step(f"the cache is emptied, its folders kept, TEMP but for what is in use; one "
                 f"notification: {summary!r}")

            server.stop()
            show_over_bus()
            expect_shown_with_focus(window, "showing again")
            wait_for_count(lambda count: count < 15, 8, "the countdown to start again")
            fill_thumbnails(cache, outside)
            click(button)
            expect_hidden_not_destroyed(window, "free up disk space without a server")
            wait_for(lambda: thumbnails_emptied(cache), 10, "the thumbnail cache to be emptied")
            time.sleep(1.5)
            check(program.alive(), "the program ended")
            expect_outside_untouched(outside, "without a server")
            said = [line for line in program.text().splitlines() if "otification" in line]
            check(said == [], f"the program wrote {said}")
            expect_temp_in_use_kept(temp, "without a server")
            step("without a notification server the cache is emptied all the same, silently")

            show_over_bus()
            expect_shown_with_focus(window, "after the clean-ups")
            expect_escape_hides(window, "after the clean-ups")
            check(records() == [], f"recorded {records()}")
            step("the overlay still shows and hides as before")
    finally:
        server.stop()
        if holder:
            holder.kill()
            holder.wait()
        if listening:
            listening.close()
        shutil.rmtree(scratch, ignore_errors=True)


# --- The page's web process ----------------------------------------------------------------------


def web_process(program):
    """The pid of the program's WebKitWebProcess child, or None while it has none."""
    found = web_processes(program)
    return found[0] if found else None


def web_processes(program, prefix="WebKitWebProces"):
    """The pids of the program's WebKitWebProcess children (or of those whose name starts with
    `prefix`): a stopped one that was replaced may linger beside the fresh one."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            with open(f"/proc/{entry}/comm") as comm:
                name = comm.read().strip()
        except OSError:
            continue
        if int(fields[1]) == program.process.pid and name.startswith(prefix):
            found.append(int(entry))
    return found


def wait_for_fresh_process(program, old, timeout, what):
    """The pid of a web process of the program other than `old`, once there is one."""
    def fresh():
        pids = [pid for pid in web_processes(program) if pid != old]
        return pids[0] if pids else None
    return wait_for(fresh, timeout, what)


def kill_web_process(program):
    """Kills the page's web process as a crash would; returns once a fresh one has started."""
    old = wait_for(lambda: web_process(program), 10, "the page's web process")
    os.kill(old, signal.SIGKILL)
    return wait_for_fresh_process(program, old, 10, "a fresh web process")


def launch_again(path, *args):
    """A later launch, which hands over and ends with status 0."""
    later = run(path, *args, check_status=False, timeout=15)
    check(later.returncode == 0, f"a later launch ended with {later.returncode}")


def expect_later_launch_counts_and_hides(path, window):
    launch_again(path)
    expect_shown_with_focus(window, "later launch")
    expect_counting_again("later launch")
    expect_escape_hides(window, "later launch")
    check(records() == [], f"recorded {records()}")


def press_escape_at_once(window, what):
    """Esc the moment the overlay is up, before anything else is waited for."""
    before = records()
    press_escape()
    expect_hidden_not_destroyed(window, what, timeout=3)
    check(records() == before, f"Esc ({what}) started {records()[len(before):]}")


def expect_nothing_recorded_for(seconds, expected, what):
    time.sleep(seconds)
    check(records() == expected, f"{what}: recorded {records()}, expected {expected}")


def scenario_early_escape(path):
    """Esc pressed the moment the overlay appears, before its page can take keys."""
    with Program(path) as program:
        # The page is held back: its web process is stopped as soon as it exists.
        web = wait_for(lambda: web_process(program), 20, "the page's web process")
        os.kill(web, signal.SIGSTOP)
        window = wait_for_overlay()
        step("the overlay appears although its page has not loaded")

        press_escape_at_once(window, "before the page could load")
        step("Esc pressed as soon as it is mapped hides it")

        try:
            os.kill(web, signal.SIGCONT)
        except ProcessLookupError:
            # On a loaded machine the page can have been loading, with the overlay up, for longer
            # than the program allows a load before Esc came: it then replaced the stuck page, and
            # the stopped process may be gone already. What follows holds for the fresh page.
            step("the stuck page's process was replaced meanwhile")
        expect_nothing_recorded_for(18, [], "after the page loaded late")
        check(program.alive(), "the program ended")
        check(shutdown_windows(visible_only=True) == [], "the overlay came back by itself")
        step("the page loads afterwards, hidden, and nothing is powered off")

        expect_later_launch_counts_and_hides(path, window)
        step("a later launch shows a counting overlay, and Esc hides it")


def scenario_lost_page(path):
    """The page's web process killed mid-countdown, then killed again with Esc at once."""
    with Program(path) as program:
        window = wait_for_overlay()
        wait_for_page()
        wait_for_count(lambda count: count <= 11, 10, "the countdown to reach 11")
        kill_web_process(program)
        killed_at = time.monotonic()
        wait_for_count(lambda count: count >= 13, 10, "the ring back, counting from 15")
        check(is_viewable(window), "the overlay went away with its page")
        step(f"killed at 11: the ring is back {time.monotonic() - killed_at:.1f} s later")

        time.sleep(max(0.0, killed_at + 11 - time.monotonic()))
        check(records() == [], f"recorded {records()} before the new countdown could end")
        wait_for_records(["poweroff"], killed_at + 25 - time.monotonic(), "the power-off")
        expect_nothing_recorded_for(3, ["poweroff"], "after the power-off")
        step("the new countdown ends in exactly one power-off")

        expect_escape_hides(window, "after the power-off")
        show_over_bus()
        expect_shown_with_focus(window, "showing again")
        expect_counting_again("showing again")
        kill_web_process(program)
        press_escape_at_once(window, "with the page's process just killed")
        expect_nothing_recorded_for(17, ["poweroff"], "after Esc without the page")
        check(program.alive(), "the program ended")
        step("killed again: Esc at once hides the overlay and nothing more is powered off")


def scenario_lost_while_hidden(path):
    """The page's web process killed while the overlay waits hidden."""
    with Program(path) as program:
        window = wait_for_overlay()
        wait_for_page()
        expect_escape_hides(window, "first showing")
        kill_web_process(program)
        step("the web process killed while the overlay is hidden; a fresh one starts")

        expect_nothing_recorded_for(3, [], "while hidden")
        expect_later_launch_counts_and_hides(path, window)
        step("the next launch shows a counting overlay, and Esc hides it")


def scenario_kept_page(path):
    """A page left hidden a while keeps its web process, and counts again when shown."""
    with Program(path) as program:
        window = wait_for_overlay()
        wait_for_page()
        first = web_process(program)
        expect_escape_hides(window, "first showing")
        # Longer than WebKit keeps a hidden view's drawing, so the next showing paints anew.
        expect_nothing_recorded_for(15, [], "while hidden")
        check(web_process(program) == first, "the hidden page's web process was replaced")
        check(shutdown_windows(visible_only=True) == [], "the overlay came back by itself")
        step("15 s after the hide the page still has its process, and nothing ran")

        launch_again(path)
        shown_at = time.monotonic()
        expect_shown_with_focus(window, "later launch")
        expect_counting_again("later launch")
        check(web_process(program) == first, "the showing replaced the page's process")
        wait_for_records(["poweroff"], shown_at + 22 - time.monotonic(), "the power-off")
        expect_nothing_recorded_for(3, ["poweroff"], "after the power-off")
        step("the next launch counts from 15 and ends in exactly one power-off")

        expect_escape_hides(window, "after the power-off")
        time.sleep(2)
        launch_again(path)
        window = wait_for_overlay()
        press_escape_at_once(window, "at once, soon after a hide")
        expect_nothing_recorded_for(17, ["poweroff"], "after Esc soon after a hide")
        step("Esc pressed at once on a showing soon after a hide; nothing more is powered off")


def scenario_rested_page(path):
    """Hidden past a minute, the page gives back its processes; a later launch brings it back,
    counting, and the count ends in exactly one power-off."""
    with Program(path) as program:
        window = wait_for_overlay()
        wait_for_page()
        check(len(web_processes(program, "WebKit")) >= 2,
              "no web and network process to begin with")
        expect_escape_hides(window, "first showing")
        hidden_at = time.monotonic()
        wait_for(lambda: not web_processes(program, "WebKit"), 80, "WebKit's processes to end")
        rested = time.monotonic() - hidden_at
        check(rested >= 55, f"the page was put to rest {rested:.0f} s after the hide")
        check(program.alive(), "the program ended with its page")
        check(records() == [], f"recorded {records()} while hidden")
        step(f"{rested:.0f} s after the hide, the web and the network process are gone")

        launch_again(path)
        shown_at = time.monotonic()
        window = wait_for_overlay()
        expect_shown_with_focus(window, "later launch after the rest")
        expect_counting_again("later launch after the rest")
        wait_for_records(["poweroff"], shown_at + 22 - time.monotonic(), "the power-off")
        expect_nothing_recorded_for(3, ["poweroff"], "after the power-off")
        step("the later launch counts from 15 and ends in exactly one power-off")


# --- One owner for the overlay's state ------------------------------------------------------------


def scenario_refused_then_lost(path):
    """A refused hibernation shows why; the page's process lost then must bring the reason back,
    not a power-off countdown nobody asked for."""
    folder = tempfile.mkdtemp()
    with Program(path, search_first=refusing_systemctl(folder)) as program:
        window = wait_for_overlay()
        expect_shown_with_focus(window, "start-up")
        buttons = wait_for_page()
        click(buttons["Hibernate"])
        wait_for_records(["hibernate"], 3, "the hibernation")
        expect_shown_with_focus(window, "refused hibernation")
        expect_refusal("the hibernation", "Could not hibernate")
        step("a refused hibernation shows the overlay, stopped, with its reason")

        kill_web_process(program)
        killed_at = time.monotonic()
        expect_refusal("after the page was lost", "Could not hibernate")
        check(is_viewable(window), "the overlay went away with its page")
        step(f"the page is back {time.monotonic() - killed_at:.1f} s later, with the reason")

        time.sleep(max(0.0, killed_at + 20 - time.monotonic()))
        check(records() == ["hibernate"], f"recorded {records()} after the page was lost")
        expect_refusal("20 s after the page was lost", "Could not hibernate")
        check(program.alive(), "the program ended")
        step("no power request in the 20 s that follow, and the reason still shows")

        expect_escape_hides(window, "after the lost page")
    shutil.rmtree(folder, ignore_errors=True)


def scenario_hung_page(path):
    """The page's process stopped mid-countdown: a fresh page counts within 10 s and the
    power-off asked for still happens, once. Stopped again, Esc still hides at once."""
    with Program(path) as program:
        window = wait_for_overlay()
        wait_for_page()
        wait_for_count(lambda count: count <= 12, 10, "the countdown to reach 12")
        hung = web_process(program)
        os.kill(hung, signal.SIGSTOP)
        stopped_at = time.monotonic()
        fresh = wait_for_fresh_process(program, hung, 10, "a fresh web process")
        wait_for(lambda: (lambda c: c is not None and c < 15)(page_snapshot()["count"]),
                 stopped_at + 10 - time.monotonic(), "the fresh page to count")
        check(is_viewable(window), "the overlay went away with its page")
        step(f"stopped at 12: a fresh page counts {time.monotonic() - stopped_at:.1f} s later")

        wait_for_records(["poweroff"], 20, "the power-off")
        expect_nothing_recorded_for(3, ["poweroff"], "after the power-off")
        step("the countdown ends in exactly one power-off")

        expect_escape_hides(window, "after the power-off")
        show_over_bus()
        expect_shown_with_focus(window, "showing again")
        expect_counting_again("showing again")
        os.kill(fresh, signal.SIGSTOP)
        press_escape_at_once(window, "with the page's process stopped")
        os.kill(fresh, signal.SIGCONT)
        expect_nothing_recorded_for(17, ["poweroff"], "after Esc with the page stopped")
        check(program.alive(), "the program ended")
        step("with the page's process stopped, Esc hides the overlay at once")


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


def waiting_systemctl(folder):
    """One that waits 10 s, as one waiting for a password would, then records that it has done
    it."""
    return systemctl_stand_in(folder, "sleep 10",
                              'echo "done $*" >> "$DORVANE_RECORD_DIR/systemctl.log"')


def systemctl_running(argument="poweroff"):
    return [pid for pid in os.listdir("/proc") if pid.isdigit() and
            (lambda cmd: "systemctl" in cmd and argument in cmd)(read_cmdline(pid))]


def read_cmdline(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
            return cmdline.read().decode(errors="replace")
    except OSError:
        return ""


def scenario_waiting_request(path):
    """A power request that waits (for a password, say): the overlay makes way for a prompt,
    and Esc ends the request, so that nothing is done after the user cancelled."""
    folder = tempfile.mkdtemp()
    with Program(path, search_first=waiting_systemctl(folder)) as program:
        window = wait_for_overlay()
        expect_shown_with_focus(window, "start-up")
        buttons = wait_for_page()
        click(buttons["Shut down now"])
        wait_for_records(["poweroff"], 3, "the power-off request")
        wait_for(lambda: "_NET_WM_STATE_ABOVE" not in property_text(window, "_NET_WM_STATE"), 5,
                 "the overlay to give up its place above other windows")
        step("a request that waits: the overlay no longer keeps above other windows")

        click(buttons["Shut down now"])
        time.sleep(1)
        check(records() == ["poweroff"], f"a second request started: {records()}")
        step("while it waits, the same button again starts no second request")

        click(buttons["Restart"])
        wait_for_records(["poweroff", "reboot"], 3, "the restart pressed while the power-off waits")
        wait_for(lambda: not systemctl_running(), 5, "the waiting power-off to end")
        titles = [text for _, text in page_texts() if text.startswith("Your PC is")]
        check(titles == ["Your PC is restarting"], f"the page says {titles}, not the restart")
        step("Restart pressed while the power-off waits ends it and asks for the restart")

        press_escape()
        expect_hidden_not_destroyed(window, "Esc during the request")
        wait_for(lambda: not systemctl_running("reboot"), 5, "the waiting restart to end")
        expect_nothing_recorded_for(11, ["poweroff", "reboot"], "after Esc")
        step("Esc ends the waiting systemctl; neither request gets to do it")

        show_over_bus()
        expect_shown_with_focus(window, "showing again")
        states = property_text(window, "_NET_WM_STATE")
        check("_NET_WM_STATE_ABOVE" in states, f"not above others when shown again: {states}")
        expect_counting_again("showing again")
        expect_escape_hides(window, "showing again")
        check(program.alive(), "the program ended")
        step("the next showing is above other windows again")
    shutil.rmtree(folder, ignore_errors=True)


def choose_in_tray(program, label):
    """Clicks the tray menu item labelled `label`, as a panel does over the session bus."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "desktop"))
    import desktop
    from gi.repository import GLib

    items = wait_for(lambda: [(name, item) for name, pid, item in desktop.status_notifier_items()
                              if pid == program.process.pid], 10, "the tray icon")
    name, item = items[0]
    menu = desktop.get_property(name, item, desktop.SNI_INTERFACE, "Menu")
    _, (_, _, children) = desktop.call(name, menu, desktop.MENU_INTERFACE, "GetLayout",
                                       GLib.Variant("(iias)", (0, -1, [])))
    ids = [item_id for item_id, props, _ in children if props.get("label") == label]
    check(len(ids) == 1, f"no single tray menu item {label!r}")
    desktop.call(name, menu, desktop.MENU_INTERFACE, "Event",
                 GLib.Variant("(isvu)", (ids[0], "clicked", GLib.Variant("i", 0), 0)))


def ancestors():
    pids, pid = [], os.getpid()
    while pid > 1:
        pids.append(pid)
        with open(f"/proc/{pid}/stat") as stat:
            pid = int(stat.read().rsplit(")", 1)[1].split()[1])
    return pids


def this_desktops_x_server():
    """The pid of the X server this desktop runs on: an Xvfb started by one of our ancestors."""
    mine = set(ancestors())
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/comm") as comm:
                if comm.read().strip() != "Xvfb":
                    continue
            with open(f"/proc/{entry}/stat") as stat:
                parent = int(stat.read().rsplit(")", 1)[1].split()[1])
        except OSError:
            continue
        if parent in mine:
            return int(entry)
    raise Failure("this desktop's X server was not found")


def scenario_ending_ends_request(path):
    """However the program ends while a power request waits (for a password, say), the request
    is ended with it: answering the prompt afterwards powers nothing off. The display going away
    comes last, since nothing runs on it afterwards."""
    folder = tempfile.mkdtemp()
    endings = [("Quit", lambda program: choose_in_tray(program, "Quit"))]
    endings += [(name, lambda program, number=getattr(signal, name):
                 program.process.send_signal(number)) for name in ("SIGTERM", "SIGINT", "SIGHUP")]
    endings += [("the display gone", lambda program: os.kill(this_desktops_x_server(),
                                                             signal.SIGKILL))]
    expected = []
    for what, end in endings:
        with Program(path, search_first=waiting_systemctl(folder)) as program:
            wait_for_overlay()
            buttons = wait_for_page()
            click(buttons["Shut down now"])
            expected.append("poweroff")
            wait_for_records(expected, 5, f"the power-off request ({what})")
            check(systemctl_running(), f"{what}: the request is not waiting")
            end(program)
            try:
                status = program.process.wait(10)
            except subprocess.TimeoutExpired:
                raise Failure(f"{what}: the program did not end within 10 s")
            if what != "the display gone":
                check(status == 0, f"{what}: ended with status {status}")
            wait_for(lambda: not systemctl_running(), 5, f"the waiting request to end ({what})")
            step(f"{what}: the program ends, and its waiting request with it")
    expect_nothing_recorded_for(11, expected, "after the program ended")
    step("no request does anything after the program has gone")
    shutil.rmtree(folder, ignore_errors=True)


def scenario_hang_while_loading(path):
    """The page's process stopped the moment it appears, before the page has loaded: the window
    is up regardless, so the stuck page is replaced, and the countdown and its power-off follow."""
    with Program(path) as program:
        web = wait_for(lambda: web_process(program), 20, "the page's web process")
        os.kill(web, signal.SIGSTOP)
        stopped_at = time.monotonic()
        window = wait_for_overlay()
        fresh = wait_for_fresh_process(program, web, 20, "a fresh web process")
        wait_for(lambda: (lambda c: c is not None and c < 15)(page_snapshot()["count"]), 20,
                 "the fresh page to count")
        check(is_viewable(window), "the overlay went away")
        step(f"stopped while loading: a fresh page counts {time.monotonic() - stopped_at:.1f} s "
             f"later (process {fresh})")

        wait_for_records(["poweroff"], 20, "the power-off")
        expect_nothing_recorded_for(3, ["poweroff"], "after the power-off")
        step("the countdown ends in exactly one power-off")
        expect_escape_hides(window, "after the power-off")
        if web in web_processes(program):
            os.kill(web, signal.SIGKILL)


def killing_systemctl(folder):
    """One ended by a signal, as the out-of-memory killer or a user's `kill` would end it."""
    return systemctl_stand_in(folder, "kill -KILL $$")


def scenario_killed_request(path):
    """A request whose program a signal ends while the system stays up is a refusal naming the
    signal, and the overlay takes presses again. Once logind has announced the shutdown, the
    same signal is the shutdown's: the overlay stays at 0."""
    folder = tempfile.mkdtemp()
    with Program(path, search_first=killing_systemctl(folder)) as program:
        window = wait_for_overlay()
        buttons = wait_for_page()
        click(buttons["Shut down now"])
        wait_for_records(["poweroff"], 3, "the power-off")
        wanted = "Could not shut down: ended by signal SIGKILL"
        found = wait_for(lambda: [t for t in page_texts() if "SIGKILL" in t[1]], 5,
                         "the signal to show in the page")
        check(any(role in ALERT_ROLES and text == wanted for role, text in found),
              f"the reason shows as {found}, not as an alert reading {wanted!r}")
        step("killed: the page says so, as a refusal")

        click(buttons["Restart"])
        wait_for_records(["poweroff", "reboot"], 3, "the restart after the refusal")
        step("the overlay takes presses again")
        expect_escape_hides(window, "after the refusals")
        check(program.alive(), "the program ended")

    # The same once logind has said that the system is going down: the signal is the shutdown's.
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                           stdout=subprocess.PIPE, text=True)
    address = bus.stdout.readline().strip()
    logind = subprocess.Popen(["/usr/bin/python3", "-m", "dbusmock", "--system", "-t", "logind"],
                              env=dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=address),
                              stdout=subprocess.DEVNULL)
    try:
        wait_for(lambda: run("gdbus", "introspect", "--address", address, "--dest",
                             "org.freedesktop.login1", "--object-path", "/org/freedesktop/login1",
                             check_status=False).returncode == 0, 10, "the mock logind")
        with Program(path, search_first=killing_systemctl(folder),
                     environment={"DBUS_SYSTEM_BUS_ADDRESS": address}) as program:
            window = wait_for_overlay()
            buttons = wait_for_page()
            run("gdbus", "call", "--address", address, "--dest", "org.freedesktop.login1",
                "--object-path", "/org/freedesktop/login1", "--method",
                "org.freedesktop.DBus.Mock.EmitSignal", "org.freedesktop.login1.Manager",
                "PrepareForShutdown", "b", "[<true>]")
            time.sleep(1)
            before = records()
            click(buttons["Shut down now"])
            wait_for_records(before + ["poweroff"], 3, "the power-off as the system goes down")
            time.sleep(2)
            check(not [t for t in page_texts() if "SIGKILL" in t[1]],
                  "a signal as the system goes down shows as a refusal")
            check(page_snapshot()["count"] == 0, "the overlay no longer shows 0")
            click(buttons["Restart"])
            expect_nothing_recorded_for(2, before + ["poweroff"], "a press after the power-off")
            step("killed as the system goes down: the overlay stays at 0, asking nothing more")
    finally:
        logind.terminate()
        logind.wait(10)
        bus.terminate()
        bus.wait(10)
    shutil.rmtree(folder, ignore_errors=True)


SCENARIOS = {
    "window": scenario_window,
    "countdown": scenario_countdown,
    "actions": scenario_actions,
    "refused": scenario_refused,
    "signals": scenario_signals,
    "early-escape": scenario_early_escape,
    "lost-page": scenario_lost_page,
    "lost-while-hidden": scenario_lost_while_hidden,
    "kept-page": scenario_kept_page,
    "rested-page": scenario_rested_page,
    "refused-then-lost": scenario_refused_then_lost,
    "hung-page": scenario_hung_page,
    "launch-meets-escape": scenario_launch_meets_escape,
    "waiting-request": scenario_waiting_request,
    "free-space": scenario_free_space,
    "ending-ends-request": scenario_ending_ends_request,
    "hang-while-loading": scenario_hang_while_loading,
    "killed-request": scenario_killed_request,
}


def recording_systemctl_first():
    record_dir = os.environ.get("DORVANE_RECORD_DIR")
    found = shutil.which("systemctl")
    if not record_dir or not found:
        return False
    with open(found, errors="replace") as program:
        return record_dir in program.read()


def main(scenarios=SCENARIOS):
    """Runs the scenario named on the command line with the program given there."""
    if len(sys.argv) != 3 or sys.argv[1] not in scenarios:
        print(f"usage: {sys.argv[0]} {'|'.join(scenarios)} PROGRAM", file=sys.stderr)
        return 2
    if not recording_systemctl_first():
        print("refusing to run without a recording systemctl first on PATH", file=sys.stderr)
        return 2
    try:
        scenarios[sys.argv[1]](sys.argv[2])
    except Failure as failure:
        print("FAILED:", failure, flush=True)
        return 1
    for lapse in lapses:
        print("FAILED:", lapse, flush=True)
    return 1 if lapses else 0


if __name__ == "__main__":
    sys.exit(main())
