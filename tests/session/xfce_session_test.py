#!/usr/bin/python3
"""Powering off through Xfce's session manager lets a program with unsaved work ask first.

A real xfce4-session runs on the desktop's X server and session bus, with one client: gvim,
holding a changed file. A private system bus carries python3-dbusmock's logind (and a
ConsoleKit, which xfce4-session asks instead where /run/systemd/seats is missing), so that the
power-off xfce4-session itself asks for once its session has ended lands there; fakes of pkexec
(its fallback: pkexec xfsm-shutdown-helper), sudo and the power commands come first on PATH.

TRIGGER asks for the power-off. Then gvim's "Save changes?" question must appear while the login
manager has not been asked; the answer "Yes" (Return, through the X server) saves the file, and
only after it may the power-off come. Nothing may run `systemctl` or a fallback.

    xfce_session_test.py TRIGGER...      (inside tests/with-desktop.sh, with or without --no-wm)

TRIGGER is a command line, run once in the session's environment, e.g.
`gdbus call --session --dest org.xfce.SessionManager --object-path /org/xfce/SessionManager
--method org.xfce.Session.Manager.Shutdown true`; or the path of dorvane-pc, started with no
arguments and left running (its count reaches zero after 15 s and it asks the session manager),
then stopped with SIGTERM.

mousepad is not the client here: 0.5.10 sets GtkApplication's register-session only after the
application has started up, when GTK 3 no longer looks at it, so it never registers with
xfce4-session (and on query-end it would quit without asking, keeping a backup instead). gvim is
an XSMP client that asks for interaction on a shutdown and asks about each changed file.
"""

import ctypes
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree

import dbus

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from drive import Failure, wait_for  # noqa: E402

QUESTION_TIMEOUT = 40   # s from the trigger to gvim's question: dorvane-pc counts 15 s first
POWER_OFF_TIMEOUT = 20  # s from the answer to the login manager's PowerOff
HOLD = 2                # s the question is left unanswered, the power-off held back

# What a login manager is asked to end or suspend the machine with (logind, then ConsoleKit).
POWER_METHODS = {"PowerOff", "Reboot", "Halt", "Suspend", "Hibernate", "HybridSleep",
                 "SuspendThenHibernate", "Stop", "Restart"}
# The power-off as xfce4-session 4.18 asks for it: logind's PowerOff(true) where
# /run/systemd/seats exists, else ConsoleKit's Stop().
POWER_OFF = {("logind", "PowerOff"), ("ConsoleKit", "Stop"), ("ConsoleKit", "PowerOff")}
# Commands xfce4-session or a client could fall back to; each is a recording fake that refuses.
FALLBACKS = ["pkexec", "sudo", "shutdown", "poweroff", "reboot", "halt", "loginctl"]

FIRST_LINE = "First line"
TYPED = "Changed, not saved yet"
EDITOR = ["gvim", "-f", "-n", "-i", "NONE", "-u", "NONE", "-U", "NONE", "-N"]

# ConsoleKit as xfce4-session may ask it (version 1's Stop and Restart, version 2's PowerOff).
CK_METHODS = [
    ("CanPowerOff", "", "s", "ret = 'yes'"), ("CanReboot", "", "s", "ret = 'yes'"),
    ("CanStop", "", "b", "ret = True"), ("CanRestart", "", "b", "ret = True"),
    ("CanSuspend", "", "s", "ret = 'na'"), ("CanHibernate", "", "s", "ret = 'na'"),
    ("CanHybridSleep", "", "s", "ret = 'na'"),
    ("PowerOff", "b", "", ""), ("Reboot", "b", "", ""), ("Stop", "", "", ""),
    ("Restart", "", "", ""),
]


def say(line):
    print(line, flush=True)


# --- Processes -----------------------------------------------------------------------------------


