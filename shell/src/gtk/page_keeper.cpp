#include "gtk/page_keeper.hpp"

#include <gdk/gdkkeysyms.h>

#include <memory>

#include "gtk/keys.hpp"

namespace dorvane::shell::gtk {
namespace {

using namespace std::chrono_literals;

// A page that is slow to load must not hold the window back longer than this: the user asked
// for it, and Esc works without the page.
constexpr auto longest_wait_for_page = 1000ms;

// How often a shown page is asked whether it answers, and how long an answer may take. A page
// busy painting answers within milliseconds; one that has not answered in three seconds, on a
// machine however loaded, is stuck.
constexpr auto ping_interval = 1000ms;
constexpr auto longest_wait_for_answer = 3000ms;
// A page loads in well under a second; one still loading this long after its load began, on a
// machine however loaded, is stuck (its process stopped before the page was ready).
constexpr auto longest_load = 8000ms;

// What a question to the page carries to its answer.
struct Ping {
  PageKeeper* keeper;
  unsigned generation;
};

}  // namespace

PageKeeper::PageKeeper(GtkWindow* window, WebKitWebView* view, std::string uri,
                       const WindowSettings& settings)
    : window_(Ptr<GtkWindow>::ref(window)),
      view_(Ptr<WebKitWebView>::ref(view)),
      uri_(std::move(uri)),
      on_page_ready_(settings.on_page_ready),
      on_page_lost_(settings.on_page_lost),
      on_responsive_(settings.on_responsive),
      on_shown_(settings.on_shown),
      on_escape_(settings.on_escape),
      pings_(Ptr<GCancellable>::adopt(g_cancellable_new())) {
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_terminated), this);
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), this);
}

void PageKeeper::detach() {
  reveal_due_.stop();
  ping_due_.stop();
  g_cancellable_cancel(pings_.get());
  if (view_) g_signal_handlers_disconnect_by_data(view_.get(), this);
  if (window_) g_signal_handlers_disconnect_by_data(window_.get(), this);
  view_.reset();
  window_.reset();
}

// The same path for the first load and every later one: WebKit starts a fresh web process for a
// view whose process is gone.
void PageKeeper::load() {
  if (!view_) return;
  page_ = Page::loading;
  load_started_ = std::chrono::steady_clock::now();
  webkit_web_view_load_uri(view_.get(), uri_.c_str());
}

void PageKeeper::end() {
  if (view_) webkit_web_view_terminate_web_process(view_.get());
}

void PageKeeper::show() {
  if (!window_) return;
  shown_ = true;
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
  ping_due_.stop();
  gtk_widget_hide(GTK_WIDGET(window_.get()));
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
  if (on_responsive_ && !ping_due_.running()) ping_due_.start(ping_interval, on_ping_due, this);
  if (on_shown_) on_shown_();
}

void PageKeeper::lost() {
  page_ = Page::lost;
  // Questions to the old process are not answered, and say nothing of the next one.
  g_cancellable_cancel(pings_.get());
  pings_ = Ptr<GCancellable>::adopt(g_cancellable_new());
  ++ping_generation_;
  ping_pending_ = false;
  silent_ = false;
  if (on_page_lost_)
    on_page_lost_();
  else
    load();
}

void PageKeeper::ping() {
  if (!view_ || page_ == Page::lost) return;
  const auto now = std::chrono::steady_clock::now();
  // Before its page is there, a question is answered by WebKit itself rather than the page's
  // process, so a page that hangs while it loads is told by how long the load takes; else it
  // would leave a shown window with nothing in it.
  if (page_ == Page::loading) {
    if (!silent_ && now - load_started_ >= longest_load) {
      silent_ = true;
      on_responsive_(false);
    }
    return;
  }
  if (ping_pending_) {
    if (!silent_ && now - ping_sent_ >= longest_wait_for_answer) {
      silent_ = true;
      on_responsive_(false);
    }
    return;
  }
  ping_pending_ = true;
  ping_sent_ = now;
  webkit_web_view_evaluate_javascript(view_.get(), "0", -1, nullptr, nullptr, pings_.get(), on_pong,
                                      new Ping{this, ++ping_generation_});
}

void PageKeeper::answered(unsigned generation) {
  if (generation != ping_generation_) return;
  ping_pending_ = false;
  if (std::exchange(silent_, false)) on_responsive_(true);
}

void PageKeeper::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self_ptr) {
  auto* self = static_cast<PageKeeper*>(self_ptr);
  if (event == WEBKIT_LOAD_STARTED) {
    self->page_ = Page::loading;
    self->load_failed_ = false;
    self->load_started_ = std::chrono::steady_clock::now();
  } else if (event == WEBKIT_LOAD_FINISHED) {
    // A failed load finishes too, with no page that could answer.
    if (std::exchange(self->load_failed_, false)) {
      self->lost();
      return;
    }
    self->page_ = Page::ready;
    // Late, but there: whatever was said of it while it loaded no longer holds.
    self->silent_ = false;
    if (self->shown_) self->reveal();
    if (self->on_page_ready_) self->on_page_ready_();
  }
}

// No error page of WebKit's: a page that failed to load is a page lost. A load cancelled by the
// next one is no failure.
gboolean PageKeeper::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error,
                                    gpointer self_ptr) {
  if (!g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
    static_cast<PageKeeper*>(self_ptr)->load_failed_ = true;
  return TRUE;
}

void PageKeeper::on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                               gpointer self_ptr) {
  static_cast<PageKeeper*>(self_ptr)->lost();
}

// Runs before the window hands the key to the web view, so Esc (and Alt+F4) works whatever the
// page is doing: loading, stuck, or gone.
gboolean PageKeeper::on_key(GtkWidget*, GdkEventKey* event, gpointer self_ptr) {
  auto* self = static_cast<PageKeeper*>(self_ptr);
  if (!closes(event) || !self->on_escape_) return FALSE;
  self->on_escape_();
  return TRUE;
}

gboolean PageKeeper::on_reveal_due(gpointer self_ptr) {
  auto* self = static_cast<PageKeeper*>(self_ptr);
  self->reveal_due_.fired();
  self->reveal();
  return G_SOURCE_REMOVE;
}

gboolean PageKeeper::on_ping_due(gpointer self_ptr) {
  static_cast<PageKeeper*>(self_ptr)->ping();
  return G_SOURCE_CONTINUE;
}

void PageKeeper::on_pong(GObject* view, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<Ping> ping(static_cast<Ping*>(data));
  GErrorPtr error;
  const auto value = Ptr<JSCValue>::adopt(
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, out(error)));
  // Cancelled: the keeper, or the page it asked, is gone.
  if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  ping->keeper->answered(ping->generation);
}

}  // namespace dorvane::shell::gtk
