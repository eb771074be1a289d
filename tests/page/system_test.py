#!/usr/bin/python3
"""What the overlay offers and lists when a login manager is there to ask, as an
assistive-technology client sees it.

A private system bus carries python3-dbusmock's logind, its Can* answers set per case. The real
program runs against it; its buttons, notes and list are read over AT-SPI, the third button is
pressed, and the recording fake `systemctl` tells what was asked for.

    system_test.py PROGRAM        (inside tests/with-desktop.sh)
"""

import os
import signal
import subprocess
import sys
import tempfile
import time

import dbus
import pyatspi

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from drive import Failure, press_escape, wait_for  # noqa: E402
from a11y_test import text_of  # noqa: E402

HIBERNATE = "\u2744 Hibernate"
SLEEP = "\u263e Sleep"
NO_SLEEP = "\u263e Sleep is not available on this computer"
PASSWORD = "A password will be asked"
NO_POWER_OFF = "This computer does not allow you to shut it down"

# Can* answers -> the third button's name, whether it can be pressed, the texts the page shows,
# and what pressing the button asks `systemctl` for.
CASES = [
    ("everything works", dict(), HIBERNATE, True, [], "hibernate"),
    ("no hibernation, sleep works", dict(CanHibernate="na"), SLEEP, True, [], "suspend"),
    ("hibernation refused, sleep with a password",
     dict(CanHibernate="no", CanSuspend="challenge"), SLEEP, True, [], "suspend"),
    ("neither", dict(CanHibernate="na", CanSuspend="no"), NO_SLEEP, False, [], None),
    ("power-off with a password", dict(CanPowerOff="challenge"), HIBERNATE, True, [PASSWORD],
     "hibernate"),
    ("power-off not allowed", dict(CanPowerOff="no"), HIBERNATE, True, [NO_POWER_OFF],
     "hibernate"),
]


def fail(message):
    print("FAIL: " + message, file=sys.stderr, flush=True)
    sys.exit(1)


# --- A system bus with a login manager on it ------------------------------------------------------


class SystemBus:
    def __init__(self, address=None):
        listen = [f"--address={address}"] if address else []
        self.daemon = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address=1"] + listen,
            stdout=subprocess.PIPE, text=True)
        self.address = self.daemon.stdout.readline().strip()
        self.mock = None

    def start_logind(self, answers):
        self.stop_logind()
        env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=self.address)
        self.mock = subprocess.Popen(
            ["/usr/bin/python3", "-m", "dbusmock", "--system", "-t", "logind", "-p",
             repr(answers).replace("'", '"')], env=env, stdout=subprocess.DEVNULL)
        bus = dbus.bus.BusConnection(self.address)
        wait_for(lambda: bus.name_has_owner("org.freedesktop.login1"), 10, "the mock logind")
        self.login = dbus.Interface(bus.get_object("org.freedesktop.login1",
                                                   "/org/freedesktop/login1"),
                                    "org.freedesktop.login1.Manager")

    def inhibit(self, what, who, why, mode):
        """The descriptor that holds the inhibitor; closing it lets go."""
        return self.login.Inhibit(what, who, why, mode).take()

    def stop_logind(self):
        if self.mock is not None:
            self.mock.terminate()
            self.mock.wait(10)
            self.mock = None

    def stop(self):
        self.stop_logind()
        self.daemon.terminate()
        self.daemon.wait(10)

    def kill(self):
        """The bus goes away at once, as when its daemon crashes or is restarted."""
        self.daemon.kill()
        self.daemon.wait(10)
        self.stop_logind()


def start_session_manager():
    """gnome-session as far as the overlay asks it: two inhibitors, one holding off logging out
    (flag 1) and one only the screen saver (flag 8)."""
    mock = subprocess.Popen(["/usr/bin/python3", "-m", "dbusmock", "--session",
                             "org.gnome.SessionManager", "/org/gnome/SessionManager",
                             "org.gnome.SessionManager"], stdout=subprocess.DEVNULL,
                            # GTK's calls to register the program with it are not mocked.
                            stderr=subprocess.DEVNULL)
    bus = dbus.SessionBus()
    wait_for(lambda: bus.name_has_owner("org.gnome.SessionManager"), 10, "the mock gnome-session")
    manager = dbus.Interface(bus.get_object("org.gnome.SessionManager", "/org/gnome/SessionManager"),
                             "org.freedesktop.DBus.Mock")
    paths = []
    for number, (app_id, reason, flags) in enumerate([("org.gnome.Nautilus", "Copying files", 1),
                                                      ("Videos", "Playing", 8)]):
        path = f"/org/gnome/SessionManager/Inhibitor{number}"
        manager.AddObject(path, "org.gnome.SessionManager.Inhibitor", {}, [
            ("GetAppId", "", "s", f"ret = {app_id!r}"),
            ("GetReason", "", "s", f"ret = {reason!r}"),
            ("GetFlags", "", "u", f"ret = {flags}"),
        ])
        paths.append(path)
    manager.AddMethod("", "GetInhibitors", "", "ao", f"ret = {paths!r}")
    return mock


