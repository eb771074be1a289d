#!/usr/bin/python3
"""A power-off for later, with the real program in a desktop of its own.

    schedule_e2e.py SCENARIO PROGRAM
    schedule_e2e.py --list

Runs inside tests/with-desktop.sh, like overlay_e2e.py, and watches the program with the same
means (tests/common). The delays are short and run in real time.
"""

import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from accessible import page_snapshot, page_texts, wait_for_count, wait_for_page  # noqa: E402
from drive import check, run, step, wait_for  # noqa: E402
from program import (Program, expect_nothing_recorded_for, kept, launch_again,  # noqa: E402
                     name_has_owner, records, schedule_file, show_over_bus, systemctl_running,
                     wait_for_records)
from scenarios import main  # noqa: E402
from screen import (click, expect_escape_hides, expect_hidden_not_destroyed,  # noqa: E402
                    expect_shown_with_focus, shutdown_windows, wait_for_overlay)
from stand_ins import NotificationServer, systemctl_stand_in  # noqa: E402


def launch(path, *args):
    """A launch that ends by itself: (status, output, error output)."""
    result = run(path, *args, check_status=False, timeout=15)
    return result.returncode, result.stdout, result.stderr


def status(path):
    code, out, err = launch(path, "--status")
    check(code == 0 and err == "", f"--status ended with {code}: {err!r}")
    return out


def clock_at(when):
    return time.strftime("%H:%M", time.localtime(when))


