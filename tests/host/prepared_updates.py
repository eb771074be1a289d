#!/usr/bin/python3
"""Updates prepared to be installed as the computer starts: python3-dbusmock's stand-ins of
PackageKit's offline interface and of UPower on a private system bus, the real program, and the
recording fake `systemctl`.

    prepared_updates.py SCENARIO PROGRAM        (inside tests/with-desktop.sh)
    prepared_updates.py --list
"""

import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from accessible import alert_text, find_accessibles, page_texts, wait_for_page  # noqa: E402
from drive import check, press_escape, step, wait_for  # noqa: E402
from program import (Program, choose_in_tray, records, show_over_bus,  # noqa: E402
                     systemctl_running, wait_for_records)
from scenarios import main  # noqa: E402
from screen import click, expect_hidden_not_destroyed, wait_for_overlay  # noqa: E402
from stand_ins import (StandIn, SystemBus, gnome_session, killing_systemctl,  # noqa: E402
                       waiting_systemctl)

INSTALL = "Install pending updates"
LOW_BATTERY = "The battery is low: installing the updates may not finish"
OFFLINE = "org.freedesktop.PackageKit.Offline"
KEPT = "The updates may still be installed at the next start"


def check_box():
    """(screen rectangle, ticked) of the tick box, or None while the page shows none."""
    import pyatspi

    def match(node):
        if node.getRoleName() != "check box" or not node.name.endswith(INSTALL):
            return None
        e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        if e.width <= 0 or e.height <= 0:
            return None
        return ((e.x, e.y, e.width, e.height), node.getState().contains(pyatspi.STATE_CHECKED))

    found = find_accessibles(match)
    return found[0] if found else None


class Machine:
    """A private system bus with PackageKit, its updates as given, and a battery at 20%
    running down."""

    def __init__(self, prepared, triggered=False, trigger_fails=False, cancel_fails=False):
        self.folder = tempfile.mkdtemp()
        self.system = SystemBus()
        trigger = ("raise dbus.exceptions.DBusException('Prepared update is out of date', "
                   "name='org.freedesktop.PackageKit.Offline.Error.Failed')"
                   if trigger_fails else "")
        cancel = ("raise dbus.exceptions.DBusException('Not authorized', "
                  "name='org.freedesktop.PackageKit.Offline.Error.Failed')"
                  if cancel_fails else "")
        self.package_kit = StandIn(self.folder, "org.freedesktop.PackageKit",
                                   "/org/freedesktop/PackageKit", OFFLINE,
                                   [("Trigger", "s", "", trigger), ("Cancel", "", "", cancel)],
                                   system=True)
        for name, value in (("UpdatePrepared", prepared), ("UpgradePrepared", False),
                            ("UpdateTriggered", triggered)):
            self.package_kit.mock.AddProperty(OFFLINE, name, value)
        self.upower = StandIn(self.folder, "org.freedesktop.UPower", "/org/freedesktop/UPower",
                              "org.freedesktop.UPower", [], system=True, template="upower")
        # A battery (type 2), discharging (state 2), at 20%.
        self.upower.mock.SetupDisplayDevice(2, 2, 20.0, 10.0, 50.0, 5.0, 3600, 0, True,
                                            "battery-low-symbolic", 1)

    def calls(self):
        return [c for c in self.package_kit.calls() if c.split()[0] in ("Trigger", "Cancel")]

    def stop(self):
        self.package_kit.stop()
        self.upower.stop()
        self.system.stop()
        shutil.rmtree(self.folder, ignore_errors=True)


def scenario_install(path):
    """Offered ticked, with the battery warning; the picture then sets the updates to be
    installed and restarts into them: exactly Trigger("power-off"), then one reboot."""
    machine = Machine(prepared=True)
    try:
        with Program(path):
            wait_for_overlay()
            buttons = wait_for_page()
            box = wait_for(check_box, 10, "the tick box")
            check(box[1], "the box is not ticked")
            check(any(text == LOW_BATTERY for _, text in page_texts()),
                  f"no battery warning in {page_texts()}")
            step("the tick box is offered, ticked, with the battery warning")

            click(buttons["Shut down now"])
            wait_for_records(["reboot"], 5, "the restart into the updates")
            time.sleep(1)
            check(machine.calls() == ['Trigger "power-off"'], f"PackageKit: {machine.calls()}")
            check(records() == ["reboot"], f"recorded {records()}")
            step("the picture: Trigger(power-off), then systemctl reboot")
    finally:
        machine.stop()


