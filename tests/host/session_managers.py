#!/usr/bin/python3
"""Powering off through the desktop's session manager, with python3-dbusmock's stand-ins of each
session manager on the private session bus, and of logind on a private system bus.

    session_managers.py SCENARIO PROGRAM
    session_managers.py --list

Runs inside tests/with-desktop.sh, as overlay_e2e.py does. Each stand-in logs every call it takes;
the recording fake `systemctl` tells what went past the session manager.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

import dbus

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from accessible import (alert_text, control, page_snapshot, page_texts,  # noqa: E402
                        wait_for_page)
from drive import check, step, wait_for  # noqa: E402
from program import Program, launch_again, records, wait_for_records  # noqa: E402
from scenarios import main  # noqa: E402
from screen import (click, expect_hidden_not_destroyed, expect_shown_with_focus,  # noqa: E402
                    wait_for_overlay)
from stand_ins import StandIn, SystemBus, gnome_session  # noqa: E402


def expect_calls(stand_in, expected, what, timeout=5):
    wait_for(lambda: len(stand_in.calls()) >= len(expected), timeout, what)
    time.sleep(0.3)
    check(stand_in.calls() == expected, f"{what}: called {stand_in.calls()}, expected {expected}")


def expect_nothing_run(what):
    check(records() == [], f"{what}: systemctl ran with {records()}")


def show_again(path, window, what):
    launch_again(path)
    expect_shown_with_focus(window, what)
    return wait_for_page()


# --- Session managers that take the request -------------------------------------------------------

# Name, path, interface, (power-off method, its logged call), (restart method, its logged call).
MANAGERS = {
    "xfce": ("org.xfce.SessionManager", "/org/xfce/SessionManager", "org.xfce.Session.Manager",
             ("Shutdown", "b", "Shutdown True"), ("Restart", "b", "Restart True")),
    "kde": ("org.kde.Shutdown", "/Shutdown", "org.kde.Shutdown",
            ("logoutAndShutdown", "", "logoutAndShutdown"),
            ("logoutAndReboot", "", "logoutAndReboot")),
    "lxqt": ("org.lxqt.session", "/LXQtSession", "org.lxqt.session",
             ("powerOff", "", "powerOff"), ("reboot", "", "reboot")),
    "cinnamon": ("org.gnome.SessionManager", "/org/gnome/SessionManager",
                 "org.gnome.SessionManager", ("RequestShutdown", "", "RequestShutdown"),
                 ("RequestReboot", "", "RequestReboot")),
}


def handed_over(path, which):
    """The picture, then Restart, each in a showing of its own, are handed to the session
    manager: one call each, the overlay goes, the program stays, and nothing runs `systemctl`."""
    folder = tempfile.mkdtemp()
    name, object_path, interface, power_off, restart = MANAGERS[which]
    manager = StandIn(folder, name, object_path, interface,
                       [(m, sig, "", "") for m, sig, _ in (power_off, restart)])
    try:
        with Program(path) as program:
            window = wait_for_overlay()
            buttons = wait_for_page()
            click(buttons["Shut down now"])
            expect_calls(manager, [power_off[2]], "the picture")
            expect_hidden_not_destroyed(window, "handed over")
            expect_nothing_run("the picture")
            step(f"the picture: {power_off[2]} called, the overlay gone, nothing run")

            buttons = show_again(path, window, "before restarting")
            click(buttons["Restart"])
            expect_calls(manager, [power_off[2], restart[2]], "Restart")
            expect_hidden_not_destroyed(window, "restart handed over")
            expect_nothing_run("Restart")
            check(program.alive(), "the program ended")
            step(f"Restart: {restart[2]} called, the overlay gone, the program still there")
    finally:
        manager.stop()
        shutil.rmtree(folder, ignore_errors=True)


def scenario_xfce_at_zero(path):
    """Left alone, the countdown's zero goes to Xfce's session manager, as the desktop's own
    log-out dialog would, saving the session."""
    folder = tempfile.mkdtemp()
    name, object_path, interface, power_off, restart = MANAGERS["xfce"]
    manager = StandIn(folder, name, object_path, interface,
                       [(m, sig, "", "") for m, sig, _ in (power_off, restart)])
    try:
        with Program(path, accessible=False) as program:
            window = wait_for_overlay()
            expect_calls(manager, ["Shutdown True"], "the zero", timeout=25)
            expect_hidden_not_destroyed(window, "handed over at zero")
            time.sleep(2)
            check(manager.calls() == ["Shutdown True"], f"called {manager.calls()}")
            expect_nothing_run("the zero")
            check(program.alive(), "the program ended")
            step("at zero: Shutdown(true) called once, the overlay gone, nothing run")
    finally:
        manager.stop()
        shutil.rmtree(folder, ignore_errors=True)


def scenario_kde_on_demand(path):
    """Plasma starts its shutdown service when it is first called: a name that is only
    activatable counts where the desktop is KDE."""
    folder = tempfile.mkdtemp()
    # The bus reads the runtime folder's services; the home it knows is the account's, not $HOME.
    services = os.path.join(os.environ["XDG_RUNTIME_DIR"], "dbus-1", "services")
    os.makedirs(services, exist_ok=True)
    log = os.path.join(folder, "org.kde.Shutdown.log")
    template = os.path.join(folder, "kde_shutdown.py")
    with open(template, "w") as out:
        out.write("BUS_NAME = 'org.kde.Shutdown'\nMAIN_OBJ = '/Shutdown'\n"
                  "MAIN_IFACE = 'org.kde.Shutdown'\nSYSTEM_BUS = False\n\n"
                  "def load(mock, parameters):\n"
                  "    mock.AddMethods(MAIN_IFACE, [('logoutAndShutdown', '', '', ''),\n"
                  "                                 ('logoutAndReboot', '', '', '')])\n")
    with open(os.path.join(services, "org.kde.Shutdown.service"), "w") as out:
        out.write(f"[D-BUS Service]\nName=org.kde.Shutdown\n"
                  f"Exec=/usr/bin/python3 -m dbusmock -t {template} -l {log}\n")
    bus = dbus.SessionBus()
    dbus.Interface(bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus"),
                   "org.freedesktop.DBus").ReloadConfig()
    wait_for(lambda: "org.kde.Shutdown" in bus.list_activatable_names(), 10,
             "the service to be activatable")
    try:
        with Program(path, environment={"XDG_CURRENT_DESKTOP": "KDE"}):
            window = wait_for_overlay()
            buttons = wait_for_page()
            click(buttons["Shut down now"])
            wait_for(lambda: os.path.exists(log) and "logoutAndShutdown" in open(log).read(), 15,
                     "the service to be started and called")
            expect_hidden_not_destroyed(window, "handed over")
            expect_nothing_run("the picture")
            step("the service was started on demand and took the power-off")
    finally:
        subprocess.run(["pkill", "-f", template], check=False)
        shutil.rmtree(folder, ignore_errors=True)


def scenario_mate(path):
    """MATE's session manager has RequestShutdown but no RequestReboot: the power-off is handed
    over, the restart goes the way GNOME's does, to `systemctl` once nothing holds it off."""
    folder = tempfile.mkdtemp()
    manager = StandIn(folder, "org.gnome.SessionManager", "/org/gnome/SessionManager",
                       "org.gnome.SessionManager",
                       [("RequestShutdown", "", "", ""), ("IsInhibited", "u", "b", "ret = False")])
    try:
        with Program(path) as program:
            window = wait_for_overlay()
            buttons = wait_for_page()
            click(buttons["Restart"])
            wait_for_records(["reboot"], 5, "the restart")
            check(manager.calls() == ["IsInhibited 1"], f"called {manager.calls()}")
            step("Restart: asked whether logging out is held off, then systemctl reboot")

            launch_again(path)
            expect_shown_with_focus(window, "before the picture")
            buttons = wait_for_page()
            click(buttons["Shut down now"])
            expect_calls(manager, ["IsInhibited 1", "RequestShutdown"], "the picture")
            expect_hidden_not_destroyed(window, "handed over")
            check(records() == ["reboot"], f"recorded {records()}")
            check(program.alive(), "the program ended")
            step("the picture: RequestShutdown called, the overlay gone, nothing more run")
    finally:
        manager.stop()
        shutil.rmtree(folder, ignore_errors=True)


