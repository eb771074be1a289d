#pragma once
// Dims every monitor but the one the overlay covers, so that nobody working on another monitor
// misses the countdown. Each tint is a plain window painting the overlay's dim, with no web view,
// above everything by the same means as the overlay, and never taking the keyboard: Esc reaches
// the overlay wherever the pointer is.

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gobject_ptr.hpp"
#include "gtk/widget_ptr.hpp"

namespace dorvane::shell::gtk {

class MonitorTints {
 public:
  // `name` tells the compositor what the surfaces are; `on_escape` hears Esc pressed in a tint,
  // should one ever get the keyboard.
  MonitorTints(std::string name, std::function<void()> on_escape);
  MonitorTints(const MonitorTints&) = delete;
  MonitorTints& operator=(const MonitorTints&) = delete;
  ~MonitorTints();

  // Tints every monitor of the display but `except`, as the display lists them now: tints of
  // monitors gone are dropped, and new monitors get one.
  void show(GdkDisplay* display, GdkMonitor* except);
  void hide();

 private:
  struct Tint {
    Ptr<GdkMonitor> monitor;
    WidgetPtr<GtkWindow> window;
    GdkRectangle placed{};  // the monitor's geometry when the window was last put on it
  };

  std::unique_ptr<Tint> make(GdkMonitor* monitor);
  static void place(Tint& tint);
  static gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer);
  static gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean on_delete(GtkWidget* window, GdkEvent*, gpointer);

  std::string name_;
  std::function<void()> on_escape_;
  std::vector<std::unique_ptr<Tint>> tints_;
};

}  // namespace dorvane::shell::gtk