# --- The program as AT-SPI shows it ----------------------------------------------------------------


class Program:
    def __init__(self, path, system_bus):
        env = dict(os.environ)
        env.pop("NO_AT_BRIDGE", None)
        env["GTK_A11Y"] = "atspi"
        if system_bus:
            env["DBUS_SYSTEM_BUS_ADDRESS"] = system_bus
        self.output = tempfile.TemporaryFile(mode="w+")
        self.process = subprocess.Popen([path], env=env, stdout=self.output,
                                        stderr=subprocess.STDOUT)

    def application(self):
        for app in pyatspi.Registry.getDesktop(0):
            try:
                if app is not None and app.get_process_id() == self.process.pid:
                    return app
            except Exception:  # an application that went away while we looked
                continue
        return None

    def nodes(self):
        """Every accessible of the program, with its role, name and text."""
        found = []

        def walk(node, depth):
            if node is None or depth > 60:
                return
            try:
                found.append((node.getRole(), node.name, text_of(node), node))
                for child in node:
                    walk(child, depth + 1)
            except Exception:  # parts of the tree may be rebuilt while the page settles
                pass

        walk(self.application(), 0)
        return found

    def button(self, name):
        for role, node_name, _, node in self.nodes():
            if role == pyatspi.ROLE_PUSH_BUTTON and node_name == name:
                return node
        return None

    def texts(self):
        return [text for _, _, text, _ in self.nodes() if text]

    def shows_text(self, wanted):
        return any(wanted in text for text in self.texts())

    def list_items(self):
        return [text.strip() for role, _, text, _ in self.nodes()
                if role == pyatspi.ROLE_LIST_ITEM and text.strip()]

    def printed(self):
        self.output.seek(0)
        return self.output.read()

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            self.process.wait(timeout=10)


def recorded():
    path = os.path.join(os.environ["DORVANE_RECORD_DIR"], "systemctl.log")
    try:
        with open(path, encoding="utf-8") as log:
            return log.read().splitlines()
    except FileNotFoundError:
        return []


def check_case(program_path, bus, case):
    name, answers, button_name, enabled, texts, asked = case
    bus.start_logind(answers)
    before = list(recorded())
    program = Program(program_path, bus.address)
    try:
        button = wait_for(lambda: program.button(button_name), 20)
        if button is None:
            names = sorted(n for r, n, _, _ in program.nodes() if r == pyatspi.ROLE_PUSH_BUTTON)
            fail(f"{name}: no button {button_name!r}; the buttons are {names}")
        state = button.getState()
        if state.contains(pyatspi.STATE_ENABLED) != enabled:
            fail(f"{name}: {button_name!r} is {'not ' if enabled else ''}enabled")
        for text in texts:
            if not wait_for(lambda: program.shows_text(text), 10):
                fail(f"{name}: {text!r} is not shown; the page says {program.texts()}")
        if asked is not None:
            button.queryAction().doAction(0)
            if not wait_for(lambda: recorded()[len(before):] == [asked], 10, interval=0.2):
                fail(f"{name}: systemctl got {recorded()[len(before):]}, not {asked!r}")
        print(f"ok: {name}: {button_name!r}, {texts}, {asked}", flush=True)
    finally:
        program.stop()


