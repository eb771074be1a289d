"""Ordinary windows of other programs, for the overlay to cover:

    clients.py backdrop STATE_DIR   a bright white window over the whole work area
    clients.py backdrop STATE_DIR N the same on monitor N alone: fullscreen there on Wayland,
                                    moved there and maximized on X11
    clients.py intruder STATE_DIR   a small magenta window that notes every key it gets

Each writes STATE_DIR/NAME.ready once it has been drawn on screen, and the intruder appends the
name of each key pressed in it to STATE_DIR/intruder.keys. Both are plain GTK 3 windows of the
session's default kind (Wayland where the session has it).
"""

import os
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

COLOURS = {"backdrop": "#ffffff", "intruder": "#ff00ff"}


def main():
    kind, state = sys.argv[1], sys.argv[2]
    monitor = int(sys.argv[3]) if len(sys.argv) > 3 else None
    ready_name = kind if monitor is None else "%s-%d" % (kind, monitor)
    window = Gtk.Window(title=kind.capitalize())
    css = Gtk.CssProvider()
    css.load_from_data(b"window { background: %s; }" % COLOURS[kind].encode())
    Gtk.StyleContext.add_provider_for_screen(Gdk.Screen.get_default(), css,
                                             Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)
    window.set_decorated(False)
    if kind == "backdrop" and monitor is not None:
        display = Gdk.Display.get_default()
        area = display.get_monitor(monitor).get_geometry()
        if type(display).__name__.startswith("X11"):
            window.move(area.x + 10, area.y + 10)
            window.maximize()
        else:
            window.fullscreen_on_monitor(Gdk.Screen.get_default(), monitor)
    elif kind == "backdrop":
        window.maximize()
    else:
        window.set_default_size(640, 400)
        # A text field, as a dialog asking for something would have, ready to take keys.
        entry = Gtk.Entry()
        window.add(entry)
        entry.set_opacity(0.0)

        def key(_widget, event):
            with open(os.path.join(state, "intruder.keys"), "a") as keys:
                keys.write(Gdk.keyval_name(event.keyval) + "\n")
            return False

        window.connect("key-press-event", key)
    window.connect("destroy", Gtk.main_quit)

    def mapped(*_):
        # A few frames later the compositor shows the window's contents.
        def ready():
            open(os.path.join(state, ready_name + ".ready"), "w").close()
            return False

        GLib.timeout_add(300, ready)
        return False

    window.connect("map-event", mapped)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
