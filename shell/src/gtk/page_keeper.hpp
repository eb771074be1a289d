#pragma once
// Keeps a window's page able to answer. The window is shown once its page can paint, or after a
// second at most; Esc is taken by the window while the page cannot take it; a page whose web
// process is lost is loaded again into a fresh one, a few times at most; and once the window has
// stayed hidden a while, the page is loaded again into a fresh process so that what the painted
// page held is given back.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "dorvane/core/reload_budget.hpp"
#include "dorvane/shell/app.hpp"
#include "gobject_ptr.hpp"

namespace dorvane::shell::gtk {

// A GLib timeout owned by its holder: removed when restarted, stopped or destroyed.
class Timeout {
 public:
  Timeout() = default;
  Timeout(const Timeout&) = delete;
  Timeout& operator=(const Timeout&) = delete;
  ~Timeout() { stop(); }

  void start(std::chrono::milliseconds delay, GSourceFunc fire, gpointer data);
  void stop();
  // For the callback, which removes its source by returning G_SOURCE_REMOVE.
  void fired() { id_ = 0; }
  bool running() const { return id_ != 0; }

 private:
  guint id_ = 0;
};

class PageKeeper {
 public:
  PageKeeper(GtkWindow* window, WebKitWebView* view, std::string uri,
             const WindowSettings& settings);
  PageKeeper(const PageKeeper&) = delete;
  PageKeeper& operator=(const PageKeeper&) = delete;
  ~PageKeeper() { detach(); }

  // Event-loop thread only. The window and its view must be alive until detach().
  void load();
  void show();
  void hide();
  void focus();
  // Forgets the window and its view; every later call does nothing.
  void detach();

 private:
  enum class Page { loading, ready, lost };

  void reveal();
  void lost(WebKitWebProcessTerminationReason reason);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self);
  static void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer self);
  static gboolean on_reveal_due(gpointer self);
  static gboolean on_hidden_long_enough(gpointer self);

  Ptr<GtkWindow> window_;
  Ptr<WebKitWebView> view_;
  std::string uri_;
  std::function<void()> on_page_ready_;
  std::function<void()> on_dismiss_;
  std::optional<std::chrono::milliseconds> fresh_page_after_hide_;

  Page page_ = Page::loading;
  bool load_failed_ = false;
  bool shown_ = false;         // asked to show, and not hidden since
  bool focus_wanted_ = false;  // focus asked for before the window could be shown
  Timeout reveal_due_;
  Timeout hidden_long_enough_;
  core::ReloadBudget budget_;
};

}  // namespace dorvane::shell::gtk
