#include "gtk/monitor_cover.hpp"

#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <gtk-layer-shell/gtk-layer-shell.h>

#include <utility>

#include "gtk/display_platform.hpp"
#include "gtk/monitor_placement.hpp"

namespace dorvane::shell::gtk {
namespace {

using namespace std::chrono_literals;

// Tries to take the keyboard while another client holds it, for about two seconds.
constexpr int grab_attempts = 20;
constexpr auto grab_retry = 100ms;
// Long enough for the compositor to see the surface without the keyboard for one commit.
constexpr auto keyboard_again = 50ms;
// How often a shown layer surface checks that it still has the keyboard: a compositor that
// gives it away does not always say so in a way GTK reports as a change.
constexpr auto keyboard_watch = 500ms;
// Monitors come and go in bursts (a dock plugged in, a layout applied): followed once the burst
// is over, well within a second.
constexpr auto monitors_settle = 100ms;

bool on_x11(GtkWindow* window) {
  return GDK_IS_X11_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window)));
}

// Sets the layer surface's keyboard mode and commits it at once: left to GTK's next frame, two
// changes in a row could reach the compositor as one, which is no change at all.
void set_keyboard_mode(GtkWindow* window, GtkLayerShellKeyboardMode mode) {
  gtk_layer_set_keyboard_mode(window, mode);
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk_window && GDK_IS_WAYLAND_WINDOW(gdk_window))
    if (wl_surface* surface = gdk_wayland_window_get_wl_surface(gdk_window))
      wl_surface_commit(surface);
}

}  // namespace

MonitorCover::MonitorCover(GtkWindow* window, WebKitWebView* view, GtkWidget* backdrop,
                           const std::string& name, std::function<void()> on_closed,
                           std::function<void()> on_escape)
    : window_(window),
      view_(view),
      backdrop_(backdrop),
      on_closed_(std::move(on_closed)),
      tints_(name, std::move(on_escape)) {
  if (cover_method() == CoverMethod::layer) {
    make_layer_surface(window, name, GTK_LAYER_SHELL_KEYBOARD_MODE_EXCLUSIVE);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), this);
  }
  g_signal_connect(window, "map-event", G_CALLBACK(on_map), this);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window, "notify::is-active", G_CALLBACK(on_active), this);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_press), this);
  if (backdrop) g_signal_connect(backdrop, "button-press-event", G_CALLBACK(on_press), this);
  // The primary monitor changing is told only as the screen's monitors changing (on X11).
  g_signal_connect_swapped(display(), "monitor-added", G_CALLBACK(on_monitors_changed), this);
  g_signal_connect_swapped(display(), "monitor-removed", G_CALLBACK(on_monitors_changed), this);
  g_signal_connect_swapped(gtk_window_get_screen(window), "monitors-changed",
                           G_CALLBACK(on_monitors_changed), this);
}

