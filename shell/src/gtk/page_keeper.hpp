#pragma once
// Watches a window's page and reports what happens to it: loaded, lost (its web process gone or
// its load failed), no longer answering while shown. Shows the window once its page can paint,
// or after a second at most, and takes Esc before the page when asked to. What to do about a
// lost or silent page is the owner's decision; the keeper only loads and ends when told.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <string>

#include "dorvane/shell/app.hpp"
#include "gobject_ptr.hpp"
#include "gtk/timeout.hpp"

namespace dorvane::shell::gtk {

class PageKeeper {
 public:
  PageKeeper(GtkWindow* window, WebKitWebView* view, std::string uri,
             const WindowSettings& settings);
  PageKeeper(const PageKeeper&) = delete;
  PageKeeper& operator=(const PageKeeper&) = delete;
  ~PageKeeper() { detach(); }

  // Event-loop thread only. The window and its view must be alive until detach().
  void load();
  void end();
  void show();
  void hide();
  void focus();
  // Forgets the window and its view; every later call does nothing.
  void detach();

 private:
  enum class Page { loading, ready, lost };

  void reveal();
  void lost();
  void ping();
  void answered(unsigned generation);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error,
                                 gpointer self);
  static void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean on_reveal_due(gpointer self);
  static gboolean on_ping_due(gpointer self);
  static void on_pong(GObject* view, GAsyncResult* result, gpointer data);

  Ptr<GtkWindow> window_;
  Ptr<WebKitWebView> view_;
  std::string uri_;
  std::function<void()> on_page_ready_;
  std::function<void()> on_page_lost_;
  std::function<void(bool)> on_responsive_;
  std::function<void()> on_shown_;
  std::function<void()> on_escape_;

  Page page_ = Page::loading;
  bool load_failed_ = false;
  bool shown_ = false;         // asked to show, and not hidden since
  bool focus_wanted_ = false;  // focus asked for before the window could be shown
  Timeout reveal_due_;

  // While shown, the page, loaded or loading, is asked a trivial question every so often; one
  // left unanswered too long means its process has stopped (hung, or stopped by a signal).
  Timeout ping_due_;
  Ptr<GCancellable> pings_;  // cancelled with the page it asks
  unsigned ping_generation_ = 0;
  std::chrono::steady_clock::time_point ping_sent_{};
  bool ping_pending_ = false;
  bool silent_ = false;  // reported as not answering
  std::chrono::steady_clock::time_point load_started_{};
};

}  // namespace dorvane::shell::gtk