def check_holders(program_path, bus):
    """An inhibitor taken while the overlay shows is listed within 2 s, as text, and goes when
    it is let go."""
    bus.start_logind({})
    program = Program(program_path, bus.address)
    try:
        if not wait_for(lambda: program.button(HIBERNATE), 20):
            fail("holders: the overlay did not come up")
        taken = time.monotonic()
        fd = bus.inhibit("shutdown:sleep", "<b>Backup</b>", "Copying <i>files</i>", "block")
        line = "<b>Backup</b> \u2014 Copying <i>files</i>"
        if not wait_for(lambda: line in program.list_items(), 2.5, interval=0.1):
            fail(f"holders: {line!r} not listed; the list holds {program.list_items()}")
        print(f"ok: listed after {time.monotonic() - taken:.2f} s, markup as text", flush=True)
        if not program.shows_text("Still busy:"):
            fail("holders: the list has no heading")

        # Seven more: five lines and "and 3 more".
        more = [bus.inhibit("shutdown", f"App {i}", "busy", "delay") for i in range(7)]
        if not wait_for(lambda: "and 3 more" in program.list_items(), 3, interval=0.1):
            fail(f"holders: no 'and 3 more'; the list holds {program.list_items()}")
        items = program.list_items()
        if items[0] != line or len(items) != 6:
            fail(f"holders: expected the blocking one first and six items, got {items}")
        for extra in more:
            os.close(extra)

        os.close(fd)
        released = time.monotonic()
        if not wait_for(lambda: not program.list_items(), 3, interval=0.1):
            fail(f"holders: still listed after release: {program.list_items()}")
        print(f"ok: gone {time.monotonic() - released:.2f} s after release", flush=True)

        session_manager = start_session_manager()
        try:
            busy = "org.gnome.Nautilus \u2014 Copying files"
            if not wait_for(lambda: program.list_items() == [busy], 3, interval=0.1):
                fail(f"holders: gnome-session's busy application not listed alone: "
                     f"{program.list_items()}")
            print("ok: gnome-session's application that holds off logging out", flush=True)
        finally:
            session_manager.terminate()
            session_manager.wait(10)
    finally:
        program.stop()


def check_bus_gone(program_path):
    """The system bus going away while the overlay shows ends neither the program nor its
    countdown, and the next showing asks the bus that came back."""
    folder = tempfile.TemporaryDirectory()
    address = f"unix:path={folder.name}/bus"
    bus = SystemBus(address)
    bus.start_logind({})
    held = bus.inhibit("shutdown", "Backup", "Copying files", "block")
    line = "Backup \u2014 Copying files"
    program = Program(program_path, bus.address)
    try:
        if not wait_for(lambda: line in program.list_items(), 20, interval=0.1):
            fail(f"bus gone: {line!r} not listed first; the list holds {program.list_items()}")
        before = list(recorded())
        bus.kill()
        os.close(held)
        # Unasked, the count goes on to zero and the power-off is asked for.
        if not wait_for(lambda: recorded()[len(before):] == ["poweroff"], 25, interval=0.2):
            fail(f"bus gone: systemctl got {recorded()[len(before):]}; the program "
                 f"{'ended' if program.process.poll() is not None else 'runs'}:\n"
                 f"{program.printed()}")
        print("ok: the bus went away, the count went on to the power-off", flush=True)
        press_escape()

        os.unlink(f"{folder.name}/bus")
        bus = SystemBus(address)
        bus.start_logind({})
        held = bus.inhibit("sleep", "Disc Burner", "Writing a disc", "block")
        subprocess.run([program_path], env=dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=address),
                       check=True, timeout=20)
        again = "Disc Burner \u2014 Writing a disc"
        if not wait_for(lambda: program.list_items() == [again], 10, interval=0.1):
            fail(f"bus back: not listed alone: {program.list_items()}")
        if program.process.poll() is not None:
            fail("bus back: the program ended")
        print("ok: the next showing asked the bus that came back", flush=True)
        os.close(held)
    finally:
        program.stop()
        bus.stop()
        folder.cleanup()


def check_without_system_bus(program_path):
    """No system bus at all: the overlay is as it always was, and says nothing about it."""
    program = Program(program_path, None)
    try:
        if not wait_for(lambda: program.button(HIBERNATE), 20):
            fail("without a system bus: no Hibernate button")
        time.sleep(2)
        if program.list_items() or program.shows_text(NO_POWER_OFF):
            fail(f"without a system bus: the page says {program.texts()}")
        if program.printed().strip():
            fail(f"without a system bus, the program printed:\n{program.printed()}")
        print("ok: without a system bus, as before and silent", flush=True)
    finally:
        program.stop()


def main():
    if len(sys.argv) != 2 or "DORVANE_RECORD_DIR" not in os.environ:
        fail("usage: with-desktop.sh system_test.py PROGRAM")
    program = sys.argv[1]
    check_without_system_bus(program)
    bus = SystemBus()
    try:
        for case in CASES:
            check_case(program, bus, case)
        check_holders(program, bus)
        check_bus_gone(program)
    except Failure as failure:
        fail(str(failure))
    finally:
        bus.stop()


if __name__ == "__main__":
    main()
