"""Launch and showing again with two monitors against one, in the same sway session:

    monitors_bench.py sway-two-monitors PROGRAM [ROUNDS]

Runs inside tests/compositors/session.sh (a headless sway of its own, its session bus, recording
fakes of `systemctl` first on PATH). Each round launches the program once with the second output
enabled and once with it disabled, in alternating order: the time from exec until the page is on
the first output (and the second output is dimmed, where it is on), then Esc, then the time from a
later launch until the same again. Prints one line:

    monitors: rounds=N one_launch_ms=... two_launch_ms=... launch_ratio=...
              one_again_ms=... two_again_ms=... again_ratio=...

with medians over the rounds and each ratio the median of the per-round ratios (two / one).
"""

import os
import statistics
import subprocess
import sys
import time

from sessions import SESSIONS, Failure, WIDTH, HEIGHT, read_ppm, wait_for

# Screenshots a tenth of the size: cheap enough to poll every few milliseconds.
SCALE = 0.1


def mean(shot, x0, y0, w, h):
    width, _, pixels = shot
    total = 0
    for y in range(y0, y0 + h):
        row = pixels[(y * width + x0) * 3:(y * width + x0 + w) * 3]
        total += sum(row)
    return total / (w * h * 3)


def look(session):
    done = subprocess.run(["grim", "-t", "ppm", "-s", str(SCALE), "-"], env=session.client_env(),
                          capture_output=True, timeout=20)
    if done.returncode != 0:
        raise Failure("grim: " + done.stderr.decode(errors="replace"))
    return read_ppm(done.stdout)


def shown(session, two):
    shot = look(session)
    w, h = int(WIDTH * SCALE), int(HEIGHT * SCALE)
    corner = mean(shot, 0, 0, 3, 3)
    centre = mean(shot, w // 2 - 15, h // 2 - 15, 30, 30)
    if corner >= 150 or centre - corner <= 15:
        return False
    return not two or mean(shot, w, 0, 3, 3) < 150


def hidden(session):
    return mean(look(session), 0, 0, 3, 3) > 200


def one_run(session, program, two):
    subprocess.run(["swaymsg", "output", "HEADLESS-2", "enable" if two else "disable"],
                   env=session.client_env(), check=True, capture_output=True, timeout=10)
    time.sleep(1.0)
    env = session.client_env()
    log = open(os.path.join(session.state, "program.log"), "a")
    started = time.monotonic()
    proc = subprocess.Popen([program], env=env, stdout=log, stderr=subprocess.STDOUT)
    try:
        wait_for(lambda: shown(session, two), 60, "the overlay", interval=0.03)
        launch_ms = (time.monotonic() - started) * 1000
        # The page settles before it is hidden, as a user reads it first.
        time.sleep(2.0)
        session.key("Escape")
        wait_for(lambda: hidden(session), 10, "Esc to hide the overlay", interval=0.02)
        time.sleep(2.0)
        started = time.monotonic()
        subprocess.run([program], env=env, stdout=log, stderr=subprocess.STDOUT, timeout=10,
                       check=True)
        wait_for(lambda: shown(session, two), 20, "the overlay again", interval=0.03)
        again_ms = (time.monotonic() - started) * 1000
        session.key("Escape")
        wait_for(lambda: hidden(session), 10, "Esc to hide it again", interval=0.02)
    finally:
        proc.kill()
        proc.wait()
    return launch_ms, again_ms


def main():
    kind, program = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    if "DORVANE_RECORD_DIR" not in os.environ:
        sys.exit("run this through tests/compositors/session.sh: "
                 "the program must never meet the real systemctl")
    session = SESSIONS[kind](os.path.dirname(os.path.abspath(__file__)))
    figures = {True: [], False: []}
    try:
        session.start()
        for i in range(rounds):
            for two in ((True, False) if i % 2 else (False, True)):
                figures[two].append(one_run(session, program, two))
                print("round %d, %s: launch %.0f ms, again %.0f ms" % (
                    i + 1, "two monitors" if two else "one monitor", *figures[two][-1]),
                    file=sys.stderr, flush=True)
    except Failure as failure:
        print("FAIL:", failure, flush=True)
        session.dump_logs()
        sys.exit(1)
    finally:
        session.stop()

    def med(two, k):
        return statistics.median(f[k] for f in figures[two])

    def ratio(k):
        return statistics.median(t[k] / o[k] for t, o in zip(figures[True], figures[False]))

    print("monitors: rounds=%d one_launch_ms=%.0f two_launch_ms=%.0f launch_ratio=%.2f "
          "one_again_ms=%.0f two_again_ms=%.0f again_ratio=%.2f" % (
              rounds, med(False, 0), med(True, 0), ratio(0), med(False, 1), med(True, 1),
              ratio(1)), flush=True)


if __name__ == "__main__":
    main()
