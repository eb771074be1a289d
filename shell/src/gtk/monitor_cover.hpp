#pragma once
// Keeps one window over a whole monitor, above every other window and with the keyboard, while
// it is shown: by the means the display platform chose. Each showing covers the primary
// monitor of that moment, so a monitor plugged in, unplugged or rescaled while the program is
// resident is followed; while shown, the other monitors are dimmed, and monitors added,
// removed or made primary are followed as they come.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "gobject_ptr.hpp"
#include "gtk/monitor_tints.hpp"
#include "gtk/timeout.hpp"

namespace dorvane::shell::gtk {

class MonitorCover {
 public:
  // Before the window is realized. `backdrop`, when there is one, is what the window shows
  // around its view; `name` tells the compositor what the surface is; `on_closed` hears when
  // the compositor takes the surface away; `on_escape`, Esc pressed where the keyboard reaches
  // a dimmed monitor.
  MonitorCover(GtkWindow* window, WebKitWebView* view, GtkWidget* backdrop, const std::string& name,
               std::function<void()> on_closed, std::function<void()> on_escape);
  ~MonitorCover();
  MonitorCover(const MonitorCover&) = delete;
  MonitorCover& operator=(const MonitorCover&) = delete;

  // Right before the window is shown: moves it onto the current primary monitor.
  void before_show();
  // Right after it is hidden: lets the keyboard go.
  void hidden();
  // While shown: other windows may come above it and have the keyboard, until take_back() or
  // the next showing.
  void let_go();
  void take_back();

 private:
  static gboolean on_map(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEvent*, gpointer self);
  static void on_active(GObject*, GParamSpec*, gpointer self);
  static gboolean on_press(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_monitors_changed(gpointer self);

  void place(GdkMonitor* monitor);
  void follow_monitors();
  void tint_the_rest();
  GdkDisplay* display() const;

  void check_geometry();
  void grab_keyboard();
  void release_keyboard();
  void ask_for_keyboard_again();
  void watch_keyboard();
  void hold_the_screen(bool hold);

  GtkWindow* window_;
  WebKitWebView* view_;
  GtkWidget* backdrop_;
  std::function<void()> on_closed_;
  Ptr<GdkMonitor> monitor_;  // the one covered by the current showing
  GdkRectangle area_{};      // its geometry, in logical units
  bool showing_ = false;
  bool fullscreen_ = false;  // made fullscreen on `monitor_`
  bool let_go_ = false;
  bool grabbed_ = false;
  int grab_attempts_ = 0;
  Timeout grab_retry_;
  Timeout keyboard_again_;
  Timeout keyboard_watch_;
  MonitorTints tints_;
  Timeout monitors_changed_;
};

}  // namespace dorvane::shell::gtk