def descendants(pid):
    """Every process below pid, found through the parent ids in /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="utf-8", errors="replace") as stat:
                parent = int(stat.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(parent, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat", encoding="utf-8", errors="replace") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def stop(process, sig=signal.SIGTERM):
    """Ends a process this script started, and whatever it started that is still below it."""
    if process is None:
        return
    below = descendants(process.pid)
    if process.poll() is None:
        process.send_signal(sig)
    try:
        process.wait(5)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(5)
    for pid in below:
        if alive(pid):
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
    if wait_for(lambda: not any(alive(pid) for pid in below), 3, interval=0.1) is None:
        for pid in below:
            if alive(pid):
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass


def adopt_orphans():
    """Makes this script the parent of whatever its processes leave behind when they end
    (gvim outlives xfce4-session by a moment), so that the clean-up finds and reaps it."""
    PR_SET_CHILD_SUBREAPER = 36
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)


def stop_leftovers():
    """Ends and reaps every process still below this script."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        left = [pid for pid in descendants(os.getpid()) if alive(pid)]
        for pid in left:
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        if not left or wait_for(lambda: not any(alive(pid) for pid in left), 3,
                                interval=0.1):
            break
    while True:
        try:
            if os.waitpid(-1, os.WNOHANG)[0] == 0:
                break
        except ChildProcessError:
            break


def environ_of(pid):
    with open(f"/proc/{pid}/environ", "rb") as environ:
        pairs = [item.split(b"=", 1) for item in environ.read().split(b"\0") if b"=" in item]
    return {key.decode(errors="replace"): value.decode(errors="replace") for key, value in pairs}


def package_version(name):
    result = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", name], capture_output=True,
                            text=True, check=False)
    return result.stdout.strip() or "?"


def read(path, tail=None):
    try:
        with open(path, encoding="utf-8", errors="replace") as text:
            lines = text.read().splitlines()
    except FileNotFoundError:
        return "(none)"
    if tail is not None and len(lines) > tail:
        lines = ["..."] + lines[-tail:]
    return "\n".join(lines) if lines else "(empty)"


# --- The X server ---------------------------------------------------------------------------------


def xdotool(*args):
    result = subprocess.run(["xdotool", *args], capture_output=True, text=True, check=False)
    return result.stdout.strip() if result.returncode == 0 else ""


def windows(name):
    """Visible windows whose name matches the regular expression, with their names."""
    found = []
    for window in xdotool("search", "--onlyvisible", "--name", name).split():
        found.append((window, xdotool("getwindowname", window)))
    return found


def all_windows():
    return [f"{window} {title!r}" for window, title in windows(".")]


def has_window_manager():
    result = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True,
                            text=True, check=False)
    return "window id" in result.stdout


def screenshot():
    """A picture of the screen kept after the run, for a failure's report."""
    handle, path = tempfile.mkstemp(prefix="xfce-session-", suffix=".png")
    os.close(handle)
    subprocess.run(["import", "-window", "root", path], check=False, capture_output=True)
    return path


# --- The private system bus -----------------------------------------------------------------------


class SystemBus:
    """A bus of its own standing in for the system bus, with logind and ConsoleKit from
    python3-dbusmock logging every call."""

    def __init__(self, folder):
        self.daemon = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address=1"],
            stdout=subprocess.PIPE, text=True)
        self.address = self.daemon.stdout.readline().strip()
        if not self.address:
            raise Failure("the private system bus did not start")
        self.logs = {"logind": os.path.join(folder, "logind.log"),
                     "ConsoleKit": os.path.join(folder, "consolekit.log")}
        env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=self.address)
        self.mocks = [
            subprocess.Popen(["/usr/bin/python3", "-m", "dbusmock", "--system", "-t", "logind",
                              "-l", self.logs["logind"]], env=env, stdout=subprocess.DEVNULL),
            subprocess.Popen(["/usr/bin/python3", "-m", "dbusmock", "--system",
                              "-l", self.logs["ConsoleKit"], "org.freedesktop.ConsoleKit",
                              "/org/freedesktop/ConsoleKit/Manager",
                              "org.freedesktop.ConsoleKit.Manager"],
                             env=env, stdout=subprocess.DEVNULL),
        ]
        bus = dbus.bus.BusConnection(self.address)
        for name in ("org.freedesktop.login1", "org.freedesktop.ConsoleKit"):
            wait_for(lambda n=name: bus.name_has_owner(n), 10, f"{name} on the private bus")
        ck = dbus.Interface(bus.get_object("org.freedesktop.ConsoleKit",
                                           "/org/freedesktop/ConsoleKit/Manager"),
                            "org.freedesktop.DBus.Mock")
        for method in CK_METHODS:
            ck.AddMethod("", *method)
        bus.close()

    def power_calls(self):
        """(manager, time, method, arguments) of each call that would end the machine."""
        calls = []
        for manager, path in self.logs.items():
            try:
                with open(path, encoding="utf-8", errors="replace") as log:
                    for line in log:
                        parts = line.split(None, 2)
                        # A call answered with an error is logged again as "raised: ...".
                        if (len(parts) >= 2 and parts[1] in POWER_METHODS
                                and not (len(parts) > 2 and parts[2].startswith("raised:"))):
                            calls.append((manager, float(parts[0]), parts[1],
                                          parts[2].strip() if len(parts) > 2 else ""))
            except FileNotFoundError:
                pass
        return calls

    def report(self):
        return "\n".join(f"{manager} calls:\n{read(path)}" for manager, path in self.logs.items())

    def stop(self):
        for mock in self.mocks:
            stop(mock)
        stop(self.daemon)