def expect_no_overlay_for(seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        check(shutdown_windows(visible_only=True) == [], f"the overlay showed {what}")
        time.sleep(0.25)


def scenario_in(path):
    """Started with --in 20s: resident without the overlay, the overlay at the moment and its
    countdown after, then one power-off."""
    with Program(path, args=["--in", "20s"]) as program:
        started = time.monotonic()
        moment = time.time() + 20
        wait_for(lambda: name_has_owner() and kept(), 20, "the program to keep its schedule")
        out = status(path)
        # The moment as the launch saw it, give or take the second the program took to start.
        expected = {f"dorvane-pc: Shutting down at {clock_at(moment + d)}\n" for d in (-2, 0, 2)}
        check(out in expected, f"--status printed {out!r}, expected one of {expected}")
        step(f"resident with no overlay; --status says {out.strip()!r}")

        expect_no_overlay_for(started + 18 - time.monotonic(), "before the moment")
        check(program.alive() and records() == [], f"recorded {records()}")
        step("no overlay and nothing recorded for 18 s")

        window = wait_for_overlay(timeout=10)
        shown = time.monotonic() - started
        check(shown >= 19, f"the overlay came {shown:.1f} s after the start")
        expect_shown_with_focus(window, "the moment")
        step(f"the overlay came {shown:.1f} s after the start, with the focus")
        check(kept() is None, "the schedule is still kept after its moment")
        check(status(path) == "Nothing is scheduled\n", "--status after the moment")

        wait_for_records(["poweroff"], 25, "the power-off at the end of the countdown")
        time.sleep(3)
        check(records() == ["poweroff"], f"recorded {records()}")
        step("one power-off at the end of the countdown; nothing is scheduled any more")


def scenario_at(path):
    """--at on the wall clock: nothing before the minute comes, the overlay when it does."""
    now = time.time()
    # The next full minute at least 20 s away, so that the start is well before it.
    target = (int(now) // 60 + 1) * 60
    if target - now < 20:
        target += 60
    with Program(path, args=["--at", clock_at(target)]) as program:
        wait_for(lambda: name_has_owner() and kept(), 20, "the program to keep its schedule")
        check(status(path) == f"dorvane-pc: Shutting down at {clock_at(target)}\n",
              "--status for --at")
        expect_no_overlay_for(target - 1.5 - time.time(), "before the minute")
        window = wait_for_overlay(timeout=10)
        late = time.time() - target
        check(-1 <= late <= 5, f"the overlay came {late:.1f} s after the minute")
        step(f"--at {clock_at(target)}: no overlay before, the overlay {late:.1f} s after it")
        expect_escape_hides(window, "the moment")
        check(records() == [] and program.alive() and kept() is None, f"recorded {records()}")


def scenario_cancel(path):
    """--cancel handed over; a new schedule replaces the old; a restart for later."""
    with Program(path, args=["--in", "12s"]) as program:
        wait_for(lambda: kept(), 20, "the schedule to be kept")
        check(launch(path, "--in", "8s", "--restart")[0] == 0, "a second schedule")
        wait_for(lambda: "action=restart" in (kept() or ""), 10, "the new schedule to replace it")
        check(launch(path, "--cancel")[0] == 0, "--cancel did not end with 0")
        wait_for(lambda: kept() is None, 10, "the cancel to reach the running program")
        check(status(path) == "Nothing is scheduled\n", "--status after --cancel")
        expect_no_overlay_for(16, "after --cancel")
        check(records() == [] and program.alive(), f"recorded {records()}")
        step("--cancel by a later launch: no overlay, nothing recorded")

        check(launch(path, "--restart", "--in", "3s")[0] == 0, "a restart for later")
        window = wait_for_overlay(timeout=15)
        # Counting down for a restart, the page offers to shut down instead.
        wait_for_page(wanted=("Shut down", "Hibernate"))
        wait_for_records(["reboot"], 25, "the restart")
        step("--restart --in 3s: the overlay, then one restart")
        check(window in shutdown_windows(visible_only=True), "the overlay went")


def scenario_bad_input(path):
    """Bad input ends the launch with status 2 and one line, and leaves the running program as
    it was."""
    with Program(path, args=["--in", "10m"]) as program:
        wait_for(lambda: kept(), 20, "the schedule to be kept")
        before = kept()
        before_status = status(path)
        cases = [
            (["--in", "banana"], "banana"),
            (["--at", "25:00"], "25:00"),
            (["--in", "5m", "--at", "23:00"], "cannot be given together"),
            (["--cancle"], "unknown option"),
            (["--seconds", "2"], "from 5 to 300"),
            # Words that are not options: each once replaced the schedule or showed the overlay.
            (["--in", "2", "hours"], "write --in 2h"),
            (["cancel"], "did you mean --cancel?"),
            (["status"], "did you mean --status?"),
        ]
        for args, says in cases:
            code, out, err = launch(path, *args)
            check(code == 2, f"{args}: status {code}")
            check(out == "" and err.count("\n") == 1 and says in err, f"{args}: {out!r} {err!r}")
        time.sleep(1)
        check(kept() == before and status(path) == before_status, "the schedule changed")
        check(shutdown_windows(visible_only=True) == [] and program.alive(), "the program moved")
        step("each bad input: status 2, one line on the error output, the running one unchanged")

        code, out, _ = launch(path, "--help")
        check(code == 0 and "--in DURATION" in out, f"--help: {code} {out!r}")
        code, out, _ = launch(path, "--version")
        check(code == 0 and re.fullmatch(r"dorvane-pc \d+\.\d+\.\d+\n", out), f"--version: {out!r}")
        check(shutdown_windows(visible_only=True) == [], "--help or --version showed the overlay")
        step("--help and --version print and end without handing over")


def scenario_kept(path):
    """A schedule outlives a restart of the program; one whose moment passed meanwhile is
    dropped, never acted on."""
    with Program(path, args=["--in", "25s"]) as program:
        wait_for(lambda: kept(), 20, "the schedule to be kept")
        program.stop()
    started = time.monotonic()
    check(status(path).startswith("dorvane-pc: Shutting down at "), "--status without the program")
    with Program(path) as program:
        window = wait_for_overlay()
        wait_for_page()
        expect_escape_hides(window, "the plain start")
        expect_no_overlay_for(started + 20 - time.monotonic(), "before the kept moment")
        wait_for_overlay(timeout=15)
        step("restarted, the program took the kept schedule up and showed the overlay at its moment")
        expect_escape_hides(window, "the kept moment")

    with Program(path, args=["--in", "10s"]) as program:
        wait_for(lambda: kept(), 8, "the schedule to be kept")
        program.stop()
    check(kept() is not None, "the schedule went with the program")
    time.sleep(11)
    check(status(path) == "Nothing is scheduled\n", "a passed moment still shows in --status")
    with Program(path) as program:
        window = wait_for_overlay()
        wait_for_page()
        expect_escape_hides(window, "the plain start")
        wait_for(lambda: kept() is None, 5, "the passed schedule to be dropped")
        expect_no_overlay_for(6, "for a moment that passed while the program was not running")
        check(records() == [], f"recorded {records()}")
        step("a moment that passed while the program was not running is dropped")


def kept_delay():
    """Seconds from now to the kept moment of a delay, on the boot clock it is kept on."""
    fields = dict(line.split("=", 1) for line in (kept() or "").splitlines())
    return int(fields["due-boot"]) - time.clock_gettime(time.CLOCK_BOOTTIME)


def scenario_later(path):
    """"Later" in the overlay, by pointer and by keyboard: the overlay goes, and the power-off
    comes back at the chosen time."""
    with Program(path) as program:
        window = wait_for_overlay()
        expect_shown_with_focus(window, "start-up")
        wait_for_page()
        controls = page_snapshot()["controls"]
        check("15 minutes" not in controls, "the choices show before Later is pressed")
        click(controls["Later"])
        choices = wait_for(lambda: {n: r for n, r in page_snapshot()["controls"].items()
                                    if n in ("15 minutes", "30 minutes", "1 hour")}, 5,
                           "the choices under Later")
        # Nothing holds the power-off back here: no waiting for anyone.
        check("When they are done" not in page_snapshot()["controls"], "When they are done")
        count = page_snapshot()["count"]
        time.sleep(2.5)
        check(page_snapshot()["count"] == count, "the count ran on under the open choices")
        click(choices["15 minutes"])
        expect_hidden_not_destroyed(window, "15 minutes chosen")
        check(abs(kept_delay() - 900) < 10, f"kept {kept()!r}")
        check(status(path).startswith("dorvane-pc: Shutting down at "), "--status")
        step("Later, 15 minutes, by pointer: the overlay goes and the power-off is 15 minutes off")

        launch_again(path, "--restart")
        expect_shown_with_focus(window, "a restart now")
        wait_for_page(wanted=("Later",))
        # Tab from nothing focused: the ring's three buttons, the toggle, the third button, Later.
        run("xdotool", "key", "--delay", "150", *["Tab"] * 6, "Return")
        time.sleep(0.5)
        run("xdotool", "key", "--delay", "150", "Tab", "Tab", "Return")
        expect_hidden_not_destroyed(window, "1 hour chosen by keyboard")
        check("action=restart" in kept() and abs(kept_delay() - 3600) < 10, f"kept {kept()!r}")
        check(status(path).startswith("dorvane-pc: Restarting at "), "--status")
        check(records() == [] and program.alive(), f"recorded {records()}")
        step("Later, 1 hour, by keyboard during a restart countdown: a restart an hour off")


def choose_in_notification(notification_id, key):
    """What the server says when the user presses a notification's button."""
    run("gdbus", "call", "--session", "--dest", "org.freedesktop.Notifications", "--object-path",
        "/org/freedesktop/Notifications", "--method", "org.freedesktop.DBus.Mock.EmitSignal",
        "org.freedesktop.Notifications", "ActionInvoked", "us",
        f"[<uint32 {notification_id}>, <'{key}'>]")


def scenario_notices(path):
    """A notice a minute before the moment, with a Cancel button where the server shows buttons;
    the button cancels."""
    folder = tempfile.mkdtemp()
    try:
        for capabilities, buttons in (("body", "[]"), ("body actions", '["cancel", "Cancel"]')):
            server = NotificationServer(folder, capabilities)
            try:
                with Program(path, args=["--in", "64s"]):
                    asked = time.time()
                    wait_for(lambda: kept(), 20, "the schedule to be kept")
                    # Too close for the five-minute notice: only the one-minute one, 4 s in.
                    notes = wait_for(lambda: server.notifications(), 15, "the one-minute notice")
                    came = time.time() - asked
                    check(3 <= came <= 12, f"the notice came {came:.1f} s after the launch")
                    check(len(notes) == 1, f"notified {notes}")
                    app, _, _, summary, body, actions, _, _ = notes[0]
                    expected = {f"Shutting down at {clock_at(asked + 64 + d)}" for d in (-1, 2)}
                    check(app == "Dorvane" and summary in expected and body == "",
                          f"notice {notes[0]}")
                    check(actions == buttons, f"buttons {actions} where the server shows {capabilities}")
                    step(f"{capabilities}: one notice {came:.1f} s in, {summary!r}, buttons {actions}")
                    if buttons != "[]":
                        choose_in_notification(1, "cancel")
                        wait_for(lambda: kept() is None, 5, "Cancel in the notice to cancel")
                        check(status(path) == "Nothing is scheduled\n", "--status after Cancel")
                        step("its Cancel cancels the schedule")
            finally:
                server.stop()
                os.remove(server.log)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def settings_with(folder, line):
    os.makedirs(os.path.join(folder, "dorvane-pc"), exist_ok=True)
    with open(os.path.join(folder, "dorvane-pc", "settings.ini"), "w") as settings:
        settings.write("[Dorvane]\n" + line + "\n")
    return {"XDG_CONFIG_HOME": folder}


def scenario_seconds(path):
    """The countdown's length from the setting, from --seconds for one showing, and a bad
    setting said once and left aside."""
    folder = tempfile.mkdtemp()
    try:
        with Program(path, environment=settings_with(folder, "countdown-seconds = 8")) as program:
            window = wait_for_overlay()
            shown = time.monotonic()
            wait_for_count(lambda n: n <= 8, 5, "the count to start from 8")
            wait_for_records(["poweroff"], 15, "the power-off at the end of 8 seconds")
            took = time.monotonic() - shown
            check(6 <= took <= 11, f"the power-off came {took:.1f} s after the showing")
            step(f"countdown-seconds = 8: the count starts at 8 and ends {took:.1f} s in")

            expect_escape_hides(window, "after the power-off")
            launch_again(path, "--seconds", "40")
            expect_shown_with_focus(window, "--seconds 40")
            wait_for_count(lambda n: 34 <= n <= 40, 8, "a count from 40")
            expect_escape_hides(window, "--seconds 40")
            launch_again(path)
            expect_shown_with_focus(window, "a plain launch")
            wait_for_count(lambda n: 4 <= n <= 8, 5, "the setting's length again")
            expect_escape_hides(window, "a plain launch")
            check(records() == ["poweroff"] and program.alive(), f"recorded {records()}")
            step("--seconds 40 counts from 40 for that showing; the next is back to 8")

        with Program(path, environment=settings_with(folder, "countdown-seconds=3")) as program:
            window = wait_for_overlay()
            wait_for_count(lambda n: 11 <= n <= 14, 8, "the usual count of 15")
            expect_escape_hides(window, "a bad setting")
            said = [line for line in program.text().splitlines() if "countdown-seconds" in line]
            check(len(said) == 1 and '"3"' in said[0], f"said {said}")
            step(f"countdown-seconds=3 is left aside with one line: {said[0]!r}")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def scenario_moment_meets_request(path):
    """The moment of a schedule that comes while a power-off the user pressed for waits (for a
    password, say) leaves that request be: its systemctl goes on to the end, the overlay still
    says what was asked for, and no second countdown and power-off follow. The schedule is
    spent."""
    folder = tempfile.mkdtemp()
    waiting = systemctl_stand_in(folder, "sleep 20",
                                     'echo "done $*" >> "$DORVANE_RECORD_DIR/systemctl.log"')
    try:
        with Program(path, args=["--in", "15s"], search_first=waiting) as program:
            wait_for(lambda: name_has_owner() and kept(), 20, "the program to keep its schedule")
            show_over_bus()
            wait_for_overlay()
            buttons = wait_for_page()
            click(buttons["Shut down now"])
            wait_for_records(["poweroff"], 5, "the power-off pressed for")
            check(systemctl_running(), "the power-off is not waiting")
            step("a power-off pressed for waits while the schedule's moment is still to come")

            wait_for(lambda: kept() is None, 20, "the schedule's moment")
            time.sleep(1)
            check(systemctl_running(), "the schedule's moment ended the waiting power-off")
            texts = [text for _, text in page_texts()]
            check("Shutting down\u2026" in texts and "Waiting for the system" in texts
                  and not any(t.startswith("Shutting down in") for t in texts),
                  f"the page says {texts}")
            check(status(path) == "Nothing is scheduled\n", "--status after the moment")
            step("the moment came: the power-off still waits, the page still says so")

            wait_for_records(["poweroff", "done poweroff"], 25, "the waiting power-off to finish")
            expect_nothing_recorded_for(17, ["poweroff", "done poweroff"],
                                            "after the power-off")
            check(program.alive(), "the program ended")
            step("the power-off pressed for was carried out, and nothing else")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def scenario_not_regular(path):
    """A FIFO where the schedule is kept and another for settings.ini: --status answers at once,
    the first launch comes up and takes later launches, each FIFO said in one line."""
    folder = tempfile.mkdtemp()
    try:
        os.makedirs(os.path.dirname(schedule_file()), exist_ok=True)
        os.mkfifo(schedule_file())
        os.makedirs(os.path.join(folder, "dorvane-pc"))
        os.mkfifo(os.path.join(folder, "dorvane-pc", "settings.ini"))
        code, out, err = launch(path, "--status")
        check(code == 0 and out == "Nothing is scheduled\n", f"--status: {code} {out!r}")
        check(err.count("\n") == 1 and "is left aside: it is not a regular file" in err,
              f"--status said {err!r}")
        step("--status beside a FIFO: nothing scheduled, and one line that says why")

        with Program(path, environment={"XDG_CONFIG_HOME": folder}) as program:
            window = wait_for_overlay()
            wait_for_count(lambda n: 11 <= n <= 15, 8, "the usual count of 15")
            expect_escape_hides(window, "the start beside two FIFOs")
            said = [line for line in program.text().splitlines() if "is left aside" in line]
            check(len(said) == 2 and all("not a regular file" in line for line in said),
                  f"said {said}")
            launch_again(path, "--in", "10m")
            wait_for(lambda: "kind=in" in (kept() or ""), 10, "the handed-over schedule")
            check(status(path).startswith("dorvane-pc: Shutting down at "), "--status")
            check(records() == [] and program.alive(), f"recorded {records()}")
            step("the start comes up with the usual count, and a later launch's schedule is kept")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def scenario_unsaved(path):
    """A file where the state folder goes: the schedule holds while the program runs, and that
    it could not be saved is said on the error output and by notification."""
    folder = tempfile.mkdtemp()
    try:
        server = NotificationServer(folder)
        try:
            state = os.path.dirname(schedule_file())
            os.makedirs(os.path.dirname(state), exist_ok=True)
            with open(state, "w"):
                pass
            with Program(path, args=["--in", "20s"]) as program:
                notes = wait_for(lambda: server.notifications(), 20, "a notification")
                summary = notes[0][3]
                expected = "The schedule could not be saved and holds only while Dorvane runs: "
                check(summary.startswith(expected + state + ": "), f"notified {notes}")
                said = [line for line in program.text().splitlines() if expected in line]
                check(len(said) == 1, f"said {program.text()!r}")
                step(f"said on the error output and by notification: {summary!r}")
                wait_for_overlay(timeout=25)
                step("the schedule still came while the program ran")
                check(len(server.notifications()) == 1, f"notified {server.notifications()}")
        finally:
            server.stop()
            os.remove(state)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def faked_clock(start):
    """libfaketime for one process: its wall clock runs on from `start` (seconds since the epoch)
    in New York, its boot clock stays the real one."""
    library = glob.glob("/usr/lib/*/faketime/libfaketimeMT.so.1")
    check(library, "libfaketime is not installed (the package faketime)")
    return {"TZ": "America/New_York", "LD_PRELOAD": library[0], "FAKETIME": f"@{start}",
            "FAKETIME_FMT": "%s", "FAKETIME_DONT_FAKE_MONOTONIC": "1"}


def scenario_clock_change(path):
    """--at across New York's changes of 2025, on a faked wall clock: in the hour that repeats,
    the next time the clock shows the time, never one already gone; in the hour jumped over,
    the end of the jump."""
    cases = [
        # (what, the wall clock at the start, --at, seconds until the moment, the clock then)
        ("01:30 EDT on 2025-11-02, the first pass", 1762061400, "01:45", 900, "01:45"),
        ("01:30 EST, the second pass", 1762065000, "01:45", 900, "01:45"),
        ("01:44:30 EST, the second pass", 1762065870, "01:45", 30, "01:45"),
        ("01:59:40 EST on 2025-03-09, before the jump", 1741503580, "02:30", 20, "03:00"),
    ]
    for what, start, at, moment, shows in cases:
        if os.path.exists(schedule_file()):
            os.remove(schedule_file())
        with Program(path, args=["--at", at], environment=faked_clock(start)) as program:
            started = time.monotonic()
            wait_for(lambda: name_has_owner() and kept(), 20, "the program to keep its schedule")
            quiet = min(moment - 5, 20)
            expect_no_overlay_for(started + quiet - time.monotonic(), f"{what}, before {at}")
            now = start + round(time.monotonic() - started)
            said = subprocess.run([path, "--status"], capture_output=True, text=True, timeout=15,
                                  env=dict(os.environ, **faked_clock(now)))
            check(said.returncode == 0 and said.stdout == f"dorvane-pc: Shutting down at {shows}\n",
                  f"{what}: --status printed {said.stdout!r} {said.stderr!r}")
            fields = dict(line.split("=", 1) for line in kept().splitlines())
            check(fields.get("time") == at and abs(int(fields.get("made", 0)) - start) <= 5,
                  f"{what}: kept {kept()!r}")
            if moment > 60:
                check(records() == [] and program.alive(), f"recorded {records()}")
                step(f"{what}: --at {at} waits; no overlay for {quiet} s")
                continue
            wait_for_overlay(timeout=15)
            came = time.monotonic() - started
            check(moment - 3 <= came <= moment + 5, f"{what}: the overlay came {came:.1f} s in")
            step(f"{what}: --at {at}, the overlay {came:.1f} s in, at {shows}")
            check(records() == [] and program.alive(), f"recorded {records()}")


SCENARIOS = {
    "in": scenario_in,
    "at": scenario_at,
    "cancel": scenario_cancel,
    "bad-input": scenario_bad_input,
    "kept": scenario_kept,
    "later": scenario_later,
    "notices": scenario_notices,
    "seconds": scenario_seconds,
    "moment-meets-request": scenario_moment_meets_request,
    "not-regular": scenario_not_regular,
    "unsaved": scenario_unsaved,
    "clock-change": scenario_clock_change,
}


if __name__ == "__main__":
    sys.exit(main(SCENARIOS))
