#!/usr/bin/python3
"""Makes the README's pictures of the overlay as a user sees it: the real program in a desktop
of its own (tests/with-desktop.sh: an X server, openbox, a session bus and a recording fake of
`systemctl`, so that nothing is powered off), with a compositing manager so that the translucent
card shows the desktop behind it, dimmed.

    docs/screenshots.py [PROGRAM [FOLDER]]

PROGRAM defaults to build/host/dorvane-pc, FOLDER to docs/. It writes:

  screenshot.png  the card counting down
  later.png       Later's choices open, the count held
  holders.png     the busy list: a login-manager inhibitor that blocks, one that only delays,
                  and an editor with unsaved work as gnome-session names it
  unsaved.png     held at zero for that unsaved work, with "Shut down anyway"

The login manager and gnome-session are python3-dbusmock stand-ins on private buses. Needs
xcompmgr, ImageMagick, xdotool, python3-dbusmock and python3-pyatspi.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)


def main():
    program = os.path.realpath(sys.argv[1] if len(sys.argv) > 1
                               else os.path.join(TOP, "build", "host", "dorvane-pc"))
    folder = os.path.realpath(sys.argv[2] if len(sys.argv) > 2 else HERE)
    if "DORVANE_RECORD_DIR" not in os.environ:
        os.execv(os.path.join(TOP, "tests", "with-desktop.sh"),
                 ["with-desktop.sh", "/usr/bin/python3", "-B", os.path.abspath(__file__),
                  program, folder])
    for tool in ("xcompmgr", "convert", "display", "import", "xdotool"):
        if not shutil.which(tool):
            sys.exit("missing: %s (scripts/install-deps.sh test)" % tool)
    with Desktop() as desktop:
        desktop.shoot(program, folder)


def wait_for(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    sys.exit("timed out waiting for " + what)


class Desktop:
    def __init__(self):
        self.work = tempfile.mkdtemp()
        self.processes = []

    def __enter__(self):
        return self

    def __exit__(self, *_):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
        shutil.rmtree(self.work, ignore_errors=True)

    def start(self, args, env=None):
        log = open(os.path.join(self.work, "%d.log" % len(self.processes)), "w")
        process = subprocess.Popen(args, env=env, stdout=log, stderr=log)
        self.processes.append(process)
        return process

    def backdrop(self):
        """A colourful desktop, so that the dim and the frosted card have something to show. It
        is an ordinary window: the compositing manager does not draw a root background."""
        picture = os.path.join(self.work, "desktop.png")
        subprocess.run(["convert", "-size", "1920x1080", "gradient:#2b5876-#c06c84",
                        "-fill", "#f8b195", "-draw", "circle 1450,330 1450,560",
                        "-fill", "#355c7d", "-draw", "circle 420,820 420,1060",
                        "-fill", "#f67280", "-draw", "roundrectangle 760,140 1160,300 40,40",
                        picture], check=True)
        self.start(["display", "-geometry", "+0+0", "-borderwidth", "0", "-title", "desktop",
                    picture])
        wait_for(lambda: windows("^desktop$"), 10, "the desktop picture")

    def system_bus(self):
        """A private system bus with the login manager's stand-in and two inhibitors on it: one
        that blocks a power-off, one that only delays it."""
        import dbus
        daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                  stdout=subprocess.PIPE, text=True)
        self.processes.append(daemon)
        address = daemon.stdout.readline().strip()
        env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=address)
        self.start(["/usr/bin/python3", "-m", "dbusmock", "--system", "-t", "logind"], env=env)
        connection = dbus.bus.BusConnection(address)
        wait_for(lambda: connection.name_has_owner("org.freedesktop.login1"), 10, "logind")
        login = dbus.Interface(connection.get_object("org.freedesktop.login1",
                                                     "/org/freedesktop/login1"),
                               "org.freedesktop.login1.Manager")
        # The file descriptors are the locks: kept for as long as the pictures are taken.
        self.locks = [login.Inhibit("shutdown", "Software Updates",
                                    "Installing updates, do not switch off the computer", "block"),
                      login.Inhibit("shutdown", "Backup", "Copying files to the external disk",
                                    "delay")]
        return address

    def gnome_session(self):
        """gnome-session as far as the overlay asks it: a text editor with an unsaved document
        holding logging out off."""
        import dbus
        self.start(["/usr/bin/python3", "-m", "dbusmock", "org.gnome.SessionManager",
                    "/org/gnome/SessionManager", "org.gnome.SessionManager"])
        bus = dbus.SessionBus()
        wait_for(lambda: bus.name_has_owner("org.gnome.SessionManager"), 10, "gnome-session")
        mock = dbus.Interface(bus.get_object("org.gnome.SessionManager",
                                             "/org/gnome/SessionManager"),
                              "org.freedesktop.DBus.Mock")
        path = "/org/gnome/SessionManager/Inhibitor0"
        mock.AddMethod("org.gnome.SessionManager", "IsInhibited", "u", "b",
                       "ret = bool(args[0] & 1)")
        mock.AddMethod("org.gnome.SessionManager", "GetInhibitors", "", "ao",
                       "ret = [%r]" % path)
        mock.AddObject(path, "org.gnome.SessionManager.Inhibitor", {}, [
            ("GetAppId", "", "s", "ret = 'org.example.Editor'"),
            ("GetReason", "", "s", "ret = 'Unsaved document'"),
            ("GetFlags", "", "u", "ret = 1"),
        ])
        # The editor's name, as its desktop entry gives it.
        applications = os.path.join(os.environ["HOME"], ".local", "share", "applications")
        os.makedirs(applications, exist_ok=True)
        with open(os.path.join(applications, "org.example.Editor.desktop"), "w") as entry:
            entry.write("[Desktop Entry]\nType=Application\nName=Text Editor\nExec=true\n")

    def shoot(self, program, folder):
        os.makedirs(folder, exist_ok=True)
        self.start(["xcompmgr"])
        self.backdrop()
        # The pointer in a corner, where it shows no control's hover or tooltip.
        subprocess.run(["xdotool", "mousemove", "1900", "1060"], check=True)
        env = dict(os.environ, GTK_A11Y="atspi")
        env.pop("NO_AT_BRIDGE", None)
        os.environ.pop("NO_AT_BRIDGE", None)

        primary = self.start([program], env=env)
        wait_for(lambda: windows("^dorvane-pc$", by="--class"), 10, "the overlay")
        # Time to paint the page and let the ring run down a few steps, so that it shows its gap.
        time.sleep(3.5)
        snap(folder, "screenshot.png")

        later = wait_for(lambda: button(primary.pid, "Later"), 20, "the Later button")
        extents = later.queryComponent().getExtents(0)  # on the screen
        subprocess.run(["xdotool", "mousemove", str(extents.x + extents.width // 2),
                        str(extents.y + extents.height // 2), "click", "1"], check=True)
        # Out of the way of the card, so that no control shows its hover.
        subprocess.run(["xdotool", "mousemove", "1900", "1060"], check=True)
        time.sleep(1.5)
        snap(folder, "later.png")
        subprocess.run(["xdotool", "key", "Escape"], check=True)
        wait_for(lambda: not windows("^dorvane-pc$", by="--class"), 5, "the overlay to go")
        primary.terminate()
        primary.wait(10)

        # The busy list and unsaved work come from the login manager's and gnome-session's
        # stand-ins, there before the program starts.
        env["DBUS_SYSTEM_BUS_ADDRESS"] = self.system_bus()
        self.gnome_session()
        self.start([program, "--seconds", "10"], env=env)
        wait_for(lambda: windows("^dorvane-pc$", by="--class"), 10, "the overlay")
        time.sleep(4)
        snap(folder, "holders.png")
        # At zero gnome-session says that the editor holds logging out off.
        time.sleep(8.5)
        snap(folder, "unsaved.png")
        records = os.path.join(os.environ["DORVANE_RECORD_DIR"], "systemctl.log")
        if os.path.exists(records):
            sys.exit("the program asked systemctl for %r" % open(records).read())


def windows(pattern, by="--name"):
    done = subprocess.run(["xdotool", "search", "--onlyvisible", by, pattern],
                          capture_output=True, text=True)
    return done.stdout.split()


def button(pid, name):
    """The program's push button of this accessible name, found over the accessibility bus."""
    import pyatspi

    def find(node, depth):
        if node is None or depth > 60:
            return None
        try:
            if node.getRole() == pyatspi.ROLE_PUSH_BUTTON and node.name == name:
                return node
            for child in node:
                found = find(child, depth + 1)
                if found:
                    return found
        except Exception:  # parts of the tree are rebuilt while the page settles
            pass
        return None

    for app in pyatspi.Registry.getDesktop(0):
        try:
            if app is not None and app.get_process_id() == pid:
                return find(app, 0)
        except Exception:  # an application that went away while we looked
            continue
    return None


def snap(folder, name):
    path = os.path.join(folder, name)
    subprocess.run(["import", "-window", "root", path], check=True)
    print("saved " + path)


if __name__ == "__main__":
    main()
