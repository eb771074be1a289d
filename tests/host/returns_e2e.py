#!/usr/bin/python3
"""A launch that schedules or cancels returns and says what it did, whether a Dorvane ran or not.

    returns_e2e.py SCENARIO PROGRAM
    returns_e2e.py --list

Runs inside tests/with-desktop.sh, like schedule_e2e.py. The Dorvane that such a launch starts in
the background is its own process, found by its bus name and ended by its process ID.
"""

import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from drive import check, run, step, wait_for  # noqa: E402
from program import SCHEDULER_NAME, kept, name_has_owner, records  # noqa: E402
from scenarios import main  # noqa: E402
from screen import shutdown_windows, wait_for_overlay  # noqa: E402
from stand_ins import StandIn  # noqa: E402

BUS = "org.freedesktop.DBus"


def launch(path, *args):
    """(status, output, error output, seconds taken)."""
    started = time.monotonic()
    result = run(path, *args, check_status=False, timeout=15)
    return result.returncode, result.stdout, result.stderr, time.monotonic() - started


def owner_pid():
    name = run("gdbus", "call", "--session", "--dest", BUS, "--object-path", "/org/freedesktop/DBus",
               "--method", f"{BUS}.GetConnectionUnixProcessID", SCHEDULER_NAME, check_status=False)
    text = name.stdout.strip()
    return int(text.strip("(),").split()[-1]) if text.startswith("(uint32") else None


class Resident:
    """The Dorvane a launch started in the background: ended at the end of the scenario."""

    def __enter__(self):
        return self

    def __exit__(self, *_):
        pid = owner_pid()
        if pid:
            os.kill(pid, signal.SIGTERM)
            wait_for(lambda: not name_has_owner(SCHEDULER_NAME), 10, "the background Dorvane to end")
        return False


def clock_at(when):
    return time.strftime("%H:%M", time.localtime(when))


def expect_returned(result, what):
    code, out, err, took = result
    check(code == 0 and err == "", f"{what} ended with {code}: {err!r}")
    # Within a second as the user sees it; the bound leaves room for a loaded machine.
    check(took < 3, f"{what} took {took:.1f} s to return")
    return out


def scenario_in_without_dorvane(path):
    """--in 30m with no Dorvane running: returns at once, says when, and a Dorvane started in the
    background holds it."""
    check(not name_has_owner(SCHEDULER_NAME), "a Dorvane runs before the launch")
    with Resident():
        moment = time.time() + 30 * 60
        out = expect_returned(launch(path, "--in", "30m"), "--in 30m")
        expected = {f"Shutting down at {clock_at(moment + d)}, in 30 minutes. To cancel: "
                    "dorvane-pc --cancel\n" for d in (-2, 0, 2)}
        check(out in expected, f"--in 30m printed {out!r}, expected one of {expected}")
        step(f"returned, saying {out.strip()!r}")
        check(name_has_owner(SCHEDULER_NAME) and kept(), "no Dorvane holds the schedule")
        status = run(path, "--status").stdout
        check(status == f"dorvane-pc: {out.split(',')[0]}\n", f"--status says {status!r}")
        step(f"a Dorvane in the tray holds it; --status says {status.strip()!r}")

        out = expect_returned(launch(path, "--restart", "--in", "90s"), "a second schedule")
        check(out.startswith("Restarting at ") and ", in 2 minutes. " in out,
              f"the second schedule said {out!r}")
        step(f"a later schedule replaces it: {out.strip()!r}")
        check(records() == [], f"recorded {records()}")