def scenario_skip(path):
    """Unticked, a trigger set before is taken back, then the computer powers off as asked."""
    machine = Machine(prepared=True, triggered=True)
    try:
        with Program(path):
            wait_for_overlay()
            buttons = wait_for_page()
            box = wait_for(check_box, 10, "the tick box")
            click(box[0])
            wait_for(lambda: check_box() and not check_box()[1], 5, "the box to be unticked")
            click(buttons["Shut down now"])
            wait_for_records(["poweroff"], 5, "the power-off")
            time.sleep(1)
            check(machine.calls() == ["Cancel"], f"PackageKit: {machine.calls()}")
            check(records() == ["poweroff"], f"recorded {records()}")
            step("unticked: Cancel(), then systemctl poweroff")
    finally:
        machine.stop()


def scenario_trigger_fails(path):
    """PackageKit's no is a refusal, shown with its reason; nothing else is asked for."""
    machine = Machine(prepared=True, trigger_fails=True)
    try:
        with Program(path) as program:
            wait_for_overlay()
            buttons = wait_for_page()
            wait_for(check_box, 10, "the tick box")
            click(buttons["Restart"])
            text = alert_text("out of date")
            check(text == "Could not restart: Prepared update is out of date",
                  f"the alert reads {text!r}")
            time.sleep(1)
            check(records() == [], f"recorded {records()}")
            check(program.alive(), "the program ended")
            step("a failing Trigger is shown as a refusal, and nothing runs")
    finally:
        machine.stop()


def scenario_held(path):
    """Set to be installed, then held up by unsaved work: the trigger is taken back, or the
    updates would be installed, and the computer powered off, at the next start after all."""
    machine = Machine(prepared=True)
    session = gnome_session(machine.folder, inhibited=True)
    try:
        with Program(path):
            wait_for_overlay()
            buttons = wait_for_page()
            wait_for(check_box, 10, "the tick box")
            click(buttons["Shut down now"])
            alert_text("Text Editor")
            wait_for(lambda: len(machine.calls()) >= 2, 5, "the trigger to be taken back")
            check(machine.calls() == ['Trigger "power-off"', "Cancel"],
                  f"PackageKit: {machine.calls()}")
            check(records() == [], f"recorded {records()}")
            step("held by unsaved work: Trigger, then Cancel, and nothing run")
    finally:
        session.stop()
        machine.stop()


def scenario_quit(path):
    """Quit while the restart into the updates waits (for a password, say): the program ends,
    and the updates are taken back before it does, or they would be installed, and the computer
    powered off, at its next start."""
    machine = Machine(prepared=True)
    try:
        with Program(path, search_first=waiting_systemctl(machine.folder)) as program:
            wait_for_overlay()
            buttons = wait_for_page()
            wait_for(check_box, 10, "the tick box")
            click(buttons["Shut down now"])
            wait_for_records(["reboot"], 5, "the restart into the updates")
            check(systemctl_running("reboot"), "the restart is not waiting")
            choose_in_tray(program, "Quit")
            status = program.process.wait(10)
            check(status == 0, f"ended with status {status}")
            time.sleep(0.5)
            check(machine.calls() == ['Trigger "power-off"', "Cancel"],
                  f"PackageKit: {machine.calls()}")
            step("Quit: Trigger, then Cancel before the program ended")
    finally:
        machine.stop()


