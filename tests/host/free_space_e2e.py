#!/usr/bin/python3
""""Free up disk space" in the real program: the thumbnail cache and TEMP emptied but for what is
in use, and one desktop notification of what that freed.

    free_space_e2e.py SCENARIO PROGRAM
    free_space_e2e.py --list

Runs inside tests/with-desktop.sh: an X server of 1920 x 1080, openbox, a private session bus
and recording fakes of `systemctl` and `xdg-open` first on PATH that append one line per call to
$DORVANE_RECORD_DIR. The notification server is python3-dbusmock's, on the
same session bus.
"""

import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from accessible import wait_for_count, wait_for_page  # noqa: E402
from drive import check, step, wait_for  # noqa: E402
from program import Program, records, show_over_bus  # noqa: E402
from scenarios import main  # noqa: E402
from screen import (click, expect_escape_hides, expect_hidden_not_destroyed,  # noqa: E402
                    expect_shown_with_focus, wait_for_overlay)
from stand_ins import NotificationServer  # noqa: E402


THUMBNAIL_FOLDERS = ("normal", "large", "x-large", "xx-large", "fail")


UNITS = {"byte": 1, "bytes": 1, "kB": 10**3, "MB": 10**6, "GB": 10**9}


def write_file(path, size):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(b"t" * size)


def fill_thumbnails(cache, outside):
    """Thumbnails as the thumbnailers leave them, and links out of the cache. Returns the space
    the files take, by their allocated blocks."""
    write_file(os.path.join(outside, "file"), 10)
    write_file(os.path.join(outside, "dir", "kept"), 10)
    files = {"normal/0a.png": 0, "normal/1b.png": 4095, "normal/2c.png": 70_000,
             "large/3d.png": 300_000, "x-large/4e.png": 1_200_000, "xx-large/5f.png": 2_500_000,
             "fail/gnome-thumbnail-factory/6a.png": 500}
    thumbnails = os.path.join(cache, "thumbnails")
    for name, size in files.items():
        write_file(os.path.join(thumbnails, name), size)
    os.symlink(os.path.join(outside, "dir"), os.path.join(thumbnails, "normal", "to-dir"))
    os.symlink(os.path.join(outside, "file"), os.path.join(thumbnails, "large", "to-file"))
    return sum(os.lstat(os.path.join(thumbnails, name)).st_blocks * 512 for name in files)


def thumbnails_emptied(cache):
    thumbnails = os.path.join(cache, "thumbnails")
    return sorted(os.listdir(thumbnails)) == sorted(THUMBNAIL_FOLDERS) and not any(
        os.listdir(os.path.join(thumbnails, folder)) for folder in THUMBNAIL_FOLDERS)


def fill_temp(temp):
    """TEMP as running programs use it: a download's file held open by another process and a
    server's listening socket, beside files nobody uses. Returns the holder, the socket and the
    space the unused files take."""
    write_file(os.path.join(temp, "downloads", "film.mkv.part"), 40_000)
    unused = ["old.tmp", "downloads/finished.iso", "stale/a/b.log"]
    for name in unused:
        write_file(os.path.join(temp, name), 20_000)
    with open(os.path.join(temp, "downloads", "film.mkv.part"), "rb") as part:
        holder = subprocess.Popen(["sleep", "300"], stdin=part)
    os.makedirs(os.path.join(temp, "agent"))
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(os.path.join(temp, "agent", "socket"))
    server.listen()
    return holder, server, sum(os.lstat(os.path.join(temp, name)).st_blocks * 512
                               for name in unused)


def expect_temp_in_use_kept(temp, what):
    found = sorted(os.path.relpath(os.path.join(folder, name), temp)
                   for folder, dirs, files in os.walk(temp) for name in dirs + files)
    check(found == ["agent", "agent/socket", "downloads", "downloads/film.mkv.part"],
          f"{what}: in TEMP: {found}")


def expect_outside_untouched(outside, what):
    found = sorted(os.path.relpath(os.path.join(folder, name), outside)
                   for folder, dirs, files in os.walk(outside) for name in dirs + files)
    check(found == ["dir", "dir/kept", "file"], f"{what}: outside the cache: {found}")


