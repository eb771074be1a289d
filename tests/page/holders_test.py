#!/usr/bin/python3
"""Who holds the power-off back, on a GNOME session as the real program reads it, and what
`--when-done` waits for.

A private system bus carries a login manager (python3-dbusmock) whose ListInhibitors lists what a
GNOME session on a stock Debian machine lists: gnome-session's own lock (taken under the user's
login name, by gnome-session's process), the text editor's own lock and unattended-upgrades'
delay lock. The session bus carries a gnome-session stand-in whose one inhibitor is the editor's
unsaved document. The busy list is read over AT-SPI; the overlay's showing with xdotool.

    holders_test.py PROGRAM        (inside tests/with-desktop.sh)
"""

import getpass
import os
import subprocess
import sys
import time

import dbus

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drive import Failure, press_escape, wait_for  # noqa: E402
from system_test import Program, SystemBus, fail  # noqa: E402

EDITOR = "Text Editor \u2014 There are unsaved documents"
UNATTENDED = ("shutdown", "Unattended Upgrades Shutdown",
              "Stop ongoing upgrades or perform upgrades before shutdown", "delay", 0, 901)
UNATTENDED_LINE = (f"{UNATTENDED[1]} \u2014 {UNATTENDED[2]} (only delays briefly)")
BACKUP = ("shutdown", "Backup", "Copying files", "block", 0, 902)
# How long `--when-done` may take to see that nothing holds the power-off back: it looks every
# 5 seconds.
CHECK_SECONDS = 5


def overlay_visible():
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Shutdown$"],
                            capture_output=True, text=True)
    return result.stdout.split()


def install_editor_entry():
    """The editor's desktop entry, which names it "Text Editor" and starts gnome-text-editor,
    and a program of that name on PATH, never run: GIO passes over an entry whose program is
    not installed."""
    home = os.environ["HOME"]
    folder = os.path.join(home, ".local", "share", "applications")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "org.gnome.TextEditor.desktop"), "w") as entry:
        entry.write("[Desktop Entry]\nType=Application\nName=Text Editor\n"
                    "Exec=gnome-text-editor %U\n")
    programs = os.path.join(home, "programs")
    os.makedirs(programs, exist_ok=True)
    editor = os.path.join(programs, "gnome-text-editor")
    with open(editor, "w") as script:
        script.write("#!/bin/sh\nexit 1\n")
    os.chmod(editor, 0o755)
    os.environ["PATH"] = programs + os.pathsep + os.environ["PATH"]


class Logind:
    """A login manager whose ListInhibitors says what each step sets."""

    def __init__(self, bus):
        env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=bus.address)
        self.process = subprocess.Popen(
            ["/usr/bin/python3", "-m", "dbusmock", "--system", "org.freedesktop.login1",
             "/org/freedesktop/login1", "org.freedesktop.login1.Manager"],
            env=env, stdout=subprocess.DEVNULL)
        connection = dbus.bus.BusConnection(bus.address)
        wait_for(lambda: connection.name_has_owner("org.freedesktop.login1"), 10, "the logind mock")
        self.mock = dbus.Interface(connection.get_object("org.freedesktop.login1",
                                                         "/org/freedesktop/login1"),
                                   "org.freedesktop.DBus.Mock")

    def list(self, *inhibitors):
        rows = [(what, who, why, mode, os.getuid(), pid) for what, who, why, mode, _, pid
                in inhibitors]
        self.mock.AddMethod("org.freedesktop.login1.Manager", "ListInhibitors", "", "a(ssssuu)",
                            f"ret = {rows!r}")

    def stop(self):
        self.process.terminate()
        self.process.wait(10)


