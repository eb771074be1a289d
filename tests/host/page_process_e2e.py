#!/usr/bin/python3
"""The page's web process of the real program killed or stopped, mid-countdown, while hidden,
as it appears and after a refusal; and a page kept while hidden.

    page_process_e2e.py SCENARIO PROGRAM
    page_process_e2e.py --list

Runs inside tests/with-desktop.sh: an X server of 1920 x 1080, openbox, a private session bus
and recording fakes of `systemctl` and `xdg-open` first on PATH that append one line per call to
$DORVANE_RECORD_DIR. The page is read through the accessibility bus; the
web process is found among the program's children in /proc.
"""

import os
import shutil
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from accessible import (expect_counting_again, expect_refusal, page_snapshot,  # noqa: E402
                        wait_for_count, wait_for_page)
from drive import check, step, wait_for  # noqa: E402
from program import (Program, expect_nothing_recorded_for, launch_again, records,  # noqa: E402
                     show_over_bus, wait_for_records)
from scenarios import main  # noqa: E402
from screen import (click, expect_escape_hides, expect_shown_with_focus, is_viewable,  # noqa: E402
                    press_escape_at_once, shutdown_windows, wait_for_overlay)
from stand_ins import refusing_systemctl  # noqa: E402


def web_process(program):
    """The pid of the program's WebKitWebProcess child, or None while it has none."""
    found = web_processes(program)
    return found[0] if found else None


def web_processes(program, prefix="WebKitWebProces"):
    """The pids of the program's WebKitWebProcess children (or of those whose name starts with
    `prefix`): a stopped one that was replaced may linger beside the fresh one."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            with open(f"/proc/{entry}/comm") as comm:
                name = comm.read().strip()
        except OSError:
            continue
        if int(fields[1]) == program.process.pid and name.startswith(prefix):
            found.append(int(entry))
    return found


def wait_for_fresh_process(program, old, timeout, what):
    """The pid of a web process of the program other than `old`, once there is one."""
    def fresh():
        pids = [pid for pid in web_processes(program) if pid != old]
        return pids[0] if pids else None
    return wait_for(fresh, timeout, what)


def kill_web_process(program):
    """Kills the page's web process as a crash would; returns once a fresh one has started."""
    old = wait_for(lambda: web_process(program), 10, "the page's web process")
    os.kill(old, signal.SIGKILL)
    return wait_for_fresh_process(program, old, 10, "a fresh web process")


def expect_later_launch_counts_and_hides(path, window):
    launch_again(path)
    expect_shown_with_focus(window, "later launch")
    expect_counting_again("later launch")
    expect_escape_hides(window, "later launch")
    check(records() == [], f"recorded {records()}")


def scenario_early_escape(path):
    """Esc pressed the moment the overlay appears, before its page can take keys."""
    with Program(path) as program:
        # The page is held back: its web process is stopped as soon as it exists.
        web = wait_for(lambda: web_process(program), 20, "the page's web process")
        os.kill(web, signal.SIGSTOP)
        window = wait_for_overlay()
        step("the overlay appears although its page has not loaded")

        press_escape_at_once(window, "before the page could load")
        step("Esc pressed as soon as it is mapped hides it")

        try:
            os.kill(web, signal.SIGCONT)
        except ProcessLookupError:
            # On a loaded machine the page can have been loading, with the overlay up, for longer
            # than the program allows a load before Esc came: it then replaced the stuck page, and
            # the stopped process may be gone already. What follows holds for the fresh page.
            step("the stuck page's process was replaced meanwhile")
        expect_nothing_recorded_for(18, [], "after the page loaded late")
        check(program.alive(), "the program ended")
        check(shutdown_windows(visible_only=True) == [], "the overlay came back by itself")
        step("the page loads afterwards, hidden, and nothing is powered off")

        expect_later_launch_counts_and_hides(path, window)
        step("a later launch shows a counting overlay, and Esc hides it")


