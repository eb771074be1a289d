#include "gtk/monitor_tints.hpp"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <utility>

#include "gtk/dim.hpp"
#include "gtk/display_platform.hpp"
#include "gtk/keys.hpp"
#include "gtk/monitor_placement.hpp"

namespace dorvane::shell::gtk {

MonitorTints::MonitorTints(std::string name, std::function<void()> on_escape)
    : name_(std::move(name)), on_escape_(std::move(on_escape)) {}

MonitorTints::~MonitorTints() {
  for (auto& tint : tints_) g_signal_handlers_disconnect_by_data(tint->window.get(), this);
}

void MonitorTints::show(GdkDisplay* display, GdkMonitor* except) {
  std::erase_if(tints_, [&](const std::unique_ptr<Tint>& tint) {
    if (tint->monitor.get() != except && is_listed(display, tint->monitor.get())) return false;
    g_signal_handlers_disconnect_by_data(tint->window.get(), this);
    return true;
  });
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    if (monitor == except) continue;
    auto found = std::find_if(tints_.begin(), tints_.end(),
                              [&](const auto& tint) { return tint->monitor.get() == monitor; });
    Tint& tint = found != tints_.end() ? **found : *tints_.emplace_back(make(monitor));
    // A monitor rescaled or moved since the tint was put on it is covered as it is now; one
    // shown where it is stays untouched, as a window manager may take a repeated request as a
    // new one and settle the window anew.
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    GtkWidget* window = GTK_WIDGET(tint.window.get());
    if (!gtk_widget_get_visible(window) || !gdk_rectangle_equal(&area, &tint.placed)) {
      tint.placed = area;
      place(tint);
    }
    gtk_widget_show(window);
  }
}

void MonitorTints::hide() {
  for (auto& tint : tints_) gtk_widget_hide(GTK_WIDGET(tint->window.get()));
}

std::unique_ptr<MonitorTints::Tint> MonitorTints::make(GdkMonitor* monitor) {
  auto tint = std::make_unique<Tint>();
  tint->monitor = Ptr<GdkMonitor>::ref(monitor);
  tint->window = WidgetPtr<GtkWindow>(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
  GtkWindow* window = tint->window.get();
  gtk_window_set_decorated(window, FALSE);
  gtk_window_set_resizable(window, FALSE);
  gtk_window_set_skip_taskbar_hint(window, TRUE);
  gtk_window_set_skip_pager_hint(window, TRUE);
  // A click on a dimmed monitor leaves the keyboard with the overlay.
  gtk_window_set_accept_focus(window, FALSE);
  gtk_window_set_focus_on_map(window, FALSE);
  clear_background(window);
  keep_undecorated(window);
  if (cover_method() == CoverMethod::layer) {
    make_layer_surface(window, name_, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
    gtk_layer_set_monitor(window, monitor);
    // The compositor closes the surface when its output goes; the monitor's removal drops it.
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), this);
  } else {
    gtk_window_set_keep_above(window, TRUE);
  }
  g_signal_connect(window, "draw", G_CALLBACK(on_draw), nullptr);
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), this);
  return tint;
}

void MonitorTints::place(Tint& tint) {
  // Anchored to all four edges, a layer surface gets its output's size from the compositor.
  if (cover_method() == CoverMethod::layer) return;
  GtkWindow* window = tint.window.get();
  const GdkRectangle& area = tint.placed;
  // Sized to the monitor even where it is made fullscreen: a window manager leaves a window of
  // a fixed smaller size as it is.
  gtk_widget_set_size_request(GTK_WIDGET(window), area.width, area.height);
  gtk_window_resize(window, area.width, area.height);
  if (cover_method() == CoverMethod::fullscreen)
    fullscreen_on(window, tint.monitor.get());
  else
    gtk_window_move(window, area.x, area.y);
}

gboolean MonitorTints::on_draw(GtkWidget*, cairo_t* cr, gpointer) {
  paint_dim(cr);
  return TRUE;
}

gboolean MonitorTints::on_key(GtkWidget*, GdkEventKey* event, gpointer self_ptr) {
  auto* self = static_cast<MonitorTints*>(self_ptr);
  if (!closes(event) || !self->on_escape_) return FALSE;
  self->on_escape_();
  return TRUE;
}

gboolean MonitorTints::on_delete(GtkWidget* window, GdkEvent*, gpointer) {
  gtk_widget_hide(window);
  return TRUE;
}

}  // namespace dorvane::shell::gtk