def scenario_quit_refused(path):
    """Quit as above, and PackageKit refuses to take the updates back: the program ends as
    before, and says in its error output that they may still be installed at the next start."""
    machine = Machine(prepared=True, cancel_fails=True)
    try:
        with Program(path, search_first=waiting_systemctl(machine.folder)) as program:
            wait_for_overlay()
            buttons = wait_for_page()
            wait_for(check_box, 10, "the tick box")
            click(buttons["Shut down now"])
            wait_for_records(["reboot"], 5, "the restart into the updates")
            choose_in_tray(program, "Quit")
            status = program.process.wait(10)
            check(status == 0, f"ended with status {status}")
            check(machine.calls() == ['Trigger "power-off"', "Cancel"],
                  f"PackageKit: {machine.calls()}")
            check(KEPT + ": Not authorized" in program.text(), "the refusal is not said")
            step("Quit, Cancel refused: said in the error output")
    finally:
        machine.stop()


def scenario_killed_refused(path):
    """The restart into the updates ended by a signal, and PackageKit refuses to take them
    back: that is said while the program runs, in its error output."""
    machine = Machine(prepared=True, cancel_fails=True)
    try:
        with Program(path, search_first=killing_systemctl(machine.folder)) as program:
            wait_for_overlay()
            buttons = wait_for_page()
            wait_for(check_box, 10, "the tick box")
            click(buttons["Shut down now"])
            wait_for_records(["reboot"], 5, "the restart into the updates")
            wait_for(lambda: KEPT + ": Not authorized" in program.text(), 10,
                     "the refusal to be said")
            check(program.alive(), "the program ended")
            check(machine.calls() == ['Trigger "power-off"', "Cancel"],
                  f"PackageKit: {machine.calls()}")
            step("killed, Cancel refused: said while the program runs")
    finally:
        machine.stop()


def scenario_killed(path):
    """The restart into the updates ended by a signal while the system stays up came to
    nothing: the trigger is taken back at once, or the updates would be installed, and the
    computer powered off, at the next start. Esc and Quit afterwards ask nothing more."""
    machine = Machine(prepared=True)
    try:
        with Program(path, search_first=killing_systemctl(machine.folder)) as program:
            window = wait_for_overlay()
            buttons = wait_for_page()
            wait_for(check_box, 10, "the tick box")
            click(buttons["Shut down now"])
            wait_for_records(["reboot"], 5, "the restart into the updates")
            alert_text("SIGKILL")
            wait_for(lambda: len(machine.calls()) >= 2, 5, "the trigger to be taken back")
            check(machine.calls() == ['Trigger "power-off"', "Cancel"],
                  f"PackageKit: {machine.calls()}")
            step("killed: Trigger, then Cancel as the refusal shows")

            press_escape()
            expect_hidden_not_destroyed(window, "Esc after the signal")
            show_over_bus()
            wait_for_page()
            press_escape()
            expect_hidden_not_destroyed(window, "Esc in the next showing")
            choose_in_tray(program, "Quit")
            status = program.process.wait(10)
            check(status == 0, f"ended with status {status}")
            time.sleep(0.5)
            check(machine.calls() == ['Trigger "power-off"', "Cancel"],
                  f"PackageKit: {machine.calls()}")
            check(records() == ["reboot"], f"recorded {records()}")
            step("Esc, another showing and Quit afterwards: nothing more asked of PackageKit")
    finally:
        machine.stop()


def scenario_none(path):
    """Nothing prepared: no tick box, no warning, and PackageKit is not asked to do anything."""
    machine = Machine(prepared=False, triggered=False)
    try:
        with Program(path):
            wait_for_overlay()
            buttons = wait_for_page()
            time.sleep(2)
            check(check_box() is None, "a tick box is offered with nothing prepared")
            check(not any(text == LOW_BATTERY for _, text in page_texts()), "a battery warning")
            click(buttons["Shut down now"])
            wait_for_records(["poweroff"], 5, "the power-off")
            check(machine.calls() == [], f"PackageKit: {machine.calls()}")
            step("nothing prepared: no tick box, and a plain power-off")
    finally:
        machine.stop()


SCENARIOS = {
    "install": scenario_install,
    "skip": scenario_skip,
    "trigger-fails": scenario_trigger_fails,
    "held": scenario_held,
    "quit": scenario_quit,
    "killed": scenario_killed,
    "quit-refused": scenario_quit_refused,
    "killed-refused": scenario_killed_refused,
    "none": scenario_none,
}


if __name__ == "__main__":
    sys.exit(main(SCENARIOS))
