"""How soon a later launch brings the overlay up while "Free up disk space" is still emptying a
large thumbnail cache, next to a later launch with nothing running. Rounds alternate between the
two so that both see the same load.

Runs inside tests/with-desktop.sh (the primary's countdown must only ever reach the recording
fake of systemctl). Usage: launch_during_cleanup.py PROGRAM [rounds] [files]

Each round shows the overlay over the bus and hides it again: with Esc for a round with nothing
running, with the page's "Free up disk space" button (pressed through the accessibility bus) for
a round during a clean-up of `files` thumbnails (default 200,000). Then a later launch starts, and
the time until the overlay window is viewable again is taken; a round during a clean-up counts
only if the cache was still being emptied then.

Prints medians, minima and maxima, then one line for collection:
    launch during cleanup: idle_ms=<median> during_ms=<median> ratio=<during/idle>
        cleanup_ms=<median> files=<n>
"""

import ctypes
import ctypes.util
import os
import statistics
import subprocess
import sys
import tempfile
import time

BUS_NAME = "com.halvik.dorvane-pc.SingleInstance"
OBJECT_PATH = "/com/halvik/dorvane_pc/SingleInstance"
METHOD = "org.SingleInstance.DBus.ExecuteCallback"
IS_VIEWABLE = 2


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong), ("class_", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class Screen:
    """Asks the X server directly whether a window is viewable: a poll every millisecond costs
    no process start."""

    def __init__(self):
        self.x = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                                ctypes.POINTER(XWindowAttributes)]
        self.display = self.x.XOpenDisplay(None)
        if not self.display:
            sys.exit("cannot open the X display")

    def viewable(self, window):
        attributes = XWindowAttributes()
        if not self.x.XGetWindowAttributes(self.display, window, ctypes.byref(attributes)):
            return False
        return attributes.map_state == IS_VIEWABLE


def wait(predicate, timeout, what, interval=0.001):
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            sys.exit("timed out waiting for " + what)
        time.sleep(interval)


def overlay_window():
    out = subprocess.run(["xdotool", "search", "--name", "^Shutdown$"], capture_output=True,
                         text=True).stdout.split()
    return int(out[0]) if len(out) == 1 else None


def show_over_bus():
    subprocess.run(["gdbus", "call", "--session", "--dest", BUS_NAME, "--object-path",
                    OBJECT_PATH, "--method", METHOD, "['x']", "/"], check=True,
                   stdout=subprocess.DEVNULL)


def press_escape():
    subprocess.run(["xdotool", "key", "Escape"], check=True)


def free_space_button():
    """The page's clean-up button, found by its name on the accessibility bus."""
    import pyatspi

    def walk(node, depth):
        if node is None or depth > 40:
            return None
        try:
            if node.getRoleName() == "push button" and node.name == "Free up disk space":
                return node
            children = list(node)
        except Exception:
            return None
        for child in children:
            found = walk(child, depth + 1)
            if found:
                return found
        return None

    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "dorvane-pc":
            found = walk(app, 0)
            if found:
                return found
    return None


def fill(folder, files):
    """`files` small thumbnails in one folder, as the cache keeps them."""
    os.makedirs(folder, exist_ok=True)
    content = b"\x89PNG" + b"t" * 2000
    for i in range(files):
        fd = os.open(os.path.join(folder, "%032x.png" % i), os.O_WRONLY | os.O_CREAT, 0o644)
        os.write(fd, content)
        os.close(fd)


def is_empty(folder):
    with os.scandir(folder) as entries:
        return next(entries, None) is None


def later_launch(program, screen, window):
    """Milliseconds from starting a later launch to the overlay viewable."""
    start = time.perf_counter()
    # A plain later launch: the program refuses words it does not know.
    launch = subprocess.Popen([program], stdout=subprocess.DEVNULL)
    wait(lambda: screen.viewable(window), 20, "the overlay to come up")
    took = (time.perf_counter() - start) * 1e3
    if launch.wait(10) != 0:
        sys.exit("a later launch did not hand over")
    return took


def main():
    if len(sys.argv) < 2 or "DORVANE_RECORD_DIR" not in os.environ:
        sys.exit("usage (inside tests/with-desktop.sh): launch_during_cleanup.py PROGRAM "
                 "[rounds] [files]")
    program = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    files = int(sys.argv[3]) if len(sys.argv) > 3 else 200_000

    cache = tempfile.mkdtemp(prefix="dorvane-cache.", dir=os.environ.get("HOME"))
    normal = os.path.join(cache, "thumbnails", "normal")
    os.makedirs(normal)
    env = dict(os.environ, XDG_CACHE_HOME=cache, NO_AT_BRIDGE="0", GTK_A11Y="atspi")
    for name in ("TEMP", "LOCALAPPDATA", "ProgramData", "SystemRoot"):
        env.pop(name, None)
    screen = Screen()
    primary = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    idle, during, cleanup = [], [], []
    try:
        wait(lambda: overlay_window() is not None, 30, "the overlay window", interval=0.1)
        window = overlay_window()
        wait(lambda: screen.viewable(window), 30, "the overlay")
        wait(lambda: free_space_button() is not None, 30, "the page", interval=0.2)
        time.sleep(1)
        for i in range(2 * rounds):
            busy = i % 2 == 1
            if busy:
                fill(normal, files)
            if not screen.viewable(window):
                show_over_bus()
                wait(lambda: screen.viewable(window), 20, "the overlay")
            time.sleep(1)  # The page counts; Esc and the button reach it.
            if busy:
                free_space_button().queryAction().doAction(0)
                pressed = time.perf_counter()
            else:
                press_escape()
            wait(lambda: not screen.viewable(window), 10, "the overlay to hide")
            took = later_launch(program, screen, window)
            if busy:
                if is_empty(normal):
                    print("round %d: the clean-up had ended when the overlay came up after "
                          "%.0f ms; not counted" % (i // 2 + 1, took), file=sys.stderr)
                else:
                    during.append(took)
                wait(lambda: is_empty(normal), 300, "the clean-up to end", interval=0.01)
                cleanup.append((time.perf_counter() - pressed) * 1e3)
            else:
                idle.append(took)
            press_escape()
            wait(lambda: not screen.viewable(window), 10, "the overlay to hide")
    finally:
        primary.kill()
        primary.wait()
        subprocess.run(["rm", "-rf", cache])

    if not idle or not during:
        sys.exit("no round of each kind was measured")
    for what, times in (("nothing running", idle), ("during clean-up", during),
                        ("clean-up itself", cleanup)):
        print("%-16s median %8.1f ms  min %8.1f ms  max %8.1f ms  (%d rounds)"
              % (what, statistics.median(times), min(times), max(times), len(times)))
    idle_ms, during_ms = statistics.median(idle), statistics.median(during)
    print("launch during cleanup: idle_ms=%.1f during_ms=%.1f ratio=%.2f cleanup_ms=%.0f files=%d"
          % (idle_ms, during_ms, during_ms / idle_ms, statistics.median(cleanup), files))


if __name__ == "__main__":
    main()