def expect_amount(summary, freed):
    """The summary names the freed space, rounded to the figure's last digit."""
    match = re.fullmatch(r"Freed (\d+)(\.\d)? (bytes?|kB|MB|GB)", summary)
    check(match, f"summary {summary!r}")
    unit = UNITS[match.group(3)]
    shown = float(match.group(1) + (match.group(2) or "")) * unit
    half_a_digit = unit * (0.05 if match.group(2) else 0.5)
    check(abs(shown - freed) <= half_a_digit, f"summary {summary!r} for {freed} bytes freed")


def scenario_free_space(path):
    """The page's "Free up disk space" hides the overlay and empties the thumbnail cache and TEMP,
    passing over a file another process holds open and a listening socket; one desktop
    notification says how much that freed. Without a notification server the clean-up still runs
    to its end, and nothing is said."""
    scratch = tempfile.mkdtemp()
    cache, outside = os.path.join(scratch, "cache"), os.path.join(scratch, "outside")
    temp = os.path.join(scratch, "temp")
    # Only the thumbnail cache and TEMP, in folders of the test's own.
    environment = {"XDG_CACHE_HOME": cache, "TEMP": temp, "LOCALAPPDATA": None,
                   "ProgramData": None, "SystemRoot": None}
    server = NotificationServer(scratch)
    holder, listening = None, None
    try:
        with Program(path, environment=environment) as program:
            window = wait_for_overlay()
            expect_shown_with_focus(window, "start-up")
            button = wait_for_page(["Free up disk space"])["Free up disk space"]
            freed = fill_thumbnails(cache, outside)
            holder, listening, unused = fill_temp(temp)
            freed += unused
            step(f"started with a notification server; the cache and TEMP hold {freed} bytes "
                 "that nobody uses")

            click(button)
            expect_hidden_not_destroyed(window, "free up disk space")
            wait_for(lambda: thumbnails_emptied(cache), 10, "the thumbnail cache to be emptied")
            wait_for(server.notifications, 10, "a notification")
            expect_temp_in_use_kept(temp, "with a server")
            time.sleep(1.5)
            notes = server.notifications()
            check(len(notes) == 1, f"expected one notification, got {notes}")
            app, _, icon, summary, body, actions, hints, timeout = notes[0]
            check((app, icon, body, actions, hints, timeout)
                  == ("Dorvane", "", "", "[]", "{}", "-1"), f"notification {notes[0]}")
            expect_amount(summary, freed)
            expect_outside_untouched(outside, "with a server")
            check(records() == [], f"recorded {records()}")
            step(f"the cache is emptied, its folders kept, TEMP but for what is in use; one "
                 f"notification: {summary!r}")

            server.stop()
            show_over_bus()
            expect_shown_with_focus(window, "showing again")
            wait_for_count(lambda count: count < 15, 8, "the countdown to start again")
            fill_thumbnails(cache, outside)
            click(button)
            expect_hidden_not_destroyed(window, "free up disk space without a server")
            wait_for(lambda: thumbnails_emptied(cache), 10, "the thumbnail cache to be emptied")
            time.sleep(1.5)
            check(program.alive(), "the program ended")
            expect_outside_untouched(outside, "without a server")
            said = [line for line in program.text().splitlines() if "otification" in line]
            check(said == [], f"the program wrote {said}")
            expect_temp_in_use_kept(temp, "without a server")
            step("without a notification server the cache is emptied all the same, silently")

            show_over_bus()
            expect_shown_with_focus(window, "after the clean-ups")
            expect_escape_hides(window, "after the clean-ups")
            check(records() == [], f"recorded {records()}")
            step("the overlay still shows and hides as before")
    finally:
        server.stop()
        if holder:
            holder.kill()
            holder.wait()
        if listening:
            listening.close()
        shutil.rmtree(scratch, ignore_errors=True)


SCENARIOS = {
    "free-space": scenario_free_space,
}


if __name__ == "__main__":
    sys.exit(main(SCENARIOS))
