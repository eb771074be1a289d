"""The overlay on a desktop with two monitors: the page dims the primary one and a plain tint
the other, corners included; a click on the dimmed monitor leaves the keyboard with the page;
Esc hides both; the primary monitor changing while it shows moves the page; a monitor added
while the overlay shows is dimmed within a second (a monitor removed is output_gone.py's part).
Run by scenario.py for the kinds ending in -two-monitors; what a desktop lets a test do to its
monitors, its session class says.
"""

import subprocess
import time

from scenario import BRIGHT, DIMMED, brightness, check_quiet, regions, step
from sessions import Failure, wait_for


def corners(shot, rect):
    """Brightness of each monitor's corners and top edge, by name."""
    x, y, width, height = rect
    return {name: brightness(shot, (x + rx, y + ry, rw, rh))
            for name, (rx, ry, rw, rh) in regions(width, height).items()}


def centre(shot, rect):
    x, y, width, height = rect
    return brightness(shot, (x + width // 2 - 150, y + height // 2 - 150, 300, 300))


def describe(shot, rects):
    return "; ".join("monitor %d: %s, centre %.0f" % (
        i, ", ".join("%s %.0f" % kv for kv in corners(shot, rect).items()), centre(shot, rect))
        for i, rect in enumerate(rects))


def all_dimmed(session, rects):
    shot = session.screenshot()
    return all(v < DIMMED for rect in rects for v in corners(shot, rect).values()) and shot


def all_bright(session, rects):
    shot = session.screenshot()
    return all(v > BRIGHT for rect in rects for v in corners(shot, rect).values()) and shot


def page_and_tint(shot, rects):
    """Every monitor dimmed: the page (its picture and ring, brighter in the middle) on the first,
    and a plain tint (as dark in the middle as at its corners) on every other."""
    if not all(v < DIMMED for rect in rects for v in corners(shot, rect).values()):
        return False
    first = centre(shot, rects[0]) - max(corners(shot, rects[0]).values())
    # A tint's top corners may lie over a panel, its bottom ones over what the panel leaves.
    others = [centre(shot, r) - min(v for k, v in corners(shot, r).items()
                                    if k.startswith("bottom")) for r in rects[1:]]
    return first > 15 and all(abs(d) < 8 for d in others)


def run(session, program, output):
    started = time.monotonic()
    session.start()
    rects = list(session.monitors)
    session.brighten()
    try:
        wait_for(lambda: all_bright(session, rects), 60, "both monitors to show white")
    except Failure:
        raise Failure("before the overlay: " + describe(session.screenshot(), rects)) from None
    step(started, "%s is up, both monitors white" % session.name)

    env = session.client_env()
    proc = subprocess.Popen([program], env=env, stdout=output, stderr=subprocess.STDOUT)
    try:
        try:
            shot = wait_for(lambda: proc.poll() is None and all_dimmed(session, rects), 60,
                            "the overlay to dim both monitors", interval=1.0)
        except Failure:
            raise Failure("not both dimmed: " + describe(session.screenshot(), rects)) from None
        # The page paints a moment after its window maps; the tint at once.
        shot = wait_for(lambda: (lambda s: page_and_tint(s, rects) and s)(
            session.screenshot()), 10, None, interval=0.5) or session.screenshot()
        if not page_and_tint(shot, rects):
            raise Failure("the page is not on the primary monitor with a tint beside it: "
                          + describe(shot, rects))
        step(started, "both monitors dimmed, the page on the primary one: "
             + describe(shot, rects))
        # A later launch starts the countdown from 15 again, so that the rest has time.
        subprocess.run([program], env=env, stdout=output, stderr=subprocess.STDOUT, timeout=10,
                       check=True)

        if session.can_click:
            session.click_at(rects[1][0] + rects[1][2] // 2, rects[1][1] + rects[1][3] // 2)
            time.sleep(0.5)
            shot = session.screenshot()
            if not all(v < DIMMED for r in rects for v in corners(shot, r).values()):
                raise Failure("a click on the dimmed monitor changed it: "
                              + describe(shot, rects))
            step(started, "a click on the dimmed monitor changed nothing")

        # Esc with the pointer on the dimmed monitor, where the desktop has a pointer to move.
        session.key("Escape")
        try:
            wait_for(lambda: all_bright(session, rects), 5, "Esc to undim both monitors")
        except Failure:
            raise Failure("after Esc: " + describe(session.screenshot(), rects)) from None
        step(started, "Esc undimmed both monitors")

        subprocess.run([program], env=env, stdout=output, stderr=subprocess.STDOUT, timeout=10,
                       check=True)
        wait_for(lambda: all_dimmed(session, rects), 10, "a later launch to dim both again",
                 interval=0.5)
        step(started, "shown again: both dimmed")

        if session.can_change_primary:
            session.make_primary(1)
            # The page goes to the new primary monitor, and the tint to the old one.
            swapped = [rects[1], rects[0]]
            try:
                shot = wait_for(lambda: (lambda s: page_and_tint(s, swapped) and s)(
                    session.screenshot()), 5, "the page to move to the new primary monitor",
                    interval=0.5)
            except Failure:
                raise Failure("the second monitor made primary: "
                              + describe(session.screenshot(), rects)) from None
            step(started, "the second monitor made primary: the page moved there, the first "
                 "dimmed: " + describe(shot, rects))

        if session.can_add_monitor:
            rects.append(session.add_monitor())
            # Followed within a second of the monitor's coming.
            time.sleep(1.0)
            shot = session.screenshot()
            if not all(v < DIMMED for v in corners(shot, rects[-1]).values()):
                raise Failure("a monitor added while shown, a second later: "
                              + describe(shot, rects))
            step(started, "a monitor added while shown was dimmed within a second")

        session.key("Escape")
        try:
            wait_for(lambda: all_bright(session, rects), 5, "Esc to undim every monitor")
        except Failure:
            raise Failure("after the last Esc: " + describe(session.screenshot(), rects)) \
                from None
        if proc.poll() is not None:
            raise Failure("the program ended with status %s" % proc.returncode)
        check_quiet(output)
        step(started, "Esc undimmed every monitor; nothing powered off, no criticals")
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
