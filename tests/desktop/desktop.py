"""Drives the real program from outside, the way a desktop does: launches it, watches its
windows with xdotool, talks to it over the session bus like a panel, and reads what the
recording fake of `systemctl` was asked to do.

Runs inside tests/with-desktop.sh, which provides the X server, window manager, private session
bus and the fakes. The program's path is the first command-line argument of the test script.
"""

import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET

import dbus
import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
# The test scripts take these from here with the rest.
from drive import press_escape, wait_for  # noqa: E402,F401

BUS_NAME = "com.halvik.dorvane-pc.SingleInstance"
OBJECT_PATH = "/com/halvik/dorvane_pc/SingleInstance"
INTERFACE = "org.SingleInstance.DBus"
METHOD = "ExecuteCallback"
SNI_INTERFACE = "org.kde.StatusNotifierItem"
MENU_INTERFACE = "com.canonical.dbusmenu"
WINDOW_TITLE = "^Shutdown$"

# Seconds the page counts down before it asks for the power action.
COUNTDOWN = 15

PROGRAM = None


def take_program_argument():
    """Removes the program's path from argv (before unittest reads it) and keeps it."""
    global PROGRAM
    if len(sys.argv) < 2 or not os.access(sys.argv[1], os.X_OK):
        sys.exit("usage: %s PROGRAM [unittest arguments]" % sys.argv[0])
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    if "DORVANE_RECORD_DIR" not in os.environ or "DISPLAY" not in os.environ:
        sys.exit("run this inside tests/with-desktop.sh: "
                 "the program must never meet the real systemctl")


# --- The session bus -------------------------------------------------------------------------

_bus = None


def bus():
    global _bus
    if _bus is None:
        _bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    return _bus


def call(dest, path, interface, method, args=None, reply_type=None, timeout_ms=5000):
    """A method call; raises GLib.Error on an error reply."""
    reply = bus().call_sync(dest, path, interface, method, args,
                            GLib.VariantType(reply_type) if reply_type else None,
                            Gio.DBusCallFlags.NO_AUTO_START, timeout_ms, None)
    return reply.unpack() if reply is not None else None


def bus_daemon(method, *args, signature=None):
    body = GLib.Variant(signature, args) if signature else None
    return call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                method, body)


def name_owner(name=BUS_NAME):
    """The unique name owning `name`, or None."""
    try:
        return bus_daemon("GetNameOwner", name, signature="(s)")[0]
    except GLib.Error:
        return None


def pid_of(unique_name):
    try:
        return bus_daemon("GetConnectionUnixProcessID", unique_name, signature="(s)")[0]
    except GLib.Error:
        return None


def name_owner_pid(name=BUS_NAME):
    owner = name_owner(name)
    return pid_of(owner) if owner else None


def get_property(dest, path, interface, prop):
    return call(dest, path, "org.freedesktop.DBus.Properties", "Get",
                GLib.Variant("(ss)", (interface, prop)))[0]


def introspect(dest, path, timeout_ms=2000):
    xml = call(dest, path, "org.freedesktop.DBus.Introspectable", "Introspect",
               timeout_ms=timeout_ms)[0]
    return ET.fromstring(xml)


def objects_with(unique_name, interface):
    """Every object path of a connection that implements `interface`, by walking its tree."""
    found = []

    def walk(path):
        try:
            node = introspect(unique_name, path)
        except GLib.Error:
            return
        if any(i.get("name") == interface for i in node.findall("interface")):
            found.append(path)
        for child in node.findall("node"):
            walk(path.rstrip("/") + "/" + child.get("name"))

    walk("/")
    return found


def status_notifier_items():
    """(unique name, pid, path) of every StatusNotifierItem on the bus, whoever exports it."""
    items = []
    for name in bus_daemon("ListNames")[0]:
        if not name.startswith(":") or name == bus().get_unique_name():
            continue
        for path in objects_with(name, SNI_INTERFACE):
            items.append((name, pid_of(name), path))
    return items


def execute_callback(body, signature="(ass)", timeout_ms=5000):
    """Calls the hand-off method as any other client of the bus could."""
    return call(BUS_NAME, OBJECT_PATH, INTERFACE, METHOD, GLib.Variant(signature, body),
                timeout_ms=timeout_ms)


