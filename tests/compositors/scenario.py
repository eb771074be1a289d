"""The overlay in a real desktop session, watched from outside like a user sees it:

    scenario.py sway|kwin|gnome|openbox|sway-output-gone|KIND-two-monitors PROGRAM

Runs inside tests/compositors/session.sh (fresh folders, a session bus, recording fakes of
`systemctl` first on PATH). Starts the compositor headless, puts a bright window under the
overlay, and checks in screenshots that the overlay dims the whole output, corners and top edge
included; that a window opened during the countdown neither comes above it nor takes the
keyboard; that Esc hides it; and that nothing is powered off.
"""

import os
import subprocess
import sys
import time

from sessions import SESSIONS, Failure, wait_for

# Mean brightness (0-255) of a region: the white window under it, and the most of that the
# overlay's dimmed background may let through.
BRIGHT = 200
DIMMED = 150


def regions(width, height):
    """The four corners and the top edge, where panels and title bars sit."""
    box = 24
    return {
        "top-left corner": (0, 0, box, box),
        "top-right corner": (width - box, 0, box, box),
        "bottom-left corner": (0, height - box, box, box),
        "bottom-right corner": (width - box, height - box, box, box),
        "top edge": (box, 0, width - 2 * box, 12),
    }


def brightness(shot, region):
    width, _, pixels = shot
    x0, y0, w, h = region
    total = count = 0
    for y in range(y0, y0 + h, 2):
        row = pixels[(y * width + x0) * 3:(y * width + x0 + w) * 3]
        for i in range(0, len(row), 6):
            total += row[i] + row[i + 1] + row[i + 2]
            count += 3
    return total / count


def brightnesses(shot):
    width, height, _ = shot
    return {name: brightness(shot, r) for name, r in regions(width, height).items()}


def magenta_seen(shot):
    """How many of the pixels on an 8-pixel grid are the intruder's own, undimmed magenta."""
    width, height, pixels = shot
    seen = 0
    for y in range(0, height, 8):
        for x in range(0, width, 8):
            i = (y * width + x) * 3
            if pixels[i] > 200 and pixels[i + 1] < 60 and pixels[i + 2] > 200:
                seen += 1
    return seen


def all_dimmed(session):
    shot = session.screenshot()
    return all(v < DIMMED for v in brightnesses(shot).values()) and shot


def all_bright(session):
    shot = session.screenshot()
    return all(v > BRIGHT for v in brightnesses(shot).values()) and shot


def none_dimmed(session):
    """No region is dimmed: the bright window shows there, or a window opened on top of it."""
    shot = session.screenshot()
    return all(v > DIMMED for v in brightnesses(shot).values()) and shot


def describe(shot):
    return ", ".join("%s %.0f" % (k, v) for k, v in brightnesses(shot).items())


def step(started, message):
    print("%5.1f s  ok: %s" % (time.monotonic() - started, message), flush=True)


def power_requests():
    try:
        with open(os.path.join(os.environ["DORVANE_RECORD_DIR"], "systemctl.log")) as log:
            return log.read().splitlines()
    except FileNotFoundError:
        return []


def check_quiet(output):
    """Nothing was asked of `systemctl`, and the program's output holds no critical warning."""
    if power_requests():
        raise Failure("power requests: %s" % power_requests())
    output.seek(0)
    criticals = [line for line in output.read().splitlines() if "CRITICAL" in line]
    if criticals:
        raise Failure("the program printed criticals:\n" + "\n".join(criticals))