MonitorCover::~MonitorCover() {
  hidden();
  g_signal_handlers_disconnect_by_data(window_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  if (backdrop_) g_signal_handlers_disconnect_by_data(backdrop_, this);
  g_signal_handlers_disconnect_by_data(display(), this);
  g_signal_handlers_disconnect_by_data(gtk_window_get_screen(window_), this);
}

GdkDisplay* MonitorCover::display() const { return gtk_widget_get_display(GTK_WIDGET(window_)); }

void MonitorCover::before_show() {
  GdkWindow* shown = gtk_widget_get_window(GTK_WIDGET(window_));
  const bool in_place = showing_ && shown && gdk_window_is_viewable(shown);
  showing_ = true;
  if (let_go_) hold_the_screen(true);
  GdkMonitor* monitor = primary_or_first(display());
  // Asked again to cover the monitor it covers, a window manager may take it as a new request
  // and settle the window anew (GNOME Shell with two monitors then shows its top bar above it).
  if (monitor && !(in_place && monitor == monitor_.get())) place(monitor);
}

void MonitorCover::place(GdkMonitor* monitor) {
  monitor_ = Ptr<GdkMonitor>::ref(monitor);
  gdk_monitor_get_geometry(monitor, &area_);
  if (cover_method() == CoverMethod::layer) {
    // Anchored to all four edges, the surface gets the output's size from the compositor;
    // a size of its own would only keep it from shrinking with the output.
    gtk_widget_set_size_request(GTK_WIDGET(window_), -1, -1);
    gtk_window_set_default_size(window_, 1, 1);
    gtk_layer_set_monitor(window_, monitor);
    return;
  }
  gtk_widget_set_size_request(GTK_WIDGET(window_), area_.width, area_.height);
  gtk_window_resize(window_, area_.width, area_.height);
  switch (cover_method()) {
    case CoverMethod::layer:
      break;
    case CoverMethod::fullscreen:
      fullscreen_on(window_, monitor);
      fullscreen_ = true;
      break;
    case CoverMethod::sized:
      gtk_window_move(window_, area_.x, area_.y);
      // A window manager that kept the window off part of one monitor does so again.
      if (fullscreen_) fullscreen_on(window_, monitor);
      break;
  }
}

void MonitorCover::hidden() {
  showing_ = false;
  monitors_changed_.stop();
  tints_.hide();
  grab_retry_.stop();
  keyboard_watch_.stop();
  release_keyboard();
  // A keyboard asked for anew just before the hide would otherwise stay off into the next
  // showing, until the watch noticed.
  if (keyboard_again_.running()) {
    keyboard_again_.stop();
    set_keyboard_mode(window_, GTK_LAYER_SHELL_KEYBOARD_MODE_EXCLUSIVE);
  }
}

void MonitorCover::let_go() {
  if (!showing_ || let_go_) return;
  grab_retry_.stop();
  keyboard_again_.stop();
  keyboard_watch_.stop();
  release_keyboard();
  hold_the_screen(false);
  // A prompt of the system's may come up on any monitor.
  tints_.hide();
}

void MonitorCover::take_back() {
  if (!showing_ || !let_go_) return;
  hold_the_screen(true);
  gtk_window_present(window_);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  grab_attempts_ = 0;
  grab_keyboard();
  watch_keyboard();
  tint_the_rest();
}

// Above every other window with the keyboard, or, while a prompt of the system's needs them,
// below them: on a layer surface, the bottom layer, focused only when clicked.
void MonitorCover::hold_the_screen(bool hold) {
  let_go_ = !hold;
  if (cover_method() == CoverMethod::layer) {
    gtk_layer_set_layer(window_,
                        hold ? GTK_LAYER_SHELL_LAYER_OVERLAY : GTK_LAYER_SHELL_LAYER_BOTTOM);
    set_keyboard_mode(window_, hold ? GTK_LAYER_SHELL_KEYBOARD_MODE_EXCLUSIVE
                                    : GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND);
  } else {
    gtk_window_set_keep_above(window_, hold);
  }
}

gboolean MonitorCover::on_map(GtkWidget*, GdkEvent*, gpointer self_ptr) {
  auto* self = static_cast<MonitorCover*>(self_ptr);
  if (!self->showing_) return FALSE;
  self->check_geometry();
  self->grab_attempts_ = 0;
  self->grab_keyboard();
  self->watch_keyboard();
  self->tint_the_rest();
  return FALSE;
}

void MonitorCover::tint_the_rest() {
  if (!showing_ || let_go_) return;
  GdkMonitor* covered = primary_or_first(display());
  if (!covered) return;
  tints_.show(display(), covered);
}

void MonitorCover::on_monitors_changed(gpointer self_ptr) {
  auto* self = static_cast<MonitorCover*>(self_ptr);
  if (!self->showing_) return;
  self->monitors_changed_.start(
      monitors_settle,
      [](gpointer self_ptr) -> gboolean {
        auto* self = static_cast<MonitorCover*>(self_ptr);
        self->monitors_changed_.fired();
        self->follow_monitors();
        return G_SOURCE_REMOVE;
      },
      self);
}

// The page goes to the primary monitor of now, and every other monitor is dimmed. A layer
// surface whose output went is closed by the compositor, and comes back through on_closed.
void MonitorCover::follow_monitors() {
  if (!showing_) return;
  GdkMonitor* primary = primary_or_first(display());
  if (!primary) return;
  const bool still_there = monitor_ && is_listed(display(), monitor_.get());
  if (primary != monitor_.get() && (still_there || cover_method() != CoverMethod::layer)) {
    // A window manager that follows the change itself may put a mapped window back on the
    // monitor it was on (GNOME Shell), and then takes no move for it: mapped afresh, the window
    // is placed where it asks.
    GdkWindow* shown = gtk_widget_get_window(GTK_WIDGET(window_));
    const bool remap =
        cover_method() != CoverMethod::layer && shown && gdk_window_is_viewable(shown);
    if (remap) gtk_widget_hide(GTK_WIDGET(window_));
    place(primary);
    if (remap) gtk_widget_show(GTK_WIDGET(window_));
  }
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (window && gdk_window_is_viewable(window)) tint_the_rest();
}

void MonitorCover::watch_keyboard() {
  if (cover_method() != CoverMethod::layer || keyboard_watch_.running()) return;
  keyboard_watch_.start(
      keyboard_watch,
      [](gpointer self_ptr) -> gboolean {
        auto* self = static_cast<MonitorCover*>(self_ptr);
        if (!gtk_window_is_active(self->window_)) self->ask_for_keyboard_again();
        return G_SOURCE_CONTINUE;
      },
      this);
}

gboolean MonitorCover::on_configure(GtkWidget*, GdkEvent*, gpointer self_ptr) {
  auto* self = static_cast<MonitorCover*>(self_ptr);
  if (self->showing_) self->check_geometry();
  return FALSE;
}

// Where the window manager put the window is checked rather than trusted: one that keeps
// windows off its panels (GNOME Shell on X11 puts this one under its top bar) leaves part of
// the monitor uncovered, and fullscreen is the request every manager lets cover it all.
void MonitorCover::check_geometry() {
  if (cover_method() != CoverMethod::sized || fullscreen_) return;
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!window || !gdk_window_is_viewable(window)) return;
  int x = 0, y = 0;
  gdk_window_get_origin(window, &x, &y);
  if (x == area_.x && y == area_.y && gdk_window_get_width(window) >= area_.width &&
      gdk_window_get_height(window) >= area_.height)
    return;
  GdkDisplay* display = gdk_window_get_display(window);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, area_.x + area_.width / 2,
                                                         area_.y + area_.height / 2);
  if (!monitor) return;
  fullscreen_ = true;
  fullscreen_on(window_, monitor);
}

