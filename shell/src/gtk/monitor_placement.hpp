#pragma once
// Puts a window over one whole monitor, by the means the display platform chose: shared by the
// overlay's own window and the tints on the other monitors.

#include <gtk-layer-shell/gtk-layer-shell.h>
#include <gtk/gtk.h>

#include <string>

namespace dorvane::shell::gtk {

// The monitor the overlay covers: the primary one, or the first listed where none is primary.
GdkMonitor* primary_or_first(GdkDisplay* display);

// Whether the display still lists the monitor.
bool is_listed(GdkDisplay* display, GdkMonitor* monitor);

// Fullscreen on that monitor; a window already fullscreen on another one is moved there.
void fullscreen_on(GtkWindow* window, GdkMonitor* monitor);

// Before the window is realized: a surface on the overlay layer, anchored to the four edges of
// its output and over panels too. `name` tells the compositor what the surface is.
void make_layer_surface(GtkWindow* window, const std::string& name,
                        GtkLayerShellKeyboardMode keyboard);

}  // namespace dorvane::shell::gtk
