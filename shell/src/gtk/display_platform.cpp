#include "gtk/display_platform.hpp"

#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <gtk-layer-shell/gtk-layer-shell.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstring>

#include "gobject_ptr.hpp"

namespace dorvane::shell::gtk {
namespace {

struct Probe {
  bool wayland = false;      // GTK would open a Wayland display
  bool layer_shell = false;  // and the compositor offers zwlr_layer_shell_v1
};

Probe probe;
CoverMethod method = CoverMethod::sized;

void on_global(void* data, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
  if (std::strcmp(interface, "zwlr_layer_shell_v1") == 0)
    static_cast<Probe*>(data)->layer_shell = true;
}

void on_global_remove(void*, wl_registry*, std::uint32_t) {}

// Connects the way GDK's Wayland backend does (WAYLAND_DISPLAY, else "wayland-0") and lists
// the compositor's globals once.
Probe probe_wayland() {
  Probe found;
  wl_display* display = wl_display_connect(nullptr);
  if (!display) return found;
  found.wayland = true;
  static const wl_registry_listener listener = {on_global, on_global_remove};
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &listener, &found);
  wl_display_roundtrip(display);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return found;
}

bool has_value(const char* name) {
  const char* value = g_getenv(name);
  return value && *value;
}

void on_realize(GtkWidget* widget, gpointer) {
  GdkWindow* window = gtk_widget_get_window(widget);
  if (window && GDK_IS_WAYLAND_WINDOW(window)) gdk_wayland_window_announce_csd(window);
}

}  // namespace

void prepare_display() {
  // A backend the user named is kept, and probing would only cost time.
  if (has_value("GDK_BACKEND")) return;
  probe = probe_wayland();
  // GNOME's compositor draws a fullscreen Wayland window on black, losing the translucency,
  // and places an ordinary one under its top bar; an X11 window through Xwayland, fullscreen
  // and kept above, stays translucent over everything.
  if (probe.wayland && !probe.layer_shell && has_value("DISPLAY")) gdk_set_allowed_backends("x11");
}

void settle_display() {
  GdkDisplay* display = gdk_display_get_default();
  if (display && GDK_IS_WAYLAND_DISPLAY(display)) {
    // Making a layer surface on a compositor without the protocol aborts, so GTK is asked too.
    method = gtk_layer_is_supported() ? CoverMethod::layer : CoverMethod::fullscreen;
  } else if (probe.wayland || has_value("WAYLAND_DISPLAY")) {
    // X11 inside a Wayland session: Xwayland's windows are placed by the compositor, which
    // keeps a sized window under its panels.
    method = CoverMethod::fullscreen;
  } else {
    method = CoverMethod::sized;
  }
}

CoverMethod cover_method() { return method; }

void keep_undecorated(GtkWindow* window) {
  g_signal_connect(window, "realize", G_CALLBACK(on_realize), nullptr);
}

void clear_background(GtkWindow* window) {
  gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
  auto css = Ptr<GtkCssProvider>::adopt(gtk_css_provider_new());
  gtk_css_provider_load_from_data(css.get(), "window { background-color: transparent; }", -1,
                                  nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                 GTK_STYLE_PROVIDER(css.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_window_get_screen(window)))
    gtk_widget_set_visual(GTK_WIDGET(window), visual);
}

}  // namespace dorvane::shell::gtk