# --- A session manager that says no -----------------------------------------------------------------

IDLE = "Session manager must be in idle state when requesting a shutdown"


def scenario_xfce_refuses(path):
    """An error answer is a refusal: shown with its reason and an offer to shut down anyway,
    and never followed by `systemctl` on its own. Anyway makes exactly one power-off."""
    folder = tempfile.mkdtemp()
    raises = ("raise dbus.exceptions.DBusException("
              f"{IDLE!r}, name='org.xfce.SessionManager.Error.Failed')")
    manager = StandIn(folder, "org.xfce.SessionManager", "/org/xfce/SessionManager",
                       "org.xfce.Session.Manager",
                       [("Shutdown", "b", "", raises), ("Restart", "b", "", raises)])
    try:
        with Program(path) as program:
            window = wait_for_overlay()
            buttons = wait_for_page()
            click(buttons["Shut down now"])
            expect_calls(manager, ["Shutdown True"], "the picture")
            text = alert_text(IDLE)
            check(text == f"Could not shut down: {IDLE}", f"the alert reads {text!r}")
            time.sleep(1)
            expect_nothing_run("the refusal")
            expect_shown_with_focus(window, "refused")
            step("the refusal shows its reason, the overlay stays, nothing runs")

            click(control("Shut down anyway"))
            wait_for_records(["poweroff"], 5, "the power-off anyway")
            time.sleep(1)
            check(records() == ["poweroff"], f"recorded {records()}")
            check(manager.calls() == ["Shutdown True"], f"called {manager.calls()}")
            check(program.alive(), "the program ended")
            step("Shut down anyway: exactly one systemctl poweroff, the session manager not asked")
    finally:
        manager.stop()
        shutil.rmtree(folder, ignore_errors=True)