# --- The session ----------------------------------------------------------------------------------


def xfconf_channel(path, values):
    """Writes an xfconf channel file from {"/a/b": value}."""
    channel = ElementTree.Element("channel", name=os.path.basename(path)[:-4], version="1.0")
    nodes = {}

    def node(property_path):
        if property_path in nodes:
            return nodes[property_path]
        parent_path, name = property_path.rsplit("/", 1)
        parent = node(parent_path) if parent_path else channel
        nodes[property_path] = ElementTree.SubElement(parent, "property", name=name, type="empty")
        return nodes[property_path]

    for property_path, value in values.items():
        element = node(property_path)
        if isinstance(value, bool):
            element.set("type", "bool")
            element.set("value", "true" if value else "false")
        elif isinstance(value, int):
            element.set("type", "int")
            element.set("value", str(value))
        elif isinstance(value, list):
            element.set("type", "array")
            for item in value:
                ElementTree.SubElement(element, "value", type="string", value=item)
        else:
            element.set("type", "string")
            element.set("value", value)
    ElementTree.ElementTree(channel).write(path, encoding="UTF-8", xml_declaration=True)


def xfconfd_command():
    """xfconfd as the session bus would start it."""
    with open("/usr/share/dbus-1/services/org.xfce.Xfconf.service", encoding="utf-8") as service:
        for line in service:
            if line.startswith("Exec="):
                return line[len("Exec="):].split()
    raise Failure("xfconfd's D-Bus service file names no program")


