#!/usr/bin/python3
"""A power-off when the work is done, with the real program in a desktop of its own.

    conditions_e2e.py SCENARIO PROGRAM
    conditions_e2e.py --list

Runs inside tests/with-desktop.sh, like schedule_e2e.py: real processes that end, an MPRIS
player stand-in on the session bus, the X server's own idle time. The quiet rule is tried on
recorded readings in the unit tests; here it is only named while it is awaited.
"""

import os
import subprocess
import sys
import tempfile
import time

import dbus

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from drive import check, run, step, wait_for  # noqa: E402
from program import Program, kept, name_has_owner, records, wait_for_records  # noqa: E402
from scenarios import main  # noqa: E402
from screen import expect_escape_hides, shutdown_windows, wait_for_overlay  # noqa: E402
from stand_ins import StandIn  # noqa: E402


def status(path):
    result = run(path, "--status", check_status=False, timeout=15)
    check(result.returncode == 0, f"--status ended with {result.returncode}: {result.stderr!r}")
    return result.stdout


def expect_no_overlay_for(seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        check(shutdown_windows(visible_only=True) == [], f"the overlay showed {what}")
        time.sleep(0.25)


STARTED = []


def started(process):
    """Ended when the scenario ends, however it ends: the desktop waits for every child."""
    STARTED.append(process)
    return process


def end_started():
    for process in STARTED:
        if process.poll() is None:
            process.kill()
            process.wait()


def sleeper(name, seconds):
    """A process of the user's own with a name of its own: `sleep` under another name."""
    folder = tempfile.mkdtemp()
    program = os.path.join(folder, name)
    os.symlink("/bin/sleep", program)
    return started(subprocess.Popen([program, str(seconds)]))


def scenario_after_pid(path):
    """--after PID: the overlay comes once that very process has ended, not before; a PID that
    is gone is refused and schedules nothing."""
    job = started(subprocess.Popen(["/bin/sleep", "600"]))
    with Program(path, args=["--after", str(job.pid)]) as program:
        wait_for(lambda: name_has_owner() and kept(), 20, "the program to keep its schedule")
        check(f"pid {job.pid} " in kept(), f"kept without its PID: {kept()!r}")
        out = status(path)
        clause = f"sleep (process {job.pid}) has ended"
        check(out == f"dorvane-pc: Shutting down when {clause}\n  {clause}: not yet\n",
              f"--status while waiting: {out!r}")
        step(f"waiting; --status says {out.strip()!r}")
        expect_no_overlay_for(3, "while the process lives")
        job.kill()
        job.wait()
        ended = time.monotonic()
        window = wait_for_overlay(timeout=10)
        step(f"the overlay came {time.monotonic() - ended:.1f} s after the process ended")
        check(kept() is None, "the schedule is still kept after its moment")
        expect_escape_hides(window, "the moment")
        check(records() == [] and program.alive(), f"recorded {records()}")

        gone = subprocess.Popen(["/bin/true"])
        gone.wait()
        # Refused to the launch that asked, which returns at once.
        refused = run(path, "--after", str(gone.pid), check_status=False, timeout=15)
        check(refused.returncode == 2 and f"no process has the ID {gone.pid}" in refused.stderr,
              f"a gone PID: {refused.returncode} {refused.stderr!r}")
        check(kept() is None and status(path) == "Nothing is scheduled\n", "a gone PID scheduled")
        step("a PID that is gone is refused, and nothing is scheduled")


def scenario_after_name(path):
    """--after NAME: every process of that name must end; the overlay comes after the last."""
    first, second = sleeper("dorvane-job", 600), sleeper("dorvane-job", 600)
    with Program(path, args=["--after", "dorvane-job"]) as program:
        wait_for(lambda: name_has_owner() and kept(), 20, "the program to keep its schedule")
        check("after-1=name dorvane-job\n" in kept(), f"kept: {kept()!r}")
        first.kill()
        first.wait()
        expect_no_overlay_for(14, "while one process of the name is left")
        step("one of two ended: still waiting")
        second.kill()
        second.wait()
        ended = time.monotonic()
        window = wait_for_overlay(timeout=20)
        step(f"the overlay came {time.monotonic() - ended:.1f} s after the last one ended")
        expect_escape_hides(window, "the moment")
        check(records() == [] and program.alive(), f"recorded {records()}")


def scenario_latest(path):
    """--after NAME --in 20s: the latest moment comes while the process still lives."""
    job = sleeper("dorvane-long", 600)
    try:
        with Program(path, args=["--after", "dorvane-long", "--in", "20s"]) as program:
            started = time.monotonic()
            wait_for(lambda: name_has_owner() and kept(), 20, "the program to keep its schedule")
            out = status(path)
            check("Shutting down when dorvane-long has ended, at " in out and
                  "at the latest" in out, f"--status: {out!r}")
            expect_no_overlay_for(started + 17 - time.monotonic(), "before the latest moment")
            wait_for_overlay(timeout=10)
            shown = time.monotonic() - started
            check(shown >= 18, f"the overlay came {shown:.1f} s after the start")
            step(f"the latest moment came first: the overlay {shown:.1f} s after the start")
            check(job.poll() is None, "the process was to live on")
            wait_for_records(["poweroff"], 30, "the power-off at the end of the countdown")
    finally:
        job.kill()
        job.wait()


def scenario_playback(path):
    """--after-playback: a player stand-in playing holds it off; Stopped brings the overlay."""
    with tempfile.TemporaryDirectory() as folder:
        player = StandIn(folder, "org.mpris.MediaPlayer2.dorvanetest", "/org/mpris/MediaPlayer2",
                         "org.mpris.MediaPlayer2.Player", [])
        player.mock.AddProperty("org.mpris.MediaPlayer2.Player", "PlaybackStatus", "Playing")
        try:
            with Program(path, args=["--after-playback"]) as program:
                wait_for(lambda: name_has_owner() and kept(), 20, "the program to keep its schedule")
                check("after-playback=yes" in kept(), f"kept: {kept()!r}")
                expect_no_overlay_for(4, "while the player plays")
                step("no overlay while the player plays")
                player.mock.UpdateProperties("org.mpris.MediaPlayer2.Player",
                                             {"PlaybackStatus": dbus.String("Stopped", variant_level=1)})
                stopped = time.monotonic()
                window = wait_for_overlay(timeout=10)
                step(f"the overlay came {time.monotonic() - stopped:.1f} s after the player stopped")
                expect_escape_hides(window, "the moment")
                check(records() == [] and program.alive(), f"recorded {records()}")
        finally:
            player.stop()


def scenario_idle(path):
    """--when-idle 10s: the X server's idle time; moving the pointer starts it again."""
    run("xdotool", "mousemove", "10", "10")
    with Program(path, args=["--when-idle", "10s"]) as program:
        started = time.monotonic()
        wait_for(lambda: name_has_owner() and kept(), 20, "the program to keep its schedule")
        check("when-idle=10s" in kept(), f"kept: {kept()!r}")
        # Input every few seconds holds it off well past its ten seconds.
        for x in range(6):
            time.sleep(3)
            check(shutdown_windows(visible_only=True) == [], "the overlay came with input")
            run("xdotool", "mousemove", str(20 + 10 * x), "20")
        moved = time.monotonic()
        step(f"input for {moved - started:.0f} s held it off")
        window = wait_for_overlay(timeout=20)
        idle = time.monotonic() - moved
        check(idle >= 9, f"the overlay came after {idle:.1f} s without input")
        step(f"the overlay came after {idle:.1f} s without input")
        expect_escape_hides(window, "the moment")
        check(records() == [] and program.alive(), f"recorded {records()}")


def scenario_kept(path):
    """A name outlives a restart of the program; --status names each condition while waiting."""
    job = sleeper("dorvane-kept", 600)
    try:
        with Program(path, args=["--after", "dorvane-kept", "--when-quiet"]) as program:
            wait_for(lambda: name_has_owner() and kept(), 20, "the program to keep its schedule")
            program.stop()
        out = status(path)
        check(out.startswith("dorvane-pc: Shutting down when dorvane-kept has ended") and
              "  dorvane-kept has ended: not yet\n" in out, f"--status: {out!r}")
        step(f"--status without the program: {out!r}")
        with Program(path, args=["--after", "dorvane-kept"]) as program:
            wait_for(lambda: name_has_owner(), 20, "the program to start")
            expect_no_overlay_for(3, "while the kept process lives")
            job.kill()
            job.wait()
            window = wait_for_overlay(timeout=20)
            step("restarted, the program waited for the kept name and came when it ended")
            expect_escape_hides(window, "the moment")
    finally:
        if job.poll() is None:
            job.kill()
            job.wait()


SCENARIOS = {
    "after-pid": scenario_after_pid,
    "after-name": scenario_after_name,
    "latest": scenario_latest,
    "playback": scenario_playback,
    "idle": scenario_idle,
    "kept": scenario_kept,
}


def ending_what_was_started(scenario):
    def run_it(path):
        try:
            scenario(path)
        finally:
            end_started()
    run_it.__doc__ = scenario.__doc__
    return run_it


if __name__ == "__main__":
    sys.exit(main({name: ending_what_was_started(s) for name, s in SCENARIOS.items()}))
