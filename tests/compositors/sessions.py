"""Desktop sessions started headless, each driven the way its own tools allow: how to start the
compositor, find its displays, take a screenshot (width, height, RGB bytes), press a key and
click. Every session keeps its processes, logs and client state in the scenario's folders."""

import glob
import os
import signal
import socket
import struct
import subprocess
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

from drive import Failure, wait_for  # noqa: E402,F401  (the scenario takes both from here)

WIDTH, HEIGHT = 1920, 1080


def read_ppm(data):
    """(width, height, RGB bytes) of a binary PPM with 8-bit samples."""
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b"P6" or fields[3] != b"255":
        raise Failure("not an 8-bit PPM")
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[pos + 1:pos + 1 + width * height * 3]


class Session:
    name = "?"
    intruder_stays_below = True
    # With two monitors: what the desktop lets a test do to them.
    can_click = False
    can_add_monitor = False
    can_change_primary = False

    def __init__(self, folder):
        self.folder = folder
        self.state = os.path.join(os.environ["HOME"], "state")
        os.makedirs(self.state, exist_ok=True)
        self.runtime = os.environ["XDG_RUNTIME_DIR"]
        self.processes = []  # (name, Popen, log path)
        self.env = {}  # what a program started in the session sees on top of ours

    def spawn(self, name, args, env=None):
        log = os.path.join(self.state, name + ".log")
        proc = subprocess.Popen(args, env=env or os.environ, stdout=open(log, "w"),
                                stderr=subprocess.STDOUT, start_new_session=True)
        self.processes.append((name, proc, log))
        return proc

    def client_env(self):
        env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "DISPLAY")}
        env.update(self.env)
        return env

    def open_client(self, kind):
        self.spawn(kind, ["/usr/bin/python3", "-B", os.path.join(self.folder, "clients.py"), kind,
                          self.state], self.client_env())
        wait_for(lambda: os.path.exists(os.path.join(self.state, kind + ".ready")), 20,
                 "the %s window to be drawn" % kind)

    def open_backdrop(self, monitor):
        """A white window over one monitor."""
        kind = "backdrop-%d" % monitor
        self.spawn(kind, ["/usr/bin/python3", "-B", os.path.join(self.folder, "clients.py"),
                          "backdrop", self.state, str(monitor)], self.backdrop_env())
        wait_for(lambda: os.path.exists(os.path.join(self.state, kind + ".ready")), 20,
                 "the %s window to be drawn" % kind)

    def backdrop_env(self):
        return self.client_env()

    def brighten(self):
        """Every monitor white where the overlay will show."""
        for monitor in range(len(self.monitors)):
            self.open_backdrop(monitor)

    def wayland_socket(self):
        sockets = [p for p in glob.glob(os.path.join(self.runtime, "wayland-*"))
                   if not p.endswith(".lock")]
        return os.path.basename(sockets[0]) if sockets else None

    def x_display_of(self, pid):
        """The X display whose lock file the compositor (or its Xwayland) holds."""
        # GNOME Shell holds two, the public display first.
        for lock in sorted(glob.glob("/tmp/.X*-lock"), key=lambda p: int(p[7:-5])):
            try:
                holder = int(open(lock).read().replace("\0", "").strip())
            except (OSError, ValueError):
                continue
            if holder == pid or self.is_child_of(holder, pid):
                return ":" + os.path.basename(lock)[2:-5]
        return None

    @staticmethod
    def is_child_of(child, parent):
        try:
            with open("/proc/%d/stat" % child) as stat:
                return int(stat.read().rsplit(")", 1)[1].split()[1]) == parent
        except (OSError, ValueError, IndexError):
            return False

    def after_first_showing(self):
        pass

    def click_overlay(self):
        raise NotImplementedError

    def stop(self):
        for _, proc, _ in reversed(self.processes):
            if proc.poll() is None:
                try:
                    os.killpg(proc.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        deadline = time.monotonic() + 5
        for _, proc, _ in reversed(self.processes):
            try:
                proc.wait(max(0.1, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()

    def dump_logs(self):
        for name, _, log in self.processes:
            with open(log, errors="replace") as f:
                text = f.read().strip()
            if text:
                print("--- %s ---\n%s" % (name, text[-4000:]), flush=True)


# --- sway (wlroots) -------------------------------------------------------------------------

class Sway(Session):
    name = "sway"
    outputs = 1

    def config_lines(self):
        return ["output HEADLESS-1 resolution %dx%d position 0 0" % (WIDTH, HEIGHT)]

    def start(self):
        config = os.path.join(self.state, "sway.config")
        with open(config, "w") as f:
            f.write("\n".join(self.config_lines()) + "\n")
            f.write("default_border none\ndefault_floating_border none\n")
            f.write('for_window [title="^Intruder$"] floating enable\n')
            f.write("xwayland enable\n")
        env = dict(os.environ, WLR_BACKENDS="headless", WLR_RENDERER="pixman",
                   WLR_LIBINPUT_NO_DEVICES="1", WLR_HEADLESS_OUTPUTS=str(self.outputs))
        self.compositor = self.spawn("sway", ["sway", "-c", config], env)
        wayland = wait_for(self.wayland_socket, 20, "sway's Wayland socket")
        ipc = wait_for(lambda: glob.glob(os.path.join(self.runtime, "sway-ipc.*.sock")), 20,
                       "sway's IPC socket")[0]
        self.env = {"WAYLAND_DISPLAY": wayland, "SWAYSOCK": ipc}
        display = wait_for(lambda: self.x_display_of(self.compositor.pid), 20, "Xwayland")
        self.env["DISPLAY"] = display
        # The headless seat gets a keyboard only once a virtual one exists; this one stays.
        self.spawn("wtype", ["wtype", "-s", "3000000", "-k", "F24"], self.client_env())
        time.sleep(0.3)

    def screenshot(self, output=None):
        done = subprocess.run(["grim", "-t", "ppm"] + (["-o", output] if output else []) + ["-"],
                              env=self.client_env(), capture_output=True, timeout=20)
        if done.returncode != 0:
            raise Failure("grim: " + done.stderr.decode(errors="replace"))
        return read_ppm(done.stdout)

    def key(self, name):
        subprocess.run(["wtype", "-k", name], env=self.client_env(), check=True, timeout=10)

    def after_first_showing(self):
        # A monitor changed while the program is resident: the next showing covers it as it is.
        subprocess.run(["swaymsg", "output", "HEADLESS-1", "resolution", "1280x720"],
                       env=self.client_env(), check=True, capture_output=True, timeout=10)
        time.sleep(0.5)


class SwayTwo(Sway):
    """Two headless outputs side by side, white where no window is; a third can be made while
    the program runs. (An output taken away is the nested sway's part: a headless output of
    sway 1.7 cannot be removed.)"""
    name = "sway with two outputs"
    outputs = 2
    monitors = [(0, 0, WIDTH, HEIGHT), (WIDTH, 0, WIDTH, HEIGHT)]
    can_add_monitor = True

    def config_lines(self):
        return ["output HEADLESS-%d resolution %dx%d position %d 0" % (i + 1, WIDTH, HEIGHT,
                                                                       i * WIDTH)
                for i in range(3)] + ["output * bg #ffffff solid_color"]

    def brighten(self):
        pass  # the outputs' own background is white

    def add_monitor(self):
        subprocess.run(["swaymsg", "create_output"], env=self.client_env(), check=True,
                       capture_output=True, timeout=10)
        return (2 * WIDTH, 0, WIDTH, HEIGHT)


class SwayNested(Sway):
    """A sway with three outputs, WL-1 to WL-3, each white where no window is, running as a
    client of the headless sway: each output is a window there, and closing that window takes
    the output away, as unplugging a monitor does. (A headless output of sway 1.7 cannot be
    disabled or removed.)"""
    name = "nested sway with three outputs"

    def start(self):
        super().start()
        outer = super().client_env()
        self.outer_env = outer
        config = os.path.join(self.state, "nested.config")
        with open(config, "w") as f:
            for output in ("WL-1", "WL-2", "WL-3"):
                f.write("output %s bg #ffffff solid_color\n" % output)
            f.write("xwayland disable\n")
        runtime = os.path.join(self.state, "nested-runtime")
        os.makedirs(runtime, mode=0o700)
        env = dict(outer, WLR_BACKENDS="wayland", WLR_WL_OUTPUTS="3", WLR_RENDERER="pixman",
                   XDG_RUNTIME_DIR=runtime,
                   WAYLAND_DISPLAY=os.path.join(self.runtime, outer["WAYLAND_DISPLAY"]))
        self.nested = self.spawn("nested-sway", ["sway", "-c", config], env)
        socket_path = wait_for(lambda: [p for p in glob.glob(os.path.join(runtime, "wayland-*"))
                                        if not p.endswith(".lock")], 20,
                               "the nested sway's Wayland socket")[0]
        ipc = wait_for(lambda: glob.glob(os.path.join(runtime, "sway-ipc.*.sock")), 20,
                       "the nested sway's IPC socket")[0]
        # Clients reach the nested sway by the socket's full path.
        self.env = {"WAYLAND_DISPLAY": socket_path, "SWAYSOCK": ipc}
        self.spawn("nested-wtype", ["wtype", "-s", "3000000", "-k", "F24"], self.client_env())
        time.sleep(0.3)

    def unplug(self, output):
        subprocess.run(["swaymsg", '[title="wlroots - %s"] kill' % output], env=self.outer_env,
                       check=True, capture_output=True, timeout=10)


# --- KWin (KDE Plasma) ----------------------------------------------------------------------

class WaylandWire:
    """Just enough of the Wayland wire protocol to bind one global and send requests to it."""

    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(path)
        self.next_id = 2
        self.globals = {}
        self.buffer = b""
        self.registry = self.new_id()
        self.send(1, 1, struct.pack("<I", self.registry))  # wl_display.get_registry
        self.roundtrip()

    def new_id(self):
        self.next_id += 1
        return self.next_id - 1

    @staticmethod
    def string(text):
        data = text.encode() + b"\0"
        return struct.pack("<I", len(data)) + data + b"\0" * (-len(data) % 4)

    def send(self, obj, opcode, args=b""):
        self.sock.sendall(struct.pack("<II", obj, ((8 + len(args)) << 16) | opcode) + args)

    def roundtrip(self):
        callback = self.new_id()
        self.send(1, 0, struct.pack("<I", callback))  # wl_display.sync
        while True:
            while len(self.buffer) < 8 or len(self.buffer) < (
                    struct.unpack_from("<I", self.buffer, 4)[0] >> 16):
                chunk = self.sock.recv(65536)
                if not chunk:
                    raise Failure("the compositor closed the connection")
                self.buffer += chunk
            obj, word = struct.unpack_from("<II", self.buffer)
            size, opcode = word >> 16, word & 0xFFFF
            body, self.buffer = self.buffer[8:size], self.buffer[size:]
            if obj == 1 and opcode == 0:  # wl_display.error
                raise Failure("Wayland protocol error: %r" % body)
            if obj == self.registry and opcode == 0:  # wl_registry.global
                name, length = struct.unpack_from("<II", body)
                interface = body[8:8 + length - 1].decode()
                version = struct.unpack_from("<I", body, 8 + length + (-length % 4))[0]
                self.globals[interface] = (name, version)
            if obj == callback and opcode == 0:  # wl_callback.done
                return

    def bind(self, interface, version):
        name, offered = self.globals[interface]
        obj = self.new_id()
        self.send(self.registry, 0, struct.pack("<I", name) + self.string(interface)
                  + struct.pack("<II", min(version, offered), obj))
        return obj


# evdev key codes, as org_kde_kwin_fake_input.keyboard_key takes them.
EVDEV_KEYS = {"Escape": 1}


class KWin(Session):
    name = "KWin"
    outputs = 1

    def start(self):
        env = dict(os.environ, KWIN_WAYLAND_NO_PERMISSION_CHECKS="1",
                   KWIN_SCREENSHOT_NO_PERMISSION_CHECKS="1", QT_QPA_PLATFORM="offscreen")
        kwin = os.path.join(os.path.dirname(os.environ["DORVANE_RECORD_DIR"]), "bin",
                            "kwin_wayland")
        self.compositor = self.spawn("kwin", [kwin, "--virtual", "--width", str(WIDTH),
                                              "--height", str(HEIGHT), "--output-count",
                                              str(self.outputs), "--xwayland",
                                              "--socket", "wayland-k", "--no-lockscreen"], env)
        wait_for(lambda: os.path.exists(os.path.join(self.runtime, "wayland-k")), 30,
                 "KWin's Wayland socket")
        self.env = {"WAYLAND_DISPLAY": "wayland-k"}
        self.env["DISPLAY"] = wait_for(lambda: self.x_display_of(self.compositor.pid), 30,
                                       "Xwayland")
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        wait_for(self.screenshot_ready, 30, "KWin's screenshot service")
        self.wire = WaylandWire(os.path.join(self.runtime, "wayland-k"))
        self.fake_input = self.wire.bind("org_kde_kwin_fake_input", 4)
        self.wire.send(self.fake_input, 0, self.wire.string("dorvane tests")
                       + self.wire.string("press keys like a user"))  # authenticate
        self.wire.roundtrip()

    def screenshot_ready(self):
        try:
            self.screenshot()
            return True
        except (GLib.Error, Failure):
            return False

    def screenshot(self):
        read_end, write_end = os.pipe()
        fds = Gio.UnixFDList.new()
        index = fds.append(write_end)
        os.close(write_end)
        try:
            reply, _ = self.bus.call_with_unix_fd_list_sync(
                "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2",
                "CaptureWorkspace", GLib.Variant("(a{sv}h)", ({}, index)),
                GLib.VariantType("(a{sv})"), Gio.DBusCallFlags.NONE, 10000, fds, None)
            del fds
            info = reply.unpack()[0]
            width, height, stride = info["width"], info["height"], info["stride"]
            data = b""
            with os.fdopen(read_end, "rb") as pipe:
                read_end = None
                while len(data) < stride * height:
                    chunk = pipe.read(stride * height - len(data))
                    if not chunk:
                        break
                    data += chunk
        finally:
            if read_end is not None:
                os.close(read_end)
        if len(data) < stride * height:
            raise Failure("short screenshot from KWin")
        rgb = bytearray(width * height * 3)
        for y in range(height):
            row = data[y * stride:y * stride + width * 4]
            out = y * width * 3
            rgb[out:out + width * 3:3] = row[2::4]
            rgb[out + 1:out + width * 3:3] = row[1::4]
            rgb[out + 2:out + width * 3:3] = row[0::4]
        return width, height, bytes(rgb)

    def key(self, name):
        for state in (1, 0):
            self.wire.send(self.fake_input, 10, struct.pack("<II", EVDEV_KEYS[name], state))
        self.wire.roundtrip()


# --- GNOME Shell / mutter -------------------------------------------------------------------

KEYSYMS = {"Escape": 0xFF1B, "Shift_L": 0xFFE1}
BTN_LEFT = 0x110

# GNOME Shell's top bar is black, so whether the overlay dims it would not show; painted white
# it does.
PANEL_EXTENSION = "white-panel@dorvane.test"
PANEL_FILES = {
    "metadata.json": '{"uuid": "%s", "name": "White panel", "description": "Paints the top '
                     'bar white", "shell-version": ["43"]}' % PANEL_EXTENSION,
    "extension.js": "function init() {}\nfunction enable() {}\nfunction disable() {}\n",
    "stylesheet.css": "#panel { background-color: #ffffff; }\n"
                      "#panel.login-screen, #panel.unlock-screen { background-color: #ffffff; }\n",
}


class Gnome(Session):
    name = "GNOME Shell"
    intruder_stays_below = False
    connectors = ["Meta-0"]

    def prepare_shell(self):
        """Installs the white-panel extension and returns a private, empty system bus: GNOME
        Shell asks the system bus for logind."""
        folder = os.path.join(os.environ["HOME"], ".local/share/gnome-shell/extensions",
                              PANEL_EXTENSION)
        os.makedirs(folder, exist_ok=True)
        for name, text in PANEL_FILES.items():
            with open(os.path.join(folder, name), "w") as f:
                f.write(text)
        system_bus = "unix:path=" + os.path.join(self.runtime, "system_bus")
        self.spawn("system-bus", ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                  "--address=" + system_bus])
        return system_bus

    def leave_overview(self):
        """The shell starts in the overview, which would keep every window out of sight. On a busy
        machine its start-up can still end in the overview after it was left, so it has to stay
        left for a while."""
        def left():
            try:
                if not self.property("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell",
                                     "OverviewActive"):
                    return True
                self.call("org.gnome.Shell", "/org/gnome/Shell",
                          "org.freedesktop.DBus.Properties", "Set",
                          GLib.Variant("(ssv)", ("org.gnome.Shell", "OverviewActive",
                                                 GLib.Variant("b", False))), None)
            except GLib.Error:
                pass
            return False

        def stays_left():
            if not left():
                return False
            time.sleep(3)
            return left()

        wait_for(stays_left, 60, "the shell to leave its overview", interval=0.5)
        time.sleep(0.5)

    def enable_panel_extension(self):
        def enabled():
            try:
                return self.call("org.gnome.Shell", "/org/gnome/Shell",
                                 "org.gnome.Shell.Extensions", "EnableExtension",
                                 GLib.Variant("(s)", (PANEL_EXTENSION,)), "(b)")[0]
            except GLib.Error:
                return False  # the shell exports its extension service a little later

        wait_for(enabled, 30, "the white-panel extension", interval=0.5)

    def start(self):
        system_bus = self.prepare_shell()
        self.spawn("pipewire", ["pipewire"])
        self.spawn("wireplumber", ["wireplumber"])
        env = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=system_bus)
        monitors = []
        for _ in self.connectors:
            monitors += ["--virtual-monitor", "%dx%d" % (WIDTH, HEIGHT)]
        self.compositor = self.spawn("gnome-shell", [
            "gnome-shell", "--headless", "--wayland"] + monitors
            + ["--wayland-display=wayland-m"], env)
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        wait_for(lambda: self.has_name("org.gnome.Mutter.RemoteDesktop")
                 and self.has_name("org.gnome.Shell"), 60, "GNOME Shell on the bus")
        self.env = {"WAYLAND_DISPLAY": "wayland-m"}
        self.env["DISPLAY"] = wait_for(lambda: self.x_display_of(self.compositor.pid), 30,
                                       "Xwayland's display")
        auth = glob.glob(os.path.join(self.runtime, ".mutter-Xwaylandauth.*"))
        if auth:
            self.env["XAUTHORITY"] = auth[0]

        remote = self.call("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                           "org.gnome.Mutter.RemoteDesktop", "CreateSession", None, "(o)")[0]
        self.remote = remote
        session_id = self.property("org.gnome.Mutter.RemoteDesktop", remote,
                                   "org.gnome.Mutter.RemoteDesktop.Session", "SessionId")
        cast = self.call("org.gnome.Mutter.ScreenCast", "/org/gnome/Mutter/ScreenCast",
                         "org.gnome.Mutter.ScreenCast", "CreateSession",
                         GLib.Variant("(a{sv})", ({"remote-desktop-session-id":
                                                   GLib.Variant("s", session_id)},)), "(o)")[0]
        # One stream per monitor, each with its PipeWire node, in the monitors' order.
        streams = [self.call("org.gnome.Mutter.ScreenCast", cast,
                             "org.gnome.Mutter.ScreenCast.Session", "RecordMonitor",
                             GLib.Variant("(sa{sv})", (connector, {})), "(o)")[0]
                   for connector in self.connectors]
        self.streams = streams
        self.stream = streams[0]
        found = {}

        def added(_conn, _sender, path, _iface, _signal, params):
            found[path] = params.unpack()[0]

        for stream in streams:
            self.bus.signal_subscribe("org.gnome.Mutter.ScreenCast",
                                      "org.gnome.Mutter.ScreenCast.Stream",
                                      "PipeWireStreamAdded", stream, None,
                                      Gio.DBusSignalFlags.NONE, added)
        self.call("org.gnome.Mutter.RemoteDesktop", remote,
                  "org.gnome.Mutter.RemoteDesktop.Session", "Start", None, None)
        context = GLib.MainContext.default()
        def streams_added():
            # Dispatching one event is not yet every stream.
            context.iteration(False)
            return len(found) == len(streams)

        wait_for(streams_added, 20, "the screen-cast streams", interval=0.02)
        self.nodes = [found[stream] for stream in streams]
        # The virtual keyboard appears with the first key.
        self.key("Shift_L")
        self.enable_panel_extension()
        self.leave_overview()
        time.sleep(1.0)

    def has_name(self, name):
        return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "NameHasOwner", GLib.Variant("(s)", (name,)), "(b)")[0]

    def call(self, dest, path, iface, method, args, reply):
        result = self.bus.call_sync(dest, path, iface, method, args,
                                    GLib.VariantType(reply) if reply else None,
                                    Gio.DBusCallFlags.NONE, 10000, None)
        return result.unpack() if result is not None else None

    def property(self, dest, path, iface, name):
        return self.call(dest, path, "org.freedesktop.DBus.Properties", "Get",
                         GLib.Variant("(ss)", (iface, name)), "(v)")[0]

    def screenshot(self):
        """The monitors side by side, as the shell lays them out."""
        shots = [self.shoot(node) for node in self.nodes]
        if len(shots) == 1:
            return WIDTH, HEIGHT, shots[0]
        row = WIDTH * 3
        joined = b"".join(shot[y * row:(y + 1) * row] for y in range(HEIGHT) for shot in shots)
        return WIDTH * len(shots), HEIGHT, joined

    def shoot(self, node):
        # The virtual monitor keeps its size, so raw rows of that size need no header.
        target = os.path.join(self.state, "shot.rgb")
        done = subprocess.run(
            ["gst-launch-1.0", "-q", "pipewiresrc", "path=%d" % node, "num-buffers=1",
             "!", "videoconvert", "!", "video/x-raw,format=RGB,width=%d,height=%d"
             % (WIDTH, HEIGHT), "!", "filesink", "location=" + target],
            capture_output=True, timeout=30)
        if done.returncode != 0:
            raise Failure("gst-launch: " + done.stderr.decode(errors="replace"))
        with open(target, "rb") as f:
            data = f.read()
        if len(data) != WIDTH * HEIGHT * 3:
            raise Failure("a screenshot of %d bytes" % len(data))
        return data

    def key(self, name):
        for pressed in (True, False):
            self.call("org.gnome.Mutter.RemoteDesktop", self.remote,
                      "org.gnome.Mutter.RemoteDesktop.Session", "NotifyKeyboardKeysym",
                      GLib.Variant("(ub)", (KEYSYMS[name], pressed)), None)

    def click_overlay(self):
        # Low on the left: the page's background there, clear of its buttons and of the window
        # the shell placed in the middle.
        session = "org.gnome.Mutter.RemoteDesktop.Session"
        self.call("org.gnome.Mutter.RemoteDesktop", self.remote, session,
                  "NotifyPointerMotionAbsolute",
                  GLib.Variant("(sdd)", (self.stream, 80.0, HEIGHT - 80.0)), None)
        time.sleep(0.2)
        for pressed in (True, False):
            self.call("org.gnome.Mutter.RemoteDesktop", self.remote, session,
                      "NotifyPointerButton", GLib.Variant("(ib)", (BTN_LEFT, pressed)), None)
            time.sleep(0.05)


# --- Xvfb + openbox (X11) -------------------------------------------------------------------

class Openbox(Session):
    name = "Xvfb + openbox"

    def start(self):
        self.start_x()
        env = self.client_env()
        self.spawn("openbox", ["openbox", "--sm-disable"], env)
        wait_for(lambda: b"window id" in subprocess.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env,
            capture_output=True).stdout, 10, "openbox")
        # Translucency shows only through a compositing manager.
        self.spawn("xcompmgr", ["xcompmgr"], env)
        time.sleep(0.3)

    def start_x(self):
        read_end, write_end = os.pipe()
        log = open(os.path.join(self.state, "xvfb.log"), "w")
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                 "%dx%dx24" % (WIDTH, HEIGHT), "-nolisten", "tcp"],
                                pass_fds=(write_end,), stdout=log, stderr=log,
                                start_new_session=True)
        os.close(write_end)
        self.processes.append(("xvfb", xvfb, log.name))
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise Failure("Xvfb did not start")
        self.env = {"DISPLAY": ":" + number}

    def screenshot(self):
        done = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"],
                              env=self.client_env(), capture_output=True, timeout=20)
        if done.returncode != 0:
            raise Failure("import: " + done.stderr.decode(errors="replace"))
        return read_ppm(done.stdout)

    def key(self, name):
        subprocess.run(["xdotool", "key", name], env=self.client_env(), check=True, timeout=10)


