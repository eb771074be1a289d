#include "gtk/page_keeper.hpp"

#include <gdk/gdkkeysyms.h>

namespace dorvane::shell::gtk {
namespace {

using namespace std::chrono_literals;

// A page that is slow to load must not hold the window back longer than this: the user asked
// for it, and Esc works without the page.
constexpr auto longest_wait_for_page = 1000ms;

// A page whose process is lost more often than this is given up until the window is shown again.
constexpr int reloads_allowed = 3;
constexpr auto reload_period = 60s;

}  // namespace

void Timeout::start(std::chrono::milliseconds delay, GSourceFunc fire, gpointer data) {
  stop();
  id_ = g_timeout_add(static_cast<guint>(delay.count()), fire, data);
}

void Timeout::stop() {
  if (id_) g_source_remove(std::exchange(id_, 0));
}

PageKeeper::PageKeeper(GtkWindow* window, WebKitWebView* view, std::string uri,
                       const WindowSettings& settings)
    : window_(Ptr<GtkWindow>::ref(window)),
      view_(Ptr<WebKitWebView>::ref(view)),
      uri_(std::move(uri)),
      on_page_ready_(settings.on_page_ready),
      on_dismiss_(settings.on_dismiss),
      fresh_page_after_hide_(settings.fresh_page_after_hide),
      budget_(reloads_allowed, reload_period) {
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_terminated), this);
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), this);
}

void PageKeeper::detach() {
  reveal_due_.stop();
  hidden_long_enough_.stop();
  if (view_) g_signal_handlers_disconnect_by_data(view_.get(), this);
  if (window_) g_signal_handlers_disconnect_by_data(window_.get(), this);
  view_.reset();
  window_.reset();
}

// The same path for the first load, a lost process and a recycled one: WebKit starts a fresh
// web process for a view whose process is gone.
void PageKeeper::load() {
  if (!view_) return;
  page_ = Page::loading;
  webkit_web_view_load_uri(view_.get(), uri_.c_str());
}

void PageKeeper::show() {
  if (!window_) return;
  hidden_long_enough_.stop();
  shown_ = true;
  // A page given up on gets one more try whenever the user asks for the window again.
  if (page_ == Page::lost) load();
  if (page_ == Page::ready || gtk_widget_get_visible(GTK_WIDGET(window_.get())))
    reveal();
  else if (!reveal_due_.running())
    reveal_due_.start(longest_wait_for_page, on_reveal_due, this);
}

void PageKeeper::hide() {
  if (!window_) return;
  shown_ = false;
  focus_wanted_ = false;
  reveal_due_.stop();
  gtk_widget_hide(GTK_WIDGET(window_.get()));
  if (fresh_page_after_hide_)
    hidden_long_enough_.start(*fresh_page_after_hide_, on_hidden_long_enough, this);
}

void PageKeeper::focus() {
  if (!window_) return;
  if (shown_ && !gtk_widget_get_visible(GTK_WIDGET(window_.get()))) {
    focus_wanted_ = true;
    return;
  }
  gtk_window_present(window_.get());
  gtk_widget_grab_focus(GTK_WIDGET(view_.get()));
}

void PageKeeper::reveal() {
  reveal_due_.stop();
  if (!window_ || !shown_) return;
  gtk_widget_show(GTK_WIDGET(window_.get()));
  if (std::exchange(focus_wanted_, false)) focus();
}

void PageKeeper::lost(WebKitWebProcessTerminationReason reason) {
  page_ = Page::lost;
  hidden_long_enough_.stop();
  // Ending the process after a hide is our own doing and always followed by a fresh load.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API ||
      budget_.allow(core::ReloadBudget::Clock::now())) {
    load();
    return;
  }
  // The page stays unloaded and the window is taken down; the next showing tries again.
  if (on_dismiss_) on_dismiss_();
}

void PageKeeper::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self_ptr) {
  auto* self = static_cast<PageKeeper*>(self_ptr);
  if (event == WEBKIT_LOAD_STARTED) {
    self->page_ = Page::loading;
    self->load_failed_ = false;
  } else if (event == WEBKIT_LOAD_FINISHED) {
    // A failed load finishes too, with no page that could answer.
    if (self->load_failed_) {
      self->page_ = Page::lost;
      return;
    }
    self->page_ = Page::ready;
    if (self->shown_) self->reveal();
    if (self->on_page_ready_) self->on_page_ready_();
  }
}

gboolean PageKeeper::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*,
                                    gpointer self_ptr) {
  static_cast<PageKeeper*>(self_ptr)->load_failed_ = true;
  return FALSE;
}

void PageKeeper::on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer self_ptr) {
  static_cast<PageKeeper*>(self_ptr)->lost(reason);
}

// Runs before the window hands the key to the web view. A page that is still loading, or has
// no process, would never see the key, and the overlay would keep the screen.
gboolean PageKeeper::on_key(GtkWidget*, GdkEventKey* event, gpointer self_ptr) {
  auto* self = static_cast<PageKeeper*>(self_ptr);
  if (event->keyval != GDK_KEY_Escape || self->page_ == Page::ready) return FALSE;
  if (self->on_dismiss_) self->on_dismiss_();
  return TRUE;
}

gboolean PageKeeper::on_reveal_due(gpointer self_ptr) {
  auto* self = static_cast<PageKeeper*>(self_ptr);
  self->reveal_due_.fired();
  self->reveal();
  return G_SOURCE_REMOVE;
}

gboolean PageKeeper::on_hidden_long_enough(gpointer self_ptr) {
  auto* self = static_cast<PageKeeper*>(self_ptr);
  self->hidden_long_enough_.fired();
  // A page still loading, or given up on, has nothing painted to give back.
  if (!self->shown_ && self->page_ == Page::ready && self->view_)
    webkit_web_view_terminate_web_process(self->view_.get());
  return G_SOURCE_REMOVE;
}

}  // namespace dorvane::shell::gtk