def scenario_lost_page(path):
    """The page's web process killed mid-countdown, then killed again with Esc at once."""
    with Program(path) as program:
        window = wait_for_overlay()
        wait_for_page()
        wait_for_count(lambda count: count <= 11, 10, "the countdown to reach 11")
        kill_web_process(program)
        killed_at = time.monotonic()
        wait_for_count(lambda count: count >= 13, 10, "the ring back, counting from 15")
        check(is_viewable(window), "the overlay went away with its page")
        step(f"killed at 11: the ring is back {time.monotonic() - killed_at:.1f} s later")

        time.sleep(max(0.0, killed_at + 11 - time.monotonic()))
        check(records() == [], f"recorded {records()} before the new countdown could end")
        wait_for_records(["poweroff"], killed_at + 25 - time.monotonic(), "the power-off")
        expect_nothing_recorded_for(3, ["poweroff"], "after the power-off")
        step("the new countdown ends in exactly one power-off")

        expect_escape_hides(window, "after the power-off")
        show_over_bus()
        expect_shown_with_focus(window, "showing again")
        expect_counting_again("showing again")
        kill_web_process(program)
        press_escape_at_once(window, "with the page's process just killed")
        expect_nothing_recorded_for(17, ["poweroff"], "after Esc without the page")
        check(program.alive(), "the program ended")
        step("killed again: Esc at once hides the overlay and nothing more is powered off")


def scenario_lost_while_hidden(path):
    """The page's web process killed while the overlay waits hidden."""
    with Program(path) as program:
        window = wait_for_overlay()
        wait_for_page()
        expect_escape_hides(window, "first showing")
        kill_web_process(program)
        step("the web process killed while the overlay is hidden; a fresh one starts")

        expect_nothing_recorded_for(3, [], "while hidden")
        expect_later_launch_counts_and_hides(path, window)
        step("the next launch shows a counting overlay, and Esc hides it")


def scenario_kept_page(path):
    """A page left hidden a while keeps its web process, and counts again when shown."""
    with Program(path) as program:
        window = wait_for_overlay()
        wait_for_page()
        first = web_process(program)
        expect_escape_hides(window, "first showing")
        # Longer than WebKit keeps a hidden view's drawing, so the next showing paints anew.
        expect_nothing_recorded_for(15, [], "while hidden")
        check(web_process(program) == first, "the hidden page's web process was replaced")
        check(shutdown_windows(visible_only=True) == [], "the overlay came back by itself")
        step("15 s after the hide the page still has its process, and nothing ran")

        launch_again(path)
        shown_at = time.monotonic()
        expect_shown_with_focus(window, "later launch")
        expect_counting_again("later launch")
        check(web_process(program) == first, "the showing replaced the page's process")
        wait_for_records(["poweroff"], shown_at + 22 - time.monotonic(), "the power-off")
        expect_nothing_recorded_for(3, ["poweroff"], "after the power-off")
        step("the next launch counts from 15 and ends in exactly one power-off")

        expect_escape_hides(window, "after the power-off")
        time.sleep(2)
        launch_again(path)
        window = wait_for_overlay()
        press_escape_at_once(window, "at once, soon after a hide")
        expect_nothing_recorded_for(17, ["poweroff"], "after Esc soon after a hide")
        step("Esc pressed at once on a showing soon after a hide; nothing more is powered off")


def scenario_rested_page(path):
    """Hidden past a minute, the page gives back its processes; a later launch brings it back,
    counting, and the count ends in exactly one power-off."""
    with Program(path) as program:
        window = wait_for_overlay()
        wait_for_page()
        check(len(web_processes(program, "WebKit")) >= 2,
              "no web and network process to begin with")
        expect_escape_hides(window, "first showing")
        hidden_at = time.monotonic()
        wait_for(lambda: not web_processes(program, "WebKit"), 80, "WebKit's processes to end")
        rested = time.monotonic() - hidden_at
        check(rested >= 55, f"the page was put to rest {rested:.0f} s after the hide")
        check(program.alive(), "the program ended with its page")
        check(records() == [], f"recorded {records()} while hidden")
        step(f"{rested:.0f} s after the hide, the web and the network process are gone")

        launch_again(path)
        shown_at = time.monotonic()
        window = wait_for_overlay()
        expect_shown_with_focus(window, "later launch after the rest")
        expect_counting_again("later launch after the rest")
        wait_for_records(["poweroff"], shown_at + 22 - time.monotonic(), "the power-off")
        expect_nothing_recorded_for(3, ["poweroff"], "after the power-off")
        step("the later launch counts from 15 and ends in exactly one power-off")


