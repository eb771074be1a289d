"""Stand-ins for what the program talks to: `systemctl`s that refuse, wait or are killed, and
python3-dbusmock services on the session bus or a private system bus of the test's own."""

import os
import re
import subprocess

import dbus

from drive import check, wait_for
from program import name_has_owner

INHIBITED = 'Operation inhibited by "Backup" (user alice), reason is "Copying files".'
NOTIFY_LINE = re.compile(
    r'^\S+ Notify "(.*)" (\d+) "(.*)" "(.*)" "(.*)" (\[.*\]) (\{.*\}) (-?\d+)$')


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


def waiting_systemctl(folder):
    """One that waits 10 s, as one waiting for a password would, then records that it has done
    it."""
    return systemctl_stand_in(folder, "sleep 10",
                              'echo "done $*" >> "$DORVANE_RECORD_DIR/systemctl.log"')


def killing_systemctl(folder):
    """One ended by a signal, as the out-of-memory killer or a user's `kill` would end it."""
    return systemctl_stand_in(folder, "kill -KILL $$")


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


class StandIn:
    """A service on a bus, its methods given as (name, in signature, out signature, code)."""

    def __init__(self, folder, name, path, interface, methods, system=False, template=None,
                 parameters=None):
        self.log = os.path.join(folder, name + ".log")
        args = ["/usr/bin/python3", "-m", "dbusmock", "-l", self.log]
        if system:
            args.append("--system")
        if template:
            args += ["-t", template] + (["-p", parameters] if parameters else [])
        else:
            args += [name, path, interface]
        self.process = subprocess.Popen(args, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        self.bus = dbus.SystemBus() if system else dbus.SessionBus()
        wait_for(lambda: self.bus.name_has_owner(name), 10, f"the stand-in of {name}")
        self.mock = dbus.Interface(self.bus.get_object(name, path), "org.freedesktop.DBus.Mock")
        for method, in_sig, out_sig, code in methods:
            self.mock.AddMethod(interface, method, in_sig, out_sig, code)

    # What the overlay reads while it shows, and what GTK asks of any gnome-session: not the
    # calls under test.
    READINGS = ("GetAll", "GetInhibitors", "GetFlags", "GetAppId", "GetReason", "RegisterClient",
                "Introspect")

    def calls(self):
        """Each call as "Method arguments", in order, but for the readings."""
        try:
            with open(self.log) as log:
                lines = [line.split(" ", 1)[1].strip() for line in log if " " in line]
        except FileNotFoundError:
            return []
        return [c for c in lines if c.split()[0] not in self.READINGS and " raised: " not in c]

    def stop(self):
        self.process.terminate()
        self.process.wait(10)


class SystemBus:
    def __init__(self):
        self.daemon = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE,
            text=True)
        self.address = self.daemon.stdout.readline().strip()
        os.environ["DBUS_SYSTEM_BUS_ADDRESS"] = self.address

    def stop(self):
        self.daemon.terminate()
        self.daemon.wait(10)


def gnome_session(folder, inhibited):
    """gnome-session as far as the overlay asks it: an editor holding logging out off (flag 1)
    while `inhibited`, and a player holding off only the screen saver (flag 8)."""
    manager = StandIn(folder, "org.gnome.SessionManager", "/org/gnome/SessionManager",
                       "org.gnome.SessionManager",
                       [("IsInhibited", "u", "b", f"ret = bool(args[0] & 1) and {inhibited}"),
                        ("Shutdown", "", "", ""), ("Reboot", "", "", "")])
    paths = []
    for number, (app_id, reason, flags) in enumerate(
            [("org.example.Editor", "Unsaved document", 1 if inhibited else 0),
             ("org.example.Player", "Playing", 8)]):
        object_path = f"/org/gnome/SessionManager/Inhibitor{number}"
        manager.mock.AddObject(object_path, "org.gnome.SessionManager.Inhibitor", {}, [
            ("GetAppId", "", "s", f"ret = {app_id!r}"),
            ("GetReason", "", "s", f"ret = {reason!r}"),
            ("GetFlags", "", "u", f"ret = {flags}"),
        ])
        paths.append(object_path)
    manager.mock.AddMethod("org.gnome.SessionManager", "GetInhibitors", "", "ao",
                           f"ret = {paths!r}")
    # The editor's name, as its desktop entry gives it.
    applications = os.path.join(os.environ["HOME"], ".local", "share", "applications")
    os.makedirs(applications, exist_ok=True)
    with open(os.path.join(applications, "org.example.Editor.desktop"), "w") as entry:
        entry.write("[Desktop Entry]\nType=Application\nName=Text Editor\nExec=true\n")
    return manager