class BusMonitor:
    """Sees the method calls on the bus that match a rule, whoever sends them to whom, on a
    monitoring connection of its own."""

    def __init__(self, rule):
        self.calls = []  # (sender, member, unpacked body)
        address = Gio.dbus_address_get_for_bus_sync(Gio.BusType.SESSION, None)
        self.connection = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        self.connection.add_filter(self._seen)
        self.connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                  "org.freedesktop.DBus.Monitoring", "BecomeMonitor",
                                  GLib.Variant("(asu)", ([rule], 0)), None,
                                  Gio.DBusCallFlags.NONE, 5000, None)

    def _seen(self, connection, message, incoming):
        if not incoming or message.get_message_type() != Gio.DBusMessageType.METHOD_CALL:
            return message  # among them the answer to BecomeMonitor
        body = message.get_body()
        self.calls.append((message.get_sender(), message.get_member(),
                           body.unpack() if body is not None else ()))
        return None  # calls meant for others are only watched

    def close(self):
        self.connection.close_sync(None)


# --- Windows ---------------------------------------------------------------------------------

def overlay_windows(visible_only=False):
    """X window ids titled like the overlay."""
    cmd = (["xdotool", "search"] + (["--onlyvisible"] if visible_only else [])
           + ["--name", WINDOW_TITLE])
    for _ in range(10):
        # A window that goes away during the search makes xdotool fail with an X error; ask again.
        done = subprocess.run(cmd, capture_output=True, text=True)
        if done.returncode in (0, 1) and not done.stderr.strip():
            return [int(w) for w in done.stdout.split()]
        time.sleep(0.05)
    raise RuntimeError("xdotool search keeps failing: " + done.stderr)


def visible_overlay():
    windows = overlay_windows(visible_only=True)
    return windows[0] if len(windows) == 1 else None


# --- The recording fake of systemctl ----------------------------------------------------------

class PowerLog:
    """What the program asked `systemctl` to do, line by line, with the time each line was seen."""

    def __init__(self):
        self.path = os.path.join(os.environ["DORVANE_RECORD_DIR"], "systemctl.log")
        self.seen = []  # (monotonic time, line)

    def _read(self):
        try:
            with open(self.path) as f:
                lines = f.read().splitlines()
        except FileNotFoundError:
            lines = []
        now = time.monotonic()
        for line in lines[len(self.seen):]:
            self.seen.append((now, line))
        return self.seen

    def mark(self):
        return len(self._read())

    def since(self, mark):
        return [line for _, line in self._read()[mark:]]

    def wait_first(self, mark, timeout):
        """The first (time, line) after `mark`, polled every 50 ms; None on timeout."""
        entries = wait_for(lambda: self._read()[mark:], timeout)
        return entries[0] if entries else None


# --- A system bus of the test's own -----------------------------------------------------------