// On X11 a window opened later takes the keyboard focus even from a window kept above; a grab
// keeps the keys with the overlay while it is shown, as end-of-session dialogs hold them.
void MonitorCover::grab_keyboard() {
  grab_retry_.stop();
  if (!showing_ || let_go_ || grabbed_ || !on_x11(window_)) return;
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!window) return;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
  if (gdk_seat_grab(seat, window, GDK_SEAT_CAPABILITY_KEYBOARD, TRUE, nullptr, nullptr, nullptr,
                    nullptr) == GDK_GRAB_SUCCESS) {
    grabbed_ = true;
    return;
  }
  // Another client holds the keyboard for a moment, or the window is not viewable yet.
  if (++grab_attempts_ >= grab_attempts) return;
  grab_retry_.start(
      grab_retry,
      [](gpointer self_ptr) -> gboolean {
        auto* self = static_cast<MonitorCover*>(self_ptr);
        self->grab_retry_.fired();
        self->grab_keyboard();
        return G_SOURCE_REMOVE;
      },
      this);
}

void MonitorCover::release_keyboard() {
  if (!grabbed_) return;
  grabbed_ = false;
  gdk_seat_ungrab(gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window_))));
}

// A compositor may give a window opened later the keyboard even from an exclusive layer surface
// (KWin 5.27 does); it hands it back when the surface asks for it anew, with the keyboard off
// for one commit and then on again.
void MonitorCover::ask_for_keyboard_again() {
  if (cover_method() != CoverMethod::layer || let_go_ || keyboard_again_.running()) return;
  set_keyboard_mode(window_, GTK_LAYER_SHELL_KEYBOARD_MODE_NONE);
  keyboard_again_.start(
      keyboard_again,
      [](gpointer self_ptr) -> gboolean {
        auto* self = static_cast<MonitorCover*>(self_ptr);
        self->keyboard_again_.fired();
        set_keyboard_mode(self->window_, GTK_LAYER_SHELL_KEYBOARD_MODE_EXCLUSIVE);
        return G_SOURCE_REMOVE;
      },
      this);
}

void MonitorCover::on_active(GObject*, GParamSpec*, gpointer self_ptr) {
  auto* self = static_cast<MonitorCover*>(self_ptr);
  if (self->showing_ && !self->let_go_ && !gtk_window_is_active(self->window_))
    self->ask_for_keyboard_again();
}

// Where nothing keeps a window opened later from coming above and taking the keyboard (GNOME
// Shell), a click on the overlay, on its page or on the dim around it, gives the keyboard back to
// it. The click still reaches the page.
gboolean MonitorCover::on_press(GtkWidget*, GdkEvent* event, gpointer self_ptr) {
  auto* self = static_cast<MonitorCover*>(self_ptr);
  if (!self->showing_ || gtk_window_is_active(self->window_)) return FALSE;
  gtk_window_present_with_time(self->window_, gdk_event_get_time(event));
  gtk_widget_grab_focus(GTK_WIDGET(self->view_));
  self->ask_for_keyboard_again();
  // One chain of attempts at a time: grab_keyboard() stops a pending retry before it tries.
  self->grab_attempts_ = 0;
  self->grab_keyboard();
  return FALSE;
}

// gtk-layer-shell closes the window when the compositor closes its surface (the output it was
// on went away). The window is kept, hidden, for the owner to show again.
gboolean MonitorCover::on_delete(GtkWidget*, GdkEvent*, gpointer self_ptr) {
  auto* self = static_cast<MonitorCover*>(self_ptr);
  if (self->on_closed_) self->on_closed_();
  return TRUE;
}

}  // namespace dorvane::shell::gtk
