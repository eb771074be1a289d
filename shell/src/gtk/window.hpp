#pragma once
// A top-level window with its web view, known to the application by its label.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "dorvane/shell/app.hpp"
#include "gobject_ptr.hpp"
#include "gtk/page_keeper.hpp"
#include "gtk/widget_ptr.hpp"

namespace dorvane::shell::gtk {

class FittedView;
class GtkApp;
class MonitorCover;

class WebWindow final : public Window, public std::enable_shared_from_this<WebWindow> {
 public:
  static Result<std::shared_ptr<WebWindow>> create(GtkApp& app, const WindowSettings& settings);
  ~WebWindow() override;

  const std::string& label() const override { return label_; }
  void show() override;
  void hide() override;
  void set_focus() override;
  void eval(std::string script) override;
  void load_page() override;
  void end_page() override;
  void rest() override;
  void let_go() override;
  void take_back() override;

  // Event-loop thread only.
  GtkWindow* gtk_window() const { return window_.get(); }
  WebKitWebView* web_view() const { return view_.get(); }
  void listen(const std::string& event, std::int64_t id) { listeners_[event].insert(id); }
  void unlisten(const std::string& event, std::int64_t id);
  bool listens(std::string_view event) const;
  void destroy();

 private:
  WebWindow(GtkApp& app, std::string label);
  void when_alive(void (*op)(WebWindow&));
  void tear_down(bool already_destroyed);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* message,
                                    WebKitScriptMessageReply* reply, gpointer self);

  GtkApp& app_;
  std::string label_;
  // Null once the window is destroyed, by us or by others; the view goes with it.
  WidgetPtr<GtkWindow> window_;
  Ptr<WebKitWebView> view_;
  Ptr<WebKitUserContentManager> content_;
  std::unique_ptr<PageKeeper> keeper_;
  std::map<std::string, std::set<std::int64_t>, std::less<>> listeners_;
  std::unique_ptr<FittedView> fitted_;   // for a window that shows one element of its page
  std::unique_ptr<MonitorCover> cover_;  // for a window that covers a monitor
  std::function<void()> on_close_request_;
};

}  // namespace dorvane::shell::gtk