def scenario_cancel(path):
    """--cancel with no Dorvane running, with a schedule kept and without one."""
    with Resident():
        expect_returned(launch(path, "--in", "1h"), "--in 1h")
        moment = clock_at(time.time() + 3600)
        pid = owner_pid()
        os.kill(pid, signal.SIGTERM)
        wait_for(lambda: not name_has_owner(SCHEDULER_NAME), 10, "the Dorvane to end")
        check(kept(), "the schedule is not kept once the Dorvane ended")
        step("a schedule kept, no Dorvane running")

        out = expect_returned(launch(path, "--cancel"), "--cancel")
        check(out in {f"Cancelled the shutdown at {moment}\n",
                      f"Cancelled the shutdown at {clock_at(time.time() + 3601)}\n"},
              f"--cancel printed {out!r}")
        check(kept() is None, "the schedule is still kept after --cancel")
        check(run(path, "--status").stdout == "Nothing is scheduled\n", "--status after --cancel")
        step(f"--cancel said {out.strip()!r}")

        out = expect_returned(launch(path, "--cancel"), "a second --cancel")
        check(out == "Nothing was scheduled\n", f"a second --cancel printed {out!r}")
        expect_returned(launch(path, "--when-done"), "--when-done")
        out = expect_returned(launch(path, "--cancel"), "--cancel of --when-done")
        check(out == "Cancelled the scheduled shutdown\n", f"--cancel printed {out!r}")
        step("then 'Nothing was scheduled', and a plan without a moment cancelled")
        check(records() == [], f"recorded {records()}")


def scenario_refused(path):
    """What the scheduler refuses is said on the error output: 2 for a plan it will not take, 1
    for one it could not carry out. A stand-in answers in Dorvane's place."""
    with tempfile.TemporaryDirectory() as folder:
        scheduler = StandIn(folder, SCHEDULER_NAME, "/com/halvik/dorvane_pc",
                            "com.halvik.dorvane_pc.Scheduler1", [
                                ("Schedule", "a{sv}", "",
                                 "if 'seconds' in args[0]: raise dbus.exceptions.DBusException("
                                 "'\\\"seconds\\\": no', name='org.freedesktop.DBus.Error.InvalidArgs')\n"
                                 "raise dbus.exceptions.DBusException('the disk is full', "
                                 "name='org.freedesktop.DBus.Error.Failed')"),
                            ])
        try:
            for args, status, said in ((["--in", "1h", "--seconds", "20"], 2, '"seconds": no'),
                                       (["--in", "1h"], 1, "the disk is full")):
                code, out, err, _ = launch(path, *args)
                check(code == status and out == "" and err == f"dorvane-pc: {said}\n",
                      f"{args} ended with {code}, {out!r}, {err!r}")
                step(f"{' '.join(args)}: {status}, {err.strip()!r}")
        finally:
            scheduler.stop()
        check(kept() is None, "a refused plan was kept")


def scenario_run(path):
    """--run -- sh -c 'exit 3': held while it runs, the countdown when it ends, its status."""
    with Resident():
        started = subprocess.Popen([path, "--run", "--", "sh", "-c", "sleep 2; exit 3"],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        wait_for(lambda: "held by sh: running" in run(path, "--status").stdout, 10,
                 "--status to name the hold")
        step("--status names the hold while the command runs")
        check(shutdown_windows(visible_only=True) == [], "the overlay showed while it ran")
        out, err = started.communicate(timeout=15)
        check(started.returncode == 3, f"--run ended with {started.returncode}: {err!r}")
        wait_for_overlay(timeout=10)
        step("the launch ended with 3 and the countdown came")


def scenario_run_cancelled(path):
    """--run -- sleep 30, cancelled meanwhile: no countdown when it ends."""
    with Resident():
        started = subprocess.Popen([path, "--run", "--", "sleep", "4"],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        wait_for(lambda: "held by sleep" in run(path, "--status").stdout, 10, "the hold")
        expect_returned(launch(path, "--cancel"), "--cancel")
        started.communicate(timeout=15)
        check(started.returncode == 0, f"--run ended with {started.returncode}")
        deadline = time.monotonic() + 4
        while time.monotonic() < deadline:
            check(shutdown_windows(visible_only=True) == [], "the overlay showed after a cancel")
            time.sleep(0.25)
        check(records() == [], f"recorded {records()}")
        step("cancelled meanwhile: the command ended and no countdown came")


SCENARIOS = {
    "run": scenario_run,
    "run-cancelled": scenario_run_cancelled,
    "in-without-dorvane": scenario_in_without_dorvane,
    "cancel": scenario_cancel,
    "refused": scenario_refused,
}


if __name__ == "__main__":
    sys.exit(main(SCENARIOS))