def start_gnome_session():
    """gnome-session with the editor's inhibitor, which holds off logging out (flag 1)."""
    mock = subprocess.Popen(["/usr/bin/python3", "-m", "dbusmock", "--session",
                             "org.gnome.SessionManager", "/org/gnome/SessionManager",
                             "org.gnome.SessionManager"], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    bus = dbus.SessionBus()
    wait_for(lambda: bus.name_has_owner("org.gnome.SessionManager"), 10, "the gnome-session mock")
    manager = dbus.Interface(bus.get_object("org.gnome.SessionManager", "/org/gnome/SessionManager"),
                             "org.freedesktop.DBus.Mock")
    path = "/org/gnome/SessionManager/Inhibitor1"
    manager.AddObject(path, "org.gnome.SessionManager.Inhibitor", {}, [
        ("GetAppId", "", "s", "ret = 'org.gnome.TextEditor'"),
        ("GetReason", "", "s", "ret = 'There are unsaved documents'"),
        ("GetFlags", "", "u", "ret = 1"),
    ])
    manager.AddMethod("", "GetInhibitors", "", "ao", f"ret = [{path!r}]")
    return mock


def check_gnome_list(program, logind, gnome_session):
    user = getpass.getuser()
    own_lock = ("shutdown", user, "user session inhibited", "block", 0, gnome_session.pid)
    editor_lock = ("shutdown", "gnome-text-editor", "Unsaved documents", "block", 0, 2400)
    logind.list(own_lock, editor_lock, UNATTENDED)
    wanted = [EDITOR, UNATTENDED_LINE]
    if not wait_for(lambda: program.list_items() == wanted, 20, interval=0.2):
        fail(f"GNOME: the list holds {program.list_items()}, not {wanted}")
    if not program.shows_text("Still busy:"):
        fail("GNOME: the list has no heading")
    print(f"ok: GNOME: the editor once, not {user!r}; the delay lock last and marked", flush=True)


def check_when_done(path, program, logind):
    press_escape()
    wait_for(lambda: not overlay_visible(), 10, "the overlay to go on Esc")

    # Only a delay lock: nothing to wait for.
    logind.list(UNATTENDED)
    given = time.monotonic()
    subprocess.run([path, "--when-done"], check=True, timeout=20)
    wait_for(overlay_visible, CHECK_SECONDS + 8, "the overlay with only a delay lock present")
    print(f"ok: --when-done came {time.monotonic() - given:.1f} s after it was given, with only "
          "a delay lock present", flush=True)
    press_escape()
    wait_for(lambda: not overlay_visible(), 10, "the overlay to go on Esc")

    # A lock that blocks: waited for, through more than one look, and the overlay once it goes.
    logind.list(UNATTENDED, BACKUP)
    subprocess.run([path, "--when-done"], check=True, timeout=20)
    deadline = time.monotonic() + 2 * CHECK_SECONDS + 2
    while time.monotonic() < deadline:
        if overlay_visible():
            fail("--when-done came while a block lock was held")
        time.sleep(0.25)
    logind.list(UNATTENDED)
    released = time.monotonic()
    wait_for(overlay_visible, CHECK_SECONDS + 8, "the overlay once the block lock went")
    print(f"ok: --when-done waited while a block lock was held, and came "
          f"{time.monotonic() - released:.1f} s after it went", flush=True)
    if program.process.poll() is not None:
        fail("the program ended")


def main():
    if len(sys.argv) != 2 or "DORVANE_RECORD_DIR" not in os.environ:
        fail("usage: with-desktop.sh holders_test.py PROGRAM")
    path = sys.argv[1]
    install_editor_entry()
    bus = SystemBus()
    logind = Logind(bus)
    gnome_session = start_gnome_session()
    program = None
    try:
        logind.list()
        program = Program(path, bus.address)
        wait_for(overlay_visible, 20, "the overlay")
        check_gnome_list(program, logind, gnome_session)
        gnome_session.terminate()
        gnome_session.wait(10)
        check_when_done(path, program, logind)
    except Failure as failure:
        fail(str(failure))
    finally:
        if program is not None:
            program.stop()
        if gnome_session.poll() is None:
            gnome_session.terminate()
            gnome_session.wait(10)
        logind.stop()
        bus.stop()


if __name__ == "__main__":
    main()
