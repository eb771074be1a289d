#include "gtk/monitor_placement.hpp"

namespace dorvane::shell::gtk {
namespace {

int index_of(GdkDisplay* display, GdkMonitor* monitor) {
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
    if (gdk_display_get_monitor(display, i) == monitor) return i;
  return 0;
}

}  // namespace

GdkMonitor* primary_or_first(GdkDisplay* display) {
  if (GdkMonitor* primary = gdk_display_get_primary_monitor(display)) return primary;
  return gdk_display_get_n_monitors(display) > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
}

bool is_listed(GdkDisplay* display, GdkMonitor* monitor) {
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
    if (gdk_display_get_monitor(display, i) == monitor) return true;
  return false;
}

void fullscreen_on(GtkWindow* window, GdkMonitor* monitor) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  gtk_window_fullscreen_on_monitor(window, gtk_window_get_screen(window),
                                   index_of(display, monitor));
}

void make_layer_surface(GtkWindow* window, const std::string& name,
                        GtkLayerShellKeyboardMode keyboard) {
  gtk_layer_init_for_window(window);
  gtk_layer_set_namespace(window, name.c_str());
  gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_OVERLAY);
  for (auto edge : {GTK_LAYER_SHELL_EDGE_LEFT, GTK_LAYER_SHELL_EDGE_RIGHT, GTK_LAYER_SHELL_EDGE_TOP,
                    GTK_LAYER_SHELL_EDGE_BOTTOM})
    gtk_layer_set_anchor(window, edge, TRUE);
  // Over panels too, whatever room they keep for themselves.
  gtk_layer_set_exclusive_zone(window, -1);
  gtk_layer_set_keyboard_mode(window, keyboard);
}

}  // namespace dorvane::shell::gtk
