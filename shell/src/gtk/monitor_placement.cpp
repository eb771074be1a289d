#include "gtk/monitor_placement.hpp"

namespace dorvane::shell::gtk {

GdkMonitor* primary_or_first(GdkDisplay* display) {
  if (GdkMonitor* primary = gdk_display_get_primary_monitor(display)) return primary;
  return gdk_display_get_n_monitors(display) > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
}

bool is_listed(GdkDisplay* display, GdkMonitor* monitor) {
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
    if (gdk_display_get_monitor(display, i) == monitor) return true;
  return false;
}

// Fullscreen where the window is, not on a monitor named by its number: GDK keeps its numbers
// when the primary monitor changes, and the X server then numbers the monitors anew, the
// primary first, so the window manager would take the number for another monitor.
void fullscreen_on(GtkWindow* window, GdkMonitor* monitor) {
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  GdkWindow* shown = gtk_widget_get_window(GTK_WIDGET(window));
  if (shown && gdk_window_is_viewable(shown) &&
      (gdk_window_get_state(shown) & GDK_WINDOW_STATE_FULLSCREEN))
    gtk_window_unfullscreen(window);
  gtk_window_move(window, area.x, area.y);
  gtk_window_fullscreen(window);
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
