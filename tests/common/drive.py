"""What the scripts that drive the real program from outside share: checks and the steps they
pass, commands run to their end, waiting for a condition and pressing Esc the way the user does.

The scripts run inside tests/with-desktop.sh and find this module through the folder they add to
sys.path.
"""

import subprocess
import time


class Failure(Exception):
    """A check that did not hold."""


def check(condition, message):
    if not condition:
        raise Failure(message)


def step(message):
    print("ok:", message, flush=True)


def run(*args, check_status=True, timeout=30):
    result = subprocess.run(args, capture_output=True, text=True, timeout=timeout)
    if check_status and result.returncode != 0:
        raise Failure(f"{' '.join(args)} failed ({result.returncode}): {result.stderr.strip()}")
    return result


def wait_for(predicate, timeout, what=None, interval=0.05):
    """Polls until predicate() gives a true value and returns that value. On timeout, raises
    Failure naming `what` when it is given, else returns None."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            if what is not None:
                raise Failure(f"timed out after {timeout} s waiting for {what}")
            return None
        time.sleep(interval)


def press_escape():
    """One Esc through the X server, to the window that has the keyboard."""
    subprocess.run(["xdotool", "key", "Escape"], check=True)