class SystemBus:
    """A private system bus with python3-dbusmock's logind on it, for the program started after
    it."""

    def __init__(self, folder):
        self.daemon = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE,
            text=True)
        self.address = self.daemon.stdout.readline().strip()
        self.log = os.path.join(folder, "logind.log")
        env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=self.address)
        self.logind = subprocess.Popen(
            ["/usr/bin/python3", "-m", "dbusmock", "--system", "-t", "logind", "-l", self.log],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.bus = dbus.bus.BusConnection(self.address)
        wait_for(lambda: self.bus.name_has_owner("org.freedesktop.login1"), 10)
        self.manager = self.bus.get_object("org.freedesktop.login1", "/org/freedesktop/login1")
        self.mock = dbus.Interface(self.manager, "org.freedesktop.DBus.Mock")

    def calls(self, method):
        with open(self.log) as log:
            return [line for line in log if " %s" % method in line]

    def stop(self):
        for process in (self.logind, self.daemon):
            process.terminate()
            process.wait(10)
        self.daemon.stdout.close()


# --- The program -----------------------------------------------------------------------------

class Desktop(unittest.TestCase):
    """A test case that starts the program and makes sure nothing of it outlives the test."""

    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="dorvane-desktop-test.")
        self.processes = []
        self.power = PowerLog()
        self.assertIsNone(name_owner(), "a primary from an earlier test is still running")

    def tearDown(self):
        for proc in self.processes:
            if proc.poll() is None:
                proc.send_signal(signal.SIGKILL)
                proc.wait()
            if getattr(proc, "log", None):
                proc.log.close()
        wait_for(lambda: name_owner() is None, 5)
        self.scratch.cleanup()

    def launch(self, args=(), cwd=None, env=None, program_argv=None, stderr=None):
        log = open(os.path.join(self.scratch.name, "launch-%d.log" % len(self.processes)), "w+")
        proc = subprocess.Popen([*(program_argv or [PROGRAM]), *args], cwd=cwd or self.scratch.name,
                                env=env, stdout=log, stderr=stderr or log)
        proc.log = log
        self.processes.append(proc)
        return proc

    def output_of(self, proc):
        proc.log.seek(0)
        return proc.log.read()

    def start_primary(self):
        """Starts the program with no other copy running and waits until it shows the overlay,
        owns the bus name and has put up its tray icon."""
        proc = self.launch()
        ready = wait_for(lambda: proc.poll() is not None
                         or (name_owner_pid() == proc.pid and visible_overlay()
                             and self.tray_of(proc)), 30, interval=0.2)
        self.assertIsNone(proc.poll(), "the primary ended early:\n" + self.output_of(proc))
        self.assertTrue(ready, "the primary did not come up:\n" + self.output_of(proc))
        proc.window = visible_overlay()
        return proc

    def hide_with_escape(self, proc):
        """Presses Esc like the user until the overlay is hidden (the page may still be loading
        when the window first shows)."""
        def hidden():
            return (proc.window in overlay_windows()
                    and proc.window not in overlay_windows(visible_only=True))

        for _ in range(20):
            press_escape()
            if wait_for(hidden, 1):
                return
        self.fail("Esc did not hide the overlay:\n" + self.output_of(proc))

    def hand_over(self, args=(), cwd=None, timeout=5):
        """A later launch; returns its exit status and how long it took."""
        start = time.monotonic()
        proc = self.launch(args, cwd=cwd)
        try:
            code = proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.fail("a later launch did not end within %s s" % timeout)
        return code, time.monotonic() - start

    def assert_shown_again(self, primary):
        window = wait_for(visible_overlay, 5)
        self.assertEqual(window, primary.window, "the overlay window is not the primary's own")
        self.assertEqual(overlay_windows(), [primary.window], "a second overlay window exists")

    def assert_one_primary(self, primary):
        self.assertIsNone(primary.poll(), "the primary ended:\n" + self.output_of(primary))
        self.assertEqual(name_owner_pid(), primary.pid)
        self.assertEqual([pid for _, pid, _ in status_notifier_items()], [primary.pid],
                         "not exactly one tray icon, the primary's")

    # The tray, as a panel drives it.

    def tray_of(self, proc):
        items = [(name, path) for name, pid, path in status_notifier_items() if pid == proc.pid]
        return items[0] if len(items) == 1 else None

    def menu_of(self, proc):
        name, path = self.tray_of(proc)
        return name, get_property(name, path, SNI_INTERFACE, "Menu")

    def menu_items(self, proc):
        """(id, properties) of the menu's top-level items, in order, as GetLayout gives them."""
        name, menu = self.menu_of(proc)
        _, (_, _, children) = call(name, menu, MENU_INTERFACE, "GetLayout",
                                   GLib.Variant("(iias)", (0, -1, [])))
        return [(item_id, props, grandchildren) for item_id, props, grandchildren in children]

    def choose(self, proc, label):
        """Clicks the tray menu item with this label; returns the time of the click."""
        ids = [item_id for item_id, props, _ in self.menu_items(proc)
               if props.get("label") == label]
        self.assertEqual(len(ids), 1, "no single menu item labelled %r" % label)
        name, menu = self.menu_of(proc)
        clicked = time.monotonic()
        call(name, menu, MENU_INTERFACE, "Event",
             GLib.Variant("(isvu)", (ids[0], "clicked", GLib.Variant("i", 0), 0)))
        return clicked

    def quit(self, proc, timeout=10):
        self.choose(proc, "Quit")
        try:
            return proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.fail("the program did not end after Quit")

    # Power actions.

    def assert_power_action(self, mark, since, expected):
        """Exactly one power request, `expected`, about one countdown after `since`."""
        first = self.power.wait_first(mark, COUNTDOWN + 8)
        self.assertIsNotNone(first, "no power request within %d s" % (COUNTDOWN + 8))
        at, line = first
        self.assertEqual(line, expected)
        # A countdown started earlier would end sooner; a real one cannot end before 15 s.
        self.assertGreater(at - since, COUNTDOWN - 1.5, "the countdown did not start again from 15")
        self.assertLess(at - since, COUNTDOWN + 6)
        time.sleep(1.5)
        self.assertEqual(self.power.since(mark), [expected])


def main():
    take_program_argument()
    unittest.main(verbosity=2)