class Session:
    """xfce4-session with a session of one client, gvim holding `document`."""

    def __init__(self, folder, system_bus, document):
        self.folder = folder
        config = os.path.join(folder, "config")
        channels = os.path.join(config, "xfce4", "xfconf", "xfce-perchannel-xml")
        autostart = os.path.join(config, "autostart")
        home = os.path.join(folder, "home")
        for path in (channels, autostart, home, os.path.join(folder, "config-dirs")):
            os.makedirs(path, exist_ok=True)

        # No panel, desktop, settings daemon or agents: the failsafe session's clients are gvim
        # alone, and every system-wide autostart entry is hidden (libxfce4util reads /etc/xdg
        # whatever XDG_CONFIG_DIRS says).
        xfconf_channel(os.path.join(channels, "xfce4-session.xml"), {
            "/general/FailsafeSessionName": "Failsafe",
            "/general/SaveOnExit": False,
            "/general/AutoSave": False,
            "/general/PromptOnLogout": False,
            "/startup/gpg-agent/enabled": False,
            "/startup/ssh-agent/enabled": False,
            "/compat/LaunchGNOME": False,
            "/compat/LaunchKDE": False,
            "/shutdown/LockScreen": False,
            "/sessions/Failsafe/IsFailsafe": True,
            "/sessions/Failsafe/Count": 1,
            "/sessions/Failsafe/Client0_Command": EDITOR + [document],
            "/sessions/Failsafe/Client0_Priority": 15,
            "/sessions/Failsafe/Client0_PerScreen": False,
        })
        hidden = set()
        for folder_name in ["/etc/xdg"] + os.environ.get("XDG_CONFIG_DIRS", "").split(":"):
            if folder_name and os.path.isdir(os.path.join(folder_name, "autostart")):
                hidden.update(name for name in os.listdir(os.path.join(folder_name, "autostart"))
                              if name.endswith(".desktop"))
        for name in hidden:
            with open(os.path.join(autostart, name), "w", encoding="utf-8") as entry:
                entry.write("[Desktop Entry]\nType=Application\nHidden=true\n")

        fakes = os.path.join(folder, "bin")
        os.makedirs(fakes, exist_ok=True)
        record = os.environ["DORVANE_RECORD_DIR"]
        for name in FALLBACKS:
            path = os.path.join(fakes, name)
            with open(path, "w", encoding="utf-8") as fake:
                fake.write(f'#!/bin/sh\necho "$*" >> "{record}/{name}.log"\nexit 1\n')
            os.chmod(path, 0o755)

        # What startxfce4 and its xinitrc set, and the folders of this run.
        self.env = dict(os.environ)
        self.env.pop("SESSION_MANAGER", None)
        self.env.pop("DESKTOP_AUTOSTART_ID", None)
        self.env.update({
            "PATH": fakes + os.pathsep + os.environ["PATH"],
            "DBUS_SYSTEM_BUS_ADDRESS": system_bus.address,
            "HOME": home,
            "XDG_CONFIG_HOME": config,
            "XDG_CONFIG_DIRS": os.path.join(folder, "config-dirs"),
            "XDG_CACHE_HOME": os.path.join(folder, "cache"),
            "XDG_DATA_HOME": os.path.join(folder, "data"),
            "XDG_CURRENT_DESKTOP": "XFCE",
            "XDG_SESSION_DESKTOP": "xfce",
            "DESKTOP_SESSION": "xfce",
            "XDG_MENU_PREFIX": "xfce-",
            "XFSM_VERBOSE": "1",
        })
        self.log_path = os.path.join(folder, "session.log")
        self.verbose_log = os.path.join(home, ".xfce4-session.verbose-log")
        self.log = open(self.log_path, "w", encoding="utf-8")
        self.bus = dbus.SessionBus()
        if self.bus.name_has_owner("org.xfce.Xfconf"):
            raise Failure("an xfconfd runs on this session bus already; its settings would be used")
        self.xfconfd = subprocess.Popen(xfconfd_command(), env=self.env, stdout=self.log,
                                        stderr=subprocess.STDOUT, start_new_session=True)
        wait_for(lambda: self.bus.name_has_owner("org.xfce.Xfconf"), 10, "xfconfd")
        self.process = subprocess.Popen(["xfce4-session"], env=self.env, stdout=self.log,
                                        stderr=subprocess.STDOUT, start_new_session=True)
        self.editor_pid = None

    def running(self):
        return self.process.poll() is None

    def manager(self):
        return dbus.Interface(self.bus.get_object("org.xfce.SessionManager",
                                                  "/org/xfce/SessionManager"),
                              "org.xfce.Session.Manager")

    def editor_client(self):
        """The id of gvim's client of the session manager, once it has registered: the
        session's one client while gvim is the one program xfce4-session started (the client
        objects show no properties of an XSMP client)."""
        clients = self.manager().ListClients()
        programs = [self.program(pid) for pid in descendants(self.process.pid) if alive(pid)]
        if len(clients) != 1 or programs != ["gvim"]:
            return None
        client = dbus.Interface(self.bus.get_object("org.xfce.SessionManager", clients[0]),
                                "org.xfce.Session.Client")
        return str(client.GetID())

    @staticmethod
    def program(pid):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
                return os.path.basename(cmdline.read().split(b"\0")[0].decode(errors="replace"))
        except OSError:
            return None

    def find_editor_pid(self):
        found = [pid for pid in descendants(self.process.pid) if self.program(pid) == "gvim"]
        return found[0] if found else None

    def report(self):
        return (f"xfce4-session {'runs' if self.running() else 'ended'}\n"
                f"xfce4-session and its clients printed:\n{read(self.log_path, 60)}\n"
                f"xfce4-session's verbose log:\n{read(self.verbose_log, 60)}")

    def stop(self):
        stop(self.process)
        stop(self.xfconfd)
        self.log.close()
        # xfce4-session leaves its XSMP socket behind.
        socket = f"/tmp/.ICE-unix/{self.process.pid}"
        if os.path.exists(socket):
            os.unlink(socket)


# --- The run --------------------------------------------------------------------------------------