def scenario_lxqt_silent(path):
    """A session manager that takes longer than ten seconds to answer has refused: said so, with
    the offer to go on anyway, and nothing run."""
    folder = tempfile.mkdtemp()
    manager = StandIn(folder, "org.lxqt.session", "/LXQtSession", "org.lxqt.session",
                      [("powerOff", "", "", "import time; time.sleep(13)")])
    try:
        with Program(path) as program:
            wait_for_overlay()
            buttons = wait_for_page()
            click(buttons["Shut down now"])
            text = alert_text("did not answer", timeout=16)
            check(text == "Could not shut down: The session manager did not answer",
                  f"the alert reads {text!r}")
            check(control("Shut down anyway"), "no offer to shut down anyway")
            time.sleep(3)
            expect_nothing_run("the silence")
            check(program.alive(), "the program ended")
            step("no answer within 10 s: a refusal, shown with the offer, and nothing run")
    finally:
        manager.stop()
        shutil.rmtree(folder, ignore_errors=True)


# --- GNOME: unsaved work stops the countdown at zero ------------------------------------------------


def scenario_gnome_unsaved(path):
    """An application with unsaved work: nothing is asked for at zero, the overlay names it, and
    "Shut down anyway" makes exactly one `systemctl poweroff`. GNOME's own Shutdown is never
    called: its dialog would cover ours."""
    folder = tempfile.mkdtemp()
    manager = gnome_session(folder, inhibited=True)
    try:
        with Program(path) as program:
            window = wait_for_overlay()
            wait_for_page()
            text = alert_text("Text Editor", timeout=25)
            check("Text Editor \u2014 Unsaved document" in text, f"the alert reads {text!r}")
            check("Playing" not in text, f"the screen saver's inhibitor is named: {text!r}")
            check(page_snapshot()["count"] == 0, f"the count shows {page_snapshot()['count']}")
            time.sleep(1)
            expect_nothing_run("the zero with unsaved work")
            expect_shown_with_focus(window, "held at zero")
            step(f"at zero nothing was asked for; the overlay says {text!r}")

            click(control("Shut down anyway"))
            wait_for_records(["poweroff"], 5, "the power-off anyway")
            time.sleep(1)
            check(records() == ["poweroff"], f"recorded {records()}")
            check(manager.calls() == ["IsInhibited 1"], f"gnome-session asked: {manager.calls()}")
            check(program.alive(), "the program ended")
            step("Shut down anyway: exactly one systemctl poweroff")
    finally:
        manager.stop()
        shutil.rmtree(folder, ignore_errors=True)