def scenario_refused_then_lost(path):
    """A refused hibernation shows why; the page's process lost then must bring the reason back,
    not a power-off countdown nobody asked for."""
    folder = tempfile.mkdtemp()
    with Program(path, search_first=refusing_systemctl(folder)) as program:
        window = wait_for_overlay()
        expect_shown_with_focus(window, "start-up")
        buttons = wait_for_page()
        click(buttons["Hibernate"])
        wait_for_records(["hibernate"], 3, "the hibernation")
        expect_shown_with_focus(window, "refused hibernation")
        expect_refusal("the hibernation", "Could not hibernate")
        step("a refused hibernation shows the overlay, stopped, with its reason")

        kill_web_process(program)
        killed_at = time.monotonic()
        expect_refusal("after the page was lost", "Could not hibernate")
        check(is_viewable(window), "the overlay went away with its page")
        step(f"the page is back {time.monotonic() - killed_at:.1f} s later, with the reason")

        time.sleep(max(0.0, killed_at + 20 - time.monotonic()))
        check(records() == ["hibernate"], f"recorded {records()} after the page was lost")
        expect_refusal("20 s after the page was lost", "Could not hibernate")
        check(program.alive(), "the program ended")
        step("no power request in the 20 s that follow, and the reason still shows")

        expect_escape_hides(window, "after the lost page")
    shutil.rmtree(folder, ignore_errors=True)


def scenario_hung_page(path):
    """The page's process stopped mid-countdown: a fresh page counts within 10 s and the
    power-off asked for still happens, once. Stopped again, Esc still hides at once."""
    with Program(path) as program:
        window = wait_for_overlay()
        wait_for_page()
        wait_for_count(lambda count: count <= 12, 10, "the countdown to reach 12")
        hung = web_process(program)
        os.kill(hung, signal.SIGSTOP)
        stopped_at = time.monotonic()
        fresh = wait_for_fresh_process(program, hung, 10, "a fresh web process")
        wait_for(lambda: (lambda c: c is not None and c < 15)(page_snapshot()["count"]),
                 stopped_at + 10 - time.monotonic(), "the fresh page to count")
        check(is_viewable(window), "the overlay went away with its page")
        step(f"stopped at 12: a fresh page counts {time.monotonic() - stopped_at:.1f} s later")

        wait_for_records(["poweroff"], 20, "the power-off")
        expect_nothing_recorded_for(3, ["poweroff"], "after the power-off")
        step("the countdown ends in exactly one power-off")

        expect_escape_hides(window, "after the power-off")
        show_over_bus()
        expect_shown_with_focus(window, "showing again")
        expect_counting_again("showing again")
        os.kill(fresh, signal.SIGSTOP)
        press_escape_at_once(window, "with the page's process stopped")
        os.kill(fresh, signal.SIGCONT)
        expect_nothing_recorded_for(17, ["poweroff"], "after Esc with the page stopped")
        check(program.alive(), "the program ended")
        step("with the page's process stopped, Esc hides the overlay at once")


def scenario_hang_while_loading(path):
    """The page's process stopped the moment it appears, before the page has loaded: the window
    is up regardless, so the stuck page is replaced, and the countdown and its power-off follow."""
    with Program(path) as program:
        web = wait_for(lambda: web_process(program), 20, "the page's web process")
        os.kill(web, signal.SIGSTOP)
        stopped_at = time.monotonic()
        window = wait_for_overlay()
        fresh = wait_for_fresh_process(program, web, 20, "a fresh web process")
        wait_for(lambda: (lambda c: c is not None and c < 15)(page_snapshot()["count"]), 20,
                 "the fresh page to count")
        check(is_viewable(window), "the overlay went away")
        step(f"stopped while loading: a fresh page counts {time.monotonic() - stopped_at:.1f} s "
             f"later (process {fresh})")

        wait_for_records(["poweroff"], 20, "the power-off")
        expect_nothing_recorded_for(3, ["poweroff"], "after the power-off")
        step("the countdown ends in exactly one power-off")
        expect_escape_hides(window, "after the power-off")
        if web in web_processes(program):
            os.kill(web, signal.SIGKILL)


SCENARIOS = {
    "early-escape": scenario_early_escape,
    "lost-page": scenario_lost_page,
    "lost-while-hidden": scenario_lost_while_hidden,
    "kept-page": scenario_kept_page,
    "rested-page": scenario_rested_page,
    "refused-then-lost": scenario_refused_then_lost,
    "hung-page": scenario_hung_page,
    "hang-while-loading": scenario_hang_while_loading,
}


if __name__ == "__main__":
    sys.exit(main(SCENARIOS))
