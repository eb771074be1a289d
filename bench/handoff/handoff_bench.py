"""How long a later launch takes to hand over to the running program, next to a bare `gdbus call`
of the same method in the same desktop: both start a process, connect to the session bus, make
the call and end. Rounds are interleaved so that both see the same load.

Runs inside tests/with-desktop.sh (the primary's countdown must only ever reach the recording
fake of systemctl). Usage: handoff_bench.py PROGRAM [rounds]

Prints medians, minima and maxima, then one line for collection:
    handoff: ours_ms=<median> peer_ms=<median> ratio=<ours/peer>
"""

import os
import statistics
import subprocess
import sys
import time

BUS_NAME = "com.halvik.dorvane-pc.SingleInstance"
OBJECT_PATH = "/com/halvik/dorvane_pc/SingleInstance"
METHOD = "org.SingleInstance.DBus.ExecuteCallback"

# Lets the primary finish showing the overlay before the next round starts.
SETTLE_S = 0.5


def run_once(argv):
    """Wall time and CPU time (user and system) in milliseconds from spawning argv to its exit,
    which must be status 0."""
    with open(os.devnull, "w") as null:
        start = time.perf_counter_ns()
        pid = os.posix_spawnp(argv[0], argv, os.environ,
                              file_actions=[(os.POSIX_SPAWN_DUP2, null.fileno(), 1)])
        _, status, usage = os.wait4(pid, 0)
        took = (time.perf_counter_ns() - start) / 1e6
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("%s ended with status %d" % (argv[0], os.waitstatus_to_exitcode(status)))
    return took, (usage.ru_utime + usage.ru_stime) * 1e3


def owner_pid():
    out = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                          "--object-path", "/org/freedesktop/DBus", "--method",
                          "org.freedesktop.DBus.GetConnectionUnixProcessID", BUS_NAME],
                         capture_output=True, text=True)
    return out.stdout.strip() if out.returncode == 0 else None


def main():
    if len(sys.argv) < 2 or "DORVANE_RECORD_DIR" not in os.environ:
        sys.exit("usage (inside tests/with-desktop.sh): handoff_bench.py PROGRAM [rounds]")
    program = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 30

    primary = subprocess.Popen([program], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 30
        while owner_pid() != "(uint32 %d,)" % primary.pid:
            if primary.poll() is not None or time.monotonic() > deadline:
                sys.exit("the primary did not come up")
            time.sleep(0.1)
        time.sleep(2)  # the window and its page are up

        # A plain later launch, as from the launcher: the program reads its command line, and
        # refuses words it does not know.
        ours_argv = [program]
        peer_argv = ["gdbus", "call", "--session", "--dest", BUS_NAME, "--object-path",
                     OBJECT_PATH, "--method", METHOD, "['%s']" % program, os.getcwd()]
        for argv in (ours_argv, peer_argv):  # warm the page cache
            run_once(argv)
            time.sleep(SETTLE_S)

        ours, peer = [], []
        for i in range(rounds):
            # Alternate which one goes first so neither always follows the other.
            order = [(ours, ours_argv), (peer, peer_argv)]
            for times, argv in (order if i % 2 == 0 else order[::-1]):
                times.append(run_once(argv))
                time.sleep(SETTLE_S)
    finally:
        primary.kill()
        primary.wait()

    for what, runs in (("later launch", ours), ("gdbus call", peer)):
        wall = [w for w, _ in runs]
        cpu = [c for _, c in runs]
        print("%-12s wall: median %7.2f ms  min %7.2f ms  max %7.2f ms   "
              "cpu: median %6.2f ms  (%d rounds)"
              % (what, statistics.median(wall), min(wall), max(wall), statistics.median(cpu),
                 len(runs)))
    ours_ms = statistics.median(w for w, _ in ours)
    peer_ms = statistics.median(w for w, _ in peer)
    print("handoff: ours_ms=%.2f peer_ms=%.2f ratio=%.2f" % (ours_ms, peer_ms, ours_ms / peer_ms))


if __name__ == "__main__":
    main()
