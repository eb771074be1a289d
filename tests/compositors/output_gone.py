"""Outputs go away while the overlay shows (a sway with three outputs, the page on the first and
the others dimmed by tints): first a dimmed one, then the one under the page. The program lives
on with its tray icon, the page comes back on an output that is left in place of its tint, and
Esc hides it there. Run by scenario.py for the kind sway-output-gone."""

import subprocess
import time

from gi.repository import Gio, GLib

from scenario import DIMMED, BRIGHT, brightness, brightnesses, describe, power_requests, step
from sessions import Failure, wait_for


def mean(session, output):
    shot = session.screenshot(output)
    values = brightnesses(shot)
    return sum(values.values()) / len(values), shot


def dimmed(session, output):
    value, shot = mean(session, output)
    return all(v < DIMMED for v in brightnesses(shot).values()) and value


def page_shown(session, output):
    """The page, not a plain tint: its picture and ring make the middle brighter than the
    corners."""
    shot = session.screenshot(output)
    width, height, _ = shot
    middle = brightness(shot, (width // 2 - 150, height // 2 - 150, 300, 300))
    return all(v < DIMMED for v in brightnesses(shot).values()) and \
        middle - max(brightnesses(shot).values()) > 15


def bright(session, output):
    shot = session.screenshot(output)
    return all(v > BRIGHT for v in brightnesses(shot).values())


def tray_items_of(pid):
    """Paths of the StatusNotifierItem objects the process exports on the session bus."""
    bus = Gio.bus_get_sync(Gio.BusType.SESSION)

    def call(dest, path, interface, method, args=None, reply="(as)"):
        return bus.call_sync(dest, path, interface, method, args, GLib.VariantType(reply),
                             Gio.DBusCallFlags.NONE, 3000, None).unpack()[0]

    found = []
    for name in call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                     "ListNames"):
        if not name.startswith(":"):
            continue
        try:
            if call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                    "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)), "(u)") != pid:
                continue
        except GLib.Error:
            continue

        def walk(path):
            try:
                xml = call(name, path, "org.freedesktop.DBus.Introspectable", "Introspect",
                           None, "(s)")
            except GLib.Error:
                return
            node = Gio.DBusNodeInfo.new_for_xml(xml)
            if any(i.name == "org.kde.StatusNotifierItem" for i in node.interfaces):
                found.append(path)
            for child in node.nodes:
                walk(path.rstrip("/") + "/" + child.path)

        walk("/")
    return found


def run(session, program, output):
    started = time.monotonic()
    session.start()
    env = session.client_env()
    wait_for(lambda: all(bright(session, o) for o in ("WL-1", "WL-2", "WL-3")), 60,
             "the outputs to show white")
    step(started, "%s is up, its outputs white" % session.name)

    proc = subprocess.Popen([program], env=env, stdout=output, stderr=subprocess.STDOUT)
    try:
        wait_for(lambda: proc.poll() is None and page_shown(session, "WL-1"), 60,
                 "the overlay on the first output", interval=1.0)
        for output in ("WL-2", "WL-3"):
            if not dimmed(session, output):
                raise Failure("%s not dimmed beside the page: %s"
                              % (output, describe(session.screenshot(output))))
        wait_for(lambda: tray_items_of(proc.pid), 10, "the tray icon on the bus")
        step(started, "overlay up on WL-1, WL-2 and WL-3 dimmed, tray icon on the bus")

        session.unplug("WL-3")
        time.sleep(1.0)
        if proc.poll() is not None:
            raise Failure("the program ended with status %s when a dimmed output went"
                          % proc.returncode)
        if not tray_items_of(proc.pid):
            raise Failure("the tray icon went away with a dimmed output")
        if not (page_shown(session, "WL-1") and dimmed(session, "WL-2")):
            raise Failure("after WL-3 went: WL-1 %s; WL-2 %s" % (
                describe(session.screenshot("WL-1")), describe(session.screenshot("WL-2"))))
        step(started, "WL-3 gone: the program lives with its tray icon, the page stays on WL-1 "
             "and WL-2 stays dimmed")

        session.unplug("WL-1")
        try:
            wait_for(lambda: page_shown(session, "WL-2"), 10,
                     "the page to come back on the output that is left", interval=0.5)
        except Failure:
            raise Failure("WL-2 after WL-1 went: %s (program %s)" % (
                describe(session.screenshot("WL-2")),
                "running" if proc.poll() is None else "ended with %s" % proc.returncode))
        if proc.poll() is not None:
            raise Failure("the program ended with status %s" % proc.returncode)
        if not tray_items_of(proc.pid):
            raise Failure("the tray icon went away")
        step(started, "WL-1 gone: the program lives, its tray icon stays, and the "
             "overlay is on WL-2")

        session.key("Escape")
        wait_for(lambda: bright(session, "WL-2"), 5, "Esc to hide the overlay")
        time.sleep(1)
        if proc.poll() is not None:
            raise Failure("the program ended with status %s" % proc.returncode)
        if power_requests():
            raise Failure("power requests: %s" % power_requests())
        step(started, "Esc hid it; nothing powered off")
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
