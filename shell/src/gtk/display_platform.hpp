#pragma once
// How this desktop lets a window cover a whole monitor, above everything else. Wayland
// compositors ignore the window hints that do this on X11, so the means depends on the
// compositor. The choice is made once, when the user-interface module starts: part of it is
// which of GDK's backends to use, so it begins before GTK opens its display.

#include <gtk/gtk.h>

namespace dorvane::shell::gtk {

enum class CoverMethod {
  // An X11 window manager: an undecorated window kept above and sized to the monitor; made
  // fullscreen on it where the manager still keeps it off part of the monitor.
  sized,
  // A compositor without layer-shell (GNOME's): fullscreen on the monitor and kept above,
  // through Xwayland when the session offers it, since only there it stays translucent.
  fullscreen,
  // The wlr-layer-shell protocol (wlroots compositors, KWin): a surface on the overlay layer,
  // anchored to the monitor's four edges.
  layer,
};

// Before GTK opens its display: asks the Wayland compositor GTK would connect to for its
// globals, and lets GDK use X11 only when the compositor has no layer-shell but an Xwayland
// display is offered. Leaves a backend that GDK_BACKEND names alone.
void prepare_display();

// After GTK opened its display: settles the method for the backend actually in use.
void settle_display();

CoverMethod cover_method();

// An undecorated window on Wayland draws no frame, but GTK 3 still asks for the server's
// (KWin then adds a title bar); this tells the compositor the window decorates itself.
void keep_undecorated(GtkWindow* window);

// A window whose own drawing shows what is behind it: an RGBA visual where the screen has one,
// and no theme background (GTK declares a window with an opaque theme background opaque to the
// compositor, and Wayland compositors then draw it on black).
void clear_background(GtkWindow* window);

}  // namespace dorvane::shell::gtk
