#!/usr/bin/python3
"""Power requests of the real program that do not simply go through: a `systemctl` that refuses,
one that waits (as for a password) while the user cancels or the program ends, and one a signal
ends.

    requests_e2e.py SCENARIO PROGRAM
    requests_e2e.py --list

Runs inside tests/with-desktop.sh: an X server of 1920 x 1080, openbox, a private session bus
and recording fakes of `systemctl` and `xdg-open` first on PATH that append one line per call to
$DORVANE_RECORD_DIR. The page is read and its buttons found through the
accessibility bus.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from accessible import (ALERT_ROLES, expect_counting_again, expect_refusal,  # noqa: E402
                        page_snapshot, page_texts, wait_for_count, wait_for_page)
from drive import Failure, check, press_escape, run, step, wait_for  # noqa: E402
from program import (Program, expect_nothing_recorded_for, records, show_over_bus,  # noqa: E402
                     systemctl_running, choose_in_tray, wait_for_records)
from scenarios import main  # noqa: E402
from screen import (click, expect_escape_hides, expect_hidden_not_destroyed,  # noqa: E402
                    expect_shown_with_focus, is_viewable, property_text, wait_for_overlay)
from stand_ins import (INHIBITED, killing_systemctl, refusing_systemctl,  # noqa: E402
                       waiting_systemctl)


def scenario_refused(path):
    """A `systemctl` that refuses: the page shows why and the overlay stays; the picture and
    the toggle try again; Esc still hides; a refused hibernation brings the overlay back."""
    folder = tempfile.mkdtemp()
    with Program(path, search_first=refusing_systemctl(folder)) as program:
        window = wait_for_overlay()
        expect_shown_with_focus(window, "start-up")
        buttons = wait_for_page()
        step("started with a systemctl that refuses every request")

        click(buttons["Shut down now"])
        wait_for_records(["poweroff"], 3, "the power-off by the picture")
        expect_refusal("the picture", "Could not shut down")
        check(is_viewable(window), "the overlay went away after the refusal")
        step("the picture: the reason shows under the hint, as an alert")

        click(buttons["Shut down now"])
        wait_for_records(["poweroff", "poweroff"], 3, "the picture tried again")
        click(buttons["Restart"])
        wait_for_records(["poweroff", "poweroff", "reboot"], 3, "the toggle tried next")
        expect_refusal("the toggle", "Could not restart")
        step("the picture tries again, then the toggle; each is refused and says so")

        expect_escape_hides(window, "after the refusals")
        check(program.alive(), "the program ended on Esc")
        step("Esc still hides the overlay")

        show_over_bus()
        expect_shown_with_focus(window, "showing again")
        wait_for_count(lambda count: count < 15, 4, "the countdown to start again")
        first = page_snapshot()["count"]
        time.sleep(1.2)
        check(page_snapshot()["count"] < first, "the countdown did not run after showing again")
        hints = [t for t in page_texts() if "press Esc to cancel" in t[1]]
        check(hints, "the hint did not come back with the next countdown")
        check(not [t for t in page_texts() if INHIBITED in t[1]], "the old reason still shows")
        step("the next showing counts down again, with the hint back")

        before = len(records())
        click(buttons["Hibernate"])
        wait_for(lambda: len(records()) > before, 3, "the hibernation")
        check(records()[before:] == ["hibernate"], f"recorded {records()[before:]}")
        expect_shown_with_focus(window, "refused hibernation")
        expect_refusal("the hibernation", "Could not hibernate")
        count = page_snapshot()["count"]
        time.sleep(2)
        later = page_snapshot()["count"]
        check(later == count, f"the overlay counts again after the refusal: {count}, then {later}")
        step("a refused hibernation brings the overlay back, stopped, saying why")

        expect_escape_hides(window, "after the refused hibernation")
        check(program.alive(), "the program ended")
        step("Esc hides it again")
        shutil.rmtree(folder, ignore_errors=True)


def scenario_waiting_request(path):
    """A power request that waits (for a password, say): the overlay makes way for a prompt,
    and Esc ends the request, so that nothing is done after the user cancelled."""
    folder = tempfile.mkdtemp()
    with Program(path, search_first=waiting_systemctl(folder)) as program:
        window = wait_for_overlay()
        expect_shown_with_focus(window, "start-up")
        buttons = wait_for_page()
        click(buttons["Shut down now"])
        wait_for_records(["poweroff"], 3, "the power-off request")
        wait_for(lambda: "_NET_WM_STATE_ABOVE" not in property_text(window, "_NET_WM_STATE"), 5,
                 "the overlay to give up its place above other windows")
        step("a request that waits: the overlay no longer keeps above other windows")

        click(buttons["Shut down now"])
        time.sleep(1)
        check(records() == ["poweroff"], f"a second request started: {records()}")
        step("while it waits, the same button again starts no second request")

        click(buttons["Restart"])
        wait_for_records(["poweroff", "reboot"], 3, "the restart pressed while the power-off waits")
        wait_for(lambda: not systemctl_running(), 5, "the waiting power-off to end")
        # The heading says the request under way.
        titles = [text for _, text in page_texts() if text in ("Restarting\u2026", "Shutting down\u2026")]
        check(titles == ["Restarting\u2026"], f"the page says {titles}, not the restart")
        step("Restart pressed while the power-off waits ends it and asks for the restart")

        press_escape()
        expect_hidden_not_destroyed(window, "Esc during the request")
        wait_for(lambda: not systemctl_running("reboot"), 5, "the waiting restart to end")
        expect_nothing_recorded_for(11, ["poweroff", "reboot"], "after Esc")
        step("Esc ends the waiting systemctl; neither request gets to do it")

        show_over_bus()
        expect_shown_with_focus(window, "showing again")
        states = property_text(window, "_NET_WM_STATE")
        check("_NET_WM_STATE_ABOVE" in states, f"not above others when shown again: {states}")
        expect_counting_again("showing again")
        expect_escape_hides(window, "showing again")
        check(program.alive(), "the program ended")
        step("the next showing is above other windows again")
    shutil.rmtree(folder, ignore_errors=True)


def ancestors():
    pids, pid = [], os.getpid()
    while pid > 1:
        pids.append(pid)
        with open(f"/proc/{pid}/stat") as stat:
            pid = int(stat.read().rsplit(")", 1)[1].split()[1])
    return pids


def this_desktops_x_server():
    """The pid of the X server this desktop runs on: an Xvfb started by one of our ancestors."""
    mine = set(ancestors())
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/comm") as comm:
                if comm.read().strip() != "Xvfb":
                    continue
            with open(f"/proc/{entry}/stat") as stat:
                parent = int(stat.read().rsplit(")", 1)[1].split()[1])
        except OSError:
            continue
        if parent in mine:
            return int(entry)
    raise Failure("this desktop's X server was not found")


def scenario_ending_ends_request(path):
    """However the program ends while a power request waits (for a password, say), the request
    is ended with it: answering the prompt afterwards powers nothing off. The display going away
    comes last, since nothing runs on it afterwards."""
    folder = tempfile.mkdtemp()
    endings = [("Quit", lambda program: choose_in_tray(program, "Quit"))]
    endings += [(name, lambda program, number=getattr(signal, name):
                 program.process.send_signal(number)) for name in ("SIGTERM", "SIGINT", "SIGHUP")]
    endings += [("the display gone", lambda program: os.kill(this_desktops_x_server(),
                                                             signal.SIGKILL))]
    expected = []
    for what, end in endings:
        with Program(path, search_first=waiting_systemctl(folder)) as program:
            wait_for_overlay()
            buttons = wait_for_page()
            click(buttons["Shut down now"])
            expected.append("poweroff")
            wait_for_records(expected, 5, f"the power-off request ({what})")
            check(systemctl_running(), f"{what}: the request is not waiting")
            end(program)
            try:
                status = program.process.wait(10)
            except subprocess.TimeoutExpired:
                raise Failure(f"{what}: the program did not end within 10 s")
            if what != "the display gone":
                check(status == 0, f"{what}: ended with status {status}")
            wait_for(lambda: not systemctl_running(), 5, f"the waiting request to end ({what})")
            step(f"{what}: the program ends, and its waiting request with it")
    expect_nothing_recorded_for(11, expected, "after the program ended")
    step("no request does anything after the program has gone")
    shutil.rmtree(folder, ignore_errors=True)


def scenario_killed_request(path):
    """A request whose program a signal ends while the system stays up is a refusal naming the
    signal, and the overlay takes presses again. Once logind has announced the shutdown, the
    same signal is the shutdown's: the overlay stays at 0."""
    folder = tempfile.mkdtemp()
    with Program(path, search_first=killing_systemctl(folder)) as program:
        window = wait_for_overlay()
        buttons = wait_for_page()
        click(buttons["Shut down now"])
        wait_for_records(["poweroff"], 3, "the power-off")
        wanted = "Could not shut down: ended by signal SIGKILL"
        found = wait_for(lambda: [t for t in page_texts() if "SIGKILL" in t[1]], 5,
                         "the signal to show in the page")
        check(any(role in ALERT_ROLES and text == wanted for role, text in found),
              f"the reason shows as {found}, not as an alert reading {wanted!r}")
        step("killed: the page says so, as a refusal")

        click(buttons["Restart"])
        wait_for_records(["poweroff", "reboot"], 3, "the restart after the refusal")
        step("the overlay takes presses again")
        expect_escape_hides(window, "after the refusals")
        check(program.alive(), "the program ended")

    # The same once logind has said that the system is going down: the signal is the shutdown's.
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                           stdout=subprocess.PIPE, text=True)
    address = bus.stdout.readline().strip()
    logind = subprocess.Popen(["/usr/bin/python3", "-m", "dbusmock", "--system", "-t", "logind"],
                              env=dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=address),
                              stdout=subprocess.DEVNULL)
    try:
        wait_for(lambda: run("gdbus", "introspect", "--address", address, "--dest",
                             "org.freedesktop.login1", "--object-path", "/org/freedesktop/login1",
                             check_status=False).returncode == 0, 10, "the mock logind")
        with Program(path, search_first=killing_systemctl(folder),
                     environment={"DBUS_SYSTEM_BUS_ADDRESS": address}) as program:
            window = wait_for_overlay()
            buttons = wait_for_page()
            run("gdbus", "call", "--address", address, "--dest", "org.freedesktop.login1",
                "--object-path", "/org/freedesktop/login1", "--method",
                "org.freedesktop.DBus.Mock.EmitSignal", "org.freedesktop.login1.Manager",
                "PrepareForShutdown", "b", "[<true>]")
            time.sleep(1)
            before = records()
            click(buttons["Shut down now"])
            wait_for_records(before + ["poweroff"], 3, "the power-off as the system goes down")
            time.sleep(2)
            check(not [t for t in page_texts() if "SIGKILL" in t[1]],
                  "a signal as the system goes down shows as a refusal")
            check(page_snapshot()["count"] == 0, "the overlay no longer shows 0")
            click(buttons["Restart"])
            expect_nothing_recorded_for(2, before + ["poweroff"], "a press after the power-off")
            step("killed as the system goes down: the overlay stays at 0, asking nothing more")
    finally:
        logind.terminate()
        logind.wait(10)
        bus.terminate()
        bus.wait(10)
    shutil.rmtree(folder, ignore_errors=True)


SCENARIOS = {
    "refused": scenario_refused,
    "waiting-request": scenario_waiting_request,
    "ending-ends-request": scenario_ending_ends_request,
    "killed-request": scenario_killed_request,
}


if __name__ == "__main__":
    sys.exit(main(SCENARIOS))