class Run:
    def __init__(self, trigger):
        self.trigger_argv = trigger
        self.is_program = trigger[0].endswith("dorvane-pc")
        self.folder = tempfile.mkdtemp(prefix="dorvane-xfce-session.")
        self.openbox = None
        self.system_bus = None
        self.session = None
        self.trigger = None
        self.trigger_log = os.path.join(self.folder, "trigger.log")
        self.document = os.path.join(self.folder, "notes.txt")
        self.record = os.environ["DORVANE_RECORD_DIR"]

    def recorded(self, name):
        try:
            with open(os.path.join(self.record, f"{name}.log"), encoding="utf-8") as log:
                return log.read().splitlines()
        except FileNotFoundError:
            return []

    def report(self):
        parts = [f"windows: {all_windows()}"]
        if self.system_bus is not None:
            parts.append(self.system_bus.report())
        if self.session is not None:
            parts.append(self.session.report())
        if self.trigger is not None:
            state = "runs" if self.trigger.poll() is None else f"exited {self.trigger.returncode}"
            parts.append(f"the trigger {state}; it printed:\n{read(self.trigger_log, 40)}")
        for name in ["systemctl"] + FALLBACKS:
            if self.recorded(name):
                parts.append(f"{name} was run: {self.recorded(name)}")
        parts.append(f"screenshot: {screenshot()}")
        return "\n".join(parts)

    def power_calls(self):
        return self.system_bus.power_calls()

    def check(self):
        if not has_window_manager():
            # Dialogs are found and answered the way a user does it, in a managed desktop.
            self.openbox = subprocess.Popen(["openbox", "--sm-disable"],
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wait_for(has_window_manager, 10, "openbox")

        self.system_bus = SystemBus(self.folder)
        manager_used = "logind" if os.path.isdir("/run/systemd/seats") else "ConsoleKit"
        say(f"ok: a private system bus with logind and ConsoleKit (dbusmock); xfce4-session will "
            f"ask {manager_used}; fakes of {', '.join(FALLBACKS)} first on PATH")

        with open(self.document, "w", encoding="utf-8") as document:
            document.write(FIRST_LINE + "\n")
        self.session = Session(self.folder, self.system_bus, self.document)
        wait_for(lambda: self.session.bus.name_has_owner("org.xfce.SessionManager")
                 or not self.session.running(), 15, "org.xfce.SessionManager")
        if not self.session.running():
            raise Failure("xfce4-session ended at start")
        say(f"ok: xfce4-session {package_version('xfce4-session')} runs the session "
            f"(pid {self.session.process.pid})")

        editor = wait_for(lambda: windows(r"^notes\.txt .*- G?VIM$"), 20, "gvim's window")
        client = wait_for(self.session.editor_client, 10, "gvim registered with xfce4-session")
        self.session.editor_pid = wait_for(self.session.find_editor_pid, 5, "gvim's process")
        environment = environ_of(self.session.editor_pid)
        say(f"ok: gvim {package_version('vim-gtk3')}, started by xfce4-session, is its one "
            f"client, {client} "
            f"(SESSION_MANAGER={environment.get('SESSION_MANAGER', '')})")

        window = editor[0][0]
        subprocess.run(["xdotool", "windowactivate", "--sync", window], check=False)
        subprocess.run(["xdotool", "type", "--delay", "20", "O" + TYPED], check=True)
        subprocess.run(["xdotool", "key", "Escape"], check=True)
        title = wait_for(lambda: [t for _, t in windows(r"^notes\.txt \+ .*- G?VIM$")], 10,
                         "gvim's title marking the file changed")
        say(f"ok: gvim holds unsaved text ({title[0]!r})")

        if self.power_calls():
            raise Failure(f"the login manager was asked before the trigger: {self.power_calls()}")

        # The trigger runs as a program of the session does.
        started = time.monotonic()
        argv = self.trigger_argv[:1] if self.is_program else self.trigger_argv
        with open(self.trigger_log, "w", encoding="utf-8") as log:
            self.trigger = subprocess.Popen(argv, env=environment, stdout=log,
                                            stderr=subprocess.STDOUT, start_new_session=True)
        say(f"ok: started {' '.join(argv)}")

        def question_or_power_off():
            if self.power_calls():
                return "power-off"
            found = [w for w, _ in windows("^Question$")
                     if xdotool("getwindowpid", w) == str(self.session.editor_pid)]
            return ("question", found[0]) if found else None

        seen = wait_for(question_or_power_off, QUESTION_TIMEOUT, interval=0.1)
        if seen is None:
            raise Failure(f"no question from gvim within {QUESTION_TIMEOUT} s of the trigger")
        if seen == "power-off":
            raise Failure(f"the login manager was asked before gvim asked: {self.power_calls()}")
        question = seen[1]
        asked = time.monotonic()
        say(f"ok: gvim asks 'Save changes?' ({asked - started:.1f} s after the trigger); "
            f"the login manager has not been asked")

        time.sleep(HOLD)
        if self.power_calls():
            raise Failure(f"powered off while the question was open: {self.power_calls()}")
        if not self.session.running():
            raise Failure("xfce4-session ended while the question was open")
        say(f"ok: {HOLD} s later still unanswered, still not asked; xfce4-session waits")

        # Return presses the question's first answer, which has the focus: Yes, save.
        subprocess.run(["xdotool", "windowactivate", "--sync", question], check=False)
        focus = xdotool("getwindowfocus")
        if focus != question:
            raise Failure(f"the question does not have the keyboard: "
                          f"{xdotool('getwindowname', focus)!r} has")
        answered_at = time.time()
        subprocess.run(["xdotool", "key", "Return"], check=True)
        wait_for(lambda: not windows("^Question$"), 5, "the question to close")
        say("ok: answered Yes (Return through the X server)")

        calls = wait_for(self.power_calls, POWER_OFF_TIMEOUT, interval=0.1)
        if not calls:
            raise Failure(f"no power-off within {POWER_OFF_TIMEOUT} s of the answer")
        manager, when, method, arguments = calls[0]
        if (manager, method) not in POWER_OFF or len(calls) != 1:
            raise Failure(f"expected one power-off, got {calls}")
        if when < answered_at:
            raise Failure(f"the power-off came {answered_at - when:.2f} s before the answer")
        say(f"ok: {manager} {method}({arguments}) {when - answered_at:.1f} s after the answer")

        with open(self.document, encoding="utf-8") as document:
            saved = document.read()
        if saved != f"{TYPED}\n{FIRST_LINE}\n":
            raise Failure(f"the file holds {saved!r}, not the text typed")
        if os.stat(self.document).st_mtime > when:
            raise Failure("the file was written after the power-off")
        say("ok: the answer saved the file before the power-off")

        wait_for(lambda: not self.session.running(), 10, "xfce4-session to end")
        left = [pid for pid in descendants(self.session.process.pid) if alive(pid)]
        if self.session.editor_pid and alive(self.session.editor_pid):
            raise Failure("gvim still runs after the session ended")
        say(f"ok: the session ended (xfce4-session exit status {self.session.process.returncode}"
            f"{', processes left: ' + str(left) if left else ''})")

        if self.recorded("systemctl"):
            raise Failure(f"systemctl was run: {self.recorded('systemctl')}")
        ran = {name: self.recorded(name) for name in FALLBACKS if self.recorded(name)}
        if ran:
            raise Failure(f"a fallback was run: {ran}")
        if not self.is_program and self.trigger.poll() not in (None, 0):
            raise Failure(f"the trigger exited {self.trigger.returncode}")
        say("ok: systemctl was never run, nor pkexec, sudo or a power command")

    def stop(self):
        if self.trigger is not None:
            stop(self.trigger)
        if self.session is not None:
            self.session.stop()
        if self.system_bus is not None:
            self.system_bus.stop()
        if self.openbox is not None:
            stop(self.openbox)
        stop_leftovers()
        shutil.rmtree(self.folder, ignore_errors=True)


def main():
    if len(sys.argv) < 2 or "DORVANE_RECORD_DIR" not in os.environ:
        print("usage: with-desktop.sh [--no-wm] /usr/bin/python3 -B xfce_session_test.py "
              "TRIGGER...", file=sys.stderr)
        return 2
    adopt_orphans()
    run = Run(sys.argv[1:])
    try:
        run.check()
        return 0
    except Failure as failure:
        print(f"FAIL: {failure}\n{run.report()}", file=sys.stderr, flush=True)
        return 1
    except Exception:
        print(f"FAIL: unexpected error\n{run.report()}", file=sys.stderr, flush=True)
        raise
    finally:
        run.stop()


if __name__ == "__main__":
    sys.exit(main())