def run(session, program):
    started = time.monotonic()
    session.start()
    step(started, "%s is up" % session.name)

    session.open_client("backdrop")
    # A desktop started beside other tests can take a while to draw its first client, and on
    # GNOME each screenshot is a screencast of its own.
    try:
        before = wait_for(lambda: all_bright(session), 60, "the bright window to fill the output")
    except Failure as failure:
        raise Failure("%s; the output shows %s" % (failure, describe(session.screenshot()))) \
            from None
    step(started, "bright window under everything: " + describe(before))

    output = open(os.path.join(session.state, "program.log"), "w+")
    env = dict(session.client_env())
    proc = subprocess.Popen([program], env=env, stdout=output, stderr=subprocess.STDOUT)
    try:
        try:
            # Screenshots cost the compositor and the program time; they are taken sparingly.
            shot = wait_for(lambda: proc.poll() is None and all_dimmed(session), 60,
                            "the overlay to dim the whole output", interval=1.0)
        except Failure:
            raise Failure("overlay not covering the output: %s" % describe(session.screenshot()))
        step(started, "overlay up: " + describe(shot))
        if power_requests():
            raise Failure("the countdown ran out before the overlay was on screen: %s"
                          % power_requests())
        # A later launch starts the countdown from 15 again, now that the page is on screen,
        # so that the rest does not depend on how long the first frame took.
        subprocess.run([program], env=env, stdout=output, stderr=subprocess.STDOUT, timeout=10,
                       check=True)

        session.open_client("intruder")
        time.sleep(1.0)
        shot = session.screenshot()
        dimmed = all(v < DIMMED for v in brightnesses(shot).values())
        if not dimmed:
            raise Failure("with a window opened during the countdown: " + describe(shot))
        if session.intruder_stays_below:
            if magenta_seen(shot):
                raise Failure("the window opened during the countdown came above the overlay "
                              "(%d grid points of its colour undimmed)" % magenta_seen(shot))
            step(started, "window opened during the countdown stays below")
        else:
            # This compositor raises every new window; a click on the overlay brings it back
            # to the keyboard.
            session.click_overlay()
            step(started, "clicked the overlay (the window opened during the countdown showed "
                 "above it at %d grid points)" % magenta_seen(shot))
        time.sleep(0.5)

        session.key("Escape")
        keys_path = os.path.join(session.state, "intruder.keys")
        try:
            wait_for(lambda: none_dimmed(session), 5, "Esc to hide the overlay")
        except Failure:
            keys = open(keys_path).read().split() if os.path.exists(keys_path) else []
            raise Failure("after Esc: %s; keys the other window got: %s"
                          % (describe(session.screenshot()), keys))
        step(started, "Esc hid the overlay")
        keys = open(keys_path).read().split() if os.path.exists(keys_path) else []
        if keys:
            raise Failure("the window opened during the countdown got keys: %s" % keys)
        if proc.poll() is not None:
            raise Failure("the program ended (status %s)" % proc.returncode)

        # The next showing covers the output again, and Esc hides it again.
        session.after_first_showing()
        subprocess.run([program], env=env, stdout=output, stderr=subprocess.STDOUT, timeout=10,
                       check=True)
        shot = wait_for(lambda: all_dimmed(session), 10, "a later launch to show the overlay",
                        interval=0.5)
        step(started, "shown again by a later launch: " + describe(shot))
        session.key("Escape")
        try:
            wait_for(lambda: none_dimmed(session), 5, "Esc to hide the overlay again")
        except Failure:
            raise Failure("after Esc, shown again: %s (program %s)" % (
                describe(session.screenshot()), "running" if proc.poll() is None else "ended"))
        step(started, "Esc hid it again")

        check_quiet(output)
        step(started, "nothing powered off, no criticals")
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        output.seek(0)
        text = output.read().strip()
        if text:
            print("--- program output ---\n" + text + "\n---", flush=True)


def main():
    if sys.argv[1:] == ["--list"]:
        print("\n".join(SESSIONS))
        return
    kind, program = sys.argv[1], sys.argv[2]
    if "DORVANE_RECORD_DIR" not in os.environ:
        sys.exit("run this through tests/compositors/session.sh: "
                 "the program must never meet the real systemctl")
    session = SESSIONS[kind](os.path.dirname(os.path.abspath(__file__)))
    try:
        if kind == "sway-output-gone" or kind.endswith("-two-monitors"):
            import output_gone
            import two_monitors
            scenario = output_gone if kind == "sway-output-gone" else two_monitors
            with open(os.path.join(session.state, "program.log"), "w+") as output:
                try:
                    scenario.run(session, program, output)
                finally:
                    output.seek(0)
                    text = output.read().strip()
                    if text:
                        print("--- program output ---\n" + text + "\n---", flush=True)
        else:
            run(session, program)
    except Failure as failure:
        print("FAIL:", failure, flush=True)
        session.dump_logs()
        sys.exit(1)
    finally:
        session.stop()
    print("PASS", flush=True)


if __name__ == "__main__":
    main()
