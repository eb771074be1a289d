"""The program under test in a desktop of its own: started, stopped and read back, its later
launches and its bus name, and what the recording fake of `systemctl` was asked to do.

The desktop is tests/with-desktop.sh's: an X server, a window manager, a private session bus and
recording fakes of `systemctl` and `xdg-open` first on PATH that append one line per call to
$DORVANE_RECORD_DIR.
"""

import os
import signal
import subprocess
import sys
import tempfile
import time

from drive import check, run, wait_for

PROGRAM_ARGS = []  # a plain launch, as the launcher and a keyboard shortcut make it
BUS_NAME = "com.halvik.dorvane-pc.SingleInstance"
OBJECT_PATH = "/com/halvik/dorvane_pc/SingleInstance"
METHOD = "org.SingleInstance.DBus.ExecuteCallback"
SCHEDULER_NAME = "com.halvik.dorvane-pc"

# A launch with one of these asks the scheduler and returns; it never stays in the tray itself.
RETURNING_OPTIONS = {"--in", "--at", "--when-done", "--cancel", "--after", "--when-idle",
                     "--after-playback", "--when-quiet"}


def returns(args):
    return bool({arg.split("=", 1)[0] for arg in args} & RETURNING_OPTIONS)


def records():
    path = os.path.join(os.environ["DORVANE_RECORD_DIR"], "systemctl.log")
    try:
        with open(path) as log:
            return log.read().splitlines()
    except FileNotFoundError:
        return []


def wait_for_records(expected, timeout, what):
    wait_for(lambda: len(records()) >= len(expected), timeout, what)
    check(records() == expected, f"{what}: recorded {records()}, expected {expected}")


def expect_nothing_recorded_for(seconds, expected, what):
    time.sleep(seconds)
    check(records() == expected, f"{what}: recorded {records()}, expected {expected}")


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
        # A schedule's launch returns: the program that holds the schedule is started in the
        # tray first, as at login, and the launch asks it.
        first = ["--background"] if returns(args) else list(args)
        self.process = subprocess.Popen([path] + first, env=env, stdout=self.output,
                                        stderr=subprocess.STDOUT)
        self.reply = None
        if returns(args):
            wait_for(lambda: name_has_owner(SCHEDULER_NAME) or not self.alive(), 20,
                     "the program to serve its scheduler")
            self.reply = subprocess.run([path] + list(args), env=env, capture_output=True,
                                        text=True, timeout=15)
            check(self.reply.returncode == 0,
                  f"{args} ended with {self.reply.returncode}: {self.reply.stderr!r}")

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


def schedule_file():
    """Where the program keeps its schedule, by the XDG rules the test's environment sets."""
    state = os.environ.get("XDG_STATE_HOME") or os.path.join(os.environ["HOME"], ".local", "state")
    return os.path.join(state, "dorvane-pc", "schedule")


def kept():
    """The kept schedule's text, or None without one."""
    try:
        with open(schedule_file()) as kept_file:
            return kept_file.read()
    except FileNotFoundError:
        return None


def show_over_bus():
    run("gdbus", "call", "--session", "--dest", BUS_NAME, "--object-path", OBJECT_PATH,
        "--method", METHOD, "['x']", "/")


def launch_again(path, *args):
    """A later launch, which hands over and ends with status 0."""
    later = run(path, *args, check_status=False, timeout=15)
    check(later.returncode == 0, f"a later launch ended with {later.returncode}")


def name_has_owner(name=BUS_NAME):
    result = run("gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                 "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner",
                 name)
    return result.stdout.strip() == "(true,)"


def systemctl_running(argument="poweroff"):
    return [pid for pid in os.listdir("/proc") if pid.isdigit() and
            (lambda cmd: "systemctl" in cmd and argument in cmd)(read_cmdline(pid))]


def read_cmdline(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
            return cmdline.read().decode(errors="replace")
    except OSError:
        return ""


def tray_icon_of(program):
    """The (bus name, object path) of the program's tray icons, as a panel sees them."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "desktop"))
    import desktop

    return [(name, item) for name, pid, item in desktop.status_notifier_items()
            if pid == program.process.pid]


def choose_in_tray(program, label):
    """Clicks the tray menu item labelled `label`, as a panel does over the session bus."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "desktop"))
    import desktop
    from gi.repository import GLib

    items = wait_for(lambda: tray_icon_of(program), 10, "the tray icon")
    name, item = items[0]
    menu = desktop.get_property(name, item, desktop.SNI_INTERFACE, "Menu")
    _, (_, _, children) = desktop.call(name, menu, desktop.MENU_INTERFACE, "GetLayout",
                                       GLib.Variant("(iias)", (0, -1, [])))
    ids = [item_id for item_id, props, _ in children if props.get("label") == label]
    check(len(ids) == 1, f"no single tray menu item {label!r}")
    desktop.call(name, menu, desktop.MENU_INTERFACE, "Event",
                 GLib.Variant("(isvu)", (ids[0], "clicked", GLib.Variant("i", 0), 0)))