def scenario_gnome_clear(path):
    """Nothing holds logging out off: the zero goes to `systemctl poweroff`, as before."""
    folder = tempfile.mkdtemp()
    manager = gnome_session(folder, inhibited=False)
    try:
        with Program(path, accessible=False):
            wait_for_overlay()
            wait_for_records(["poweroff"], 25, "the power-off at zero")
            time.sleep(1)
            check(records() == ["poweroff"], f"recorded {records()}")
            check(manager.calls() == ["IsInhibited 1"], f"called {manager.calls()}")
            step("at zero: asked once whether logging out is held off, then systemctl poweroff")
    finally:
        manager.stop()
        shutil.rmtree(folder, ignore_errors=True)


# --- Other people logged in ----------------------------------------------------------------------


def scenario_others(path):
    """Other users' sessions are named, a remote one said to be so; the user's own, a login
    screen's and a closing one are not."""
    folder = tempfile.mkdtemp()
    system = SystemBus()
    logind = StandIn(folder, "org.freedesktop.login1", "/org/freedesktop/login1",
                      "org.freedesktop.login1.Manager", [], system=True, template="logind")
    try:
        login = dbus.Interface(logind.mock, "org.freedesktop.DBus.Mock")
        own = os.getuid()
        for number, (uid, user) in enumerate([(own, "me"), (own + 1, "bob"), (own + 2, "carol"),
                                              (own + 3, "dave"), (own + 4, "gdm")]):
            path_ = login.AddSession(f"c{number}", "seat0", dbus.UInt32(uid), user, False)
            session = dbus.Interface(logind.bus.get_object("org.freedesktop.login1", path_),
                                     "org.freedesktop.DBus.Mock")
            if user == "bob":
                session.UpdateProperties("org.freedesktop.login1.Session", {"Remote": True})
            if user == "dave":
                session.UpdateProperties("org.freedesktop.login1.Session", {"State": "closing"})
            if user == "gdm":
                session.UpdateProperties("org.freedesktop.login1.Session", {"Class": "greeter"})
        with Program(path):
            wait_for_overlay()
            wait_for_page()
            found = wait_for(lambda: [t for _, t in page_texts() if t.startswith("Also logged")],
                             10, "the line naming the others")
            check(found == ["Also logged in: bob (remote), carol"], f"the page says {found}")
            step(f"the overlay says {found[0]!r}")
    finally:
        logind.stop()
        system.stop()
        shutil.rmtree(folder, ignore_errors=True)


SCENARIOS = {
    "xfce": lambda path: handed_over(path, "xfce"),
    "kde": lambda path: handed_over(path, "kde"),
    "lxqt": lambda path: handed_over(path, "lxqt"),
    "cinnamon": lambda path: handed_over(path, "cinnamon"),
    "xfce-at-zero": scenario_xfce_at_zero,
    "kde-on-demand": scenario_kde_on_demand,
    "mate": scenario_mate,
    "xfce-refuses": scenario_xfce_refuses,
    "lxqt-silent": scenario_lxqt_silent,
    "gnome-unsaved": scenario_gnome_unsaved,
    "gnome-clear": scenario_gnome_clear,
    "others": scenario_others,
}


if __name__ == "__main__":
    sys.exit(main(SCENARIOS))