class KWinTwo(KWin):
    name = "KWin with two virtual outputs"
    outputs = 2
    monitors = [(0, 0, WIDTH, HEIGHT), (WIDTH, 0, WIDTH, HEIGHT)]
    can_click = True

    def click_at(self, x, y):
        fixed = struct.pack("<ii", x * 256, y * 256)
        self.wire.send(self.fake_input, 9, fixed)  # pointer_motion_absolute
        self.wire.roundtrip()
        time.sleep(0.2)
        for state in (1, 0):
            self.wire.send(self.fake_input, 2, struct.pack("<II", BTN_LEFT, state))  # button
            self.wire.roundtrip()
            time.sleep(0.05)


class GnomeTwo(Gnome):
    """Two virtual monitors. A white window maximized on each, through Xwayland, where a
    window can be placed on a monitor; the top bar above the first is painted white."""
    name = "GNOME Shell with two virtual monitors"
    connectors = ["Meta-0", "Meta-1"]
    monitors = [(0, 0, WIDTH, HEIGHT), (WIDTH, 0, WIDTH, HEIGHT)]

    can_click = True

    def backdrop_env(self):
        return dict(self.client_env(), GDK_BACKEND="x11")

    def click_at(self, x, y):
        monitor = x // WIDTH
        focus = self.x_focus()
        session = "org.gnome.Mutter.RemoteDesktop.Session"
        self.call("org.gnome.Mutter.RemoteDesktop", self.remote, session,
                  "NotifyPointerMotionAbsolute",
                  GLib.Variant("(sdd)", (self.streams[monitor], float(x - monitor * WIDTH),
                                         float(y))), None)
        time.sleep(0.2)
        for pressed in (True, False):
            self.call("org.gnome.Mutter.RemoteDesktop", self.remote, session,
                      "NotifyPointerButton", GLib.Variant("(ib)", (BTN_LEFT, pressed)), None)
            time.sleep(0.05)
        time.sleep(0.3)
        if self.x_focus() != focus:
            raise Failure("a click on the dimmed monitor moved the keyboard focus from %s to %s"
                          % (focus, self.x_focus()))

    can_change_primary = True

    def make_primary(self, index):
        """Makes the monitor at `index` primary, the layout as it is, as the display settings
        do."""
        config = ("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                  "org.gnome.Mutter.DisplayConfig")
        serial, monitors, logical, _ = self.call(*config, "GetCurrentState", None,
                                                 "(ua((ssss)a(siiddada{sv})a{sv})"
                                                 "a(iiduba(ssss)a{sv})a{sv})")
        current = {}
        for (connector, _, _, _), modes, _ in monitors:
            current[connector] = next(m[0] for m in modes if m[6].get("is-current"))
        layout = []
        for x, y, scale, transform, _, specs, _ in logical:
            primary = any(spec[0] == self.connectors[index] for spec in specs)
            layout.append((x, y, scale, transform, primary,
                           [(spec[0], current[spec[0]], {}) for spec in specs]))
        self.call(*config, "ApplyMonitorsConfig",
                  GLib.Variant("(uua(iiduba(ssa{sv}))a{sv})", (serial, 1, layout, {})), None)

    def x_focus(self):
        return subprocess.run(["xdotool", "getwindowfocus"], env=self.client_env(),
                              capture_output=True, text=True, timeout=10).stdout.strip()


SESSIONS = {"sway": Sway, "kwin": KWin, "gnome": Gnome, "openbox": Openbox,
            "sway-output-gone": SwayNested, "sway-two-monitors": SwayTwo,
            "kwin-two-monitors": KWinTwo,
            "gnome-two-monitors": GnomeTwo}
