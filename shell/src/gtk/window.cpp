#include "gtk/window.hpp"

#include <cmath>

#include "dorvane/core/links.hpp"
#include "dorvane/shell/gtk_access.hpp"
#include "gtk/application.hpp"
#include "gtk/bridge.hpp"
#include "gtk/display_platform.hpp"
#include "gtk/fitted_view.hpp"
#include "gtk/main_queue.hpp"
#include "gtk/monitor_cover.hpp"

namespace dorvane::shell::gtk {
namespace {

// The web view shows our own pages only; every other address is refused here, and links meant
// for the desktop are handed over by the opener before they get this far.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!uri || !core::is_same_origin(uri, app_origin)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

void make_transparent(GtkWindow* window, WebKitWebView* view) {
  clear_background(window);
  const GdkRGBA clear = {0, 0, 0, 0};
  webkit_web_view_set_background_color(view, &clear);
}

}  // namespace

Result<std::shared_ptr<WebWindow>> WebWindow::create(GtkApp& app, const WindowSettings& s) {
  using R = Result<std::shared_ptr<WebWindow>>;
  if (s.label.empty()) return R::failure("a window needs a label");
  std::shared_ptr<WebWindow> self(new WebWindow(app, s.label));

  self->content_ = Ptr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  install_bridge(self->content_.get(), app.page_scripts());
  g_signal_connect(self->content_.get(), "script-message-with-reply-received::" BRIDGE_HANDLER,
                   G_CALLBACK(on_script_message), self.get());

  // The window holds the view while both live; this reference keeps it until the window is gone.
  self->view_ = Ptr<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context(), "user-content-manager",
                   self->content_.get(), "settings", app.web_settings(), nullptr))));
  WebKitWebView* view = self->view_.get();
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), self.get());

  self->window_ = WidgetPtr<GtkWindow>(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)));
  GtkWindow* window = self->window_.get();
  gtk_window_set_title(window, s.title.c_str());
  gtk_window_set_decorated(window, s.decorations);
  gtk_window_set_resizable(window, s.resizable);
  gtk_window_set_keep_above(window, s.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, s.skip_taskbar);
  const int width = static_cast<int>(std::lround(s.width));
  const int height = static_cast<int>(std::lround(s.height));
  gtk_window_set_default_size(window, width, height);
  gtk_widget_set_size_request(GTK_WIDGET(window), width, height);
  gtk_window_move(window, static_cast<int>(std::lround(s.x)), static_cast<int>(std::lround(s.y)));
  if (s.transparent) make_transparent(window, view);
  if (!s.decorations) keep_undecorated(window);
  if (s.cover_monitor && !s.fit_to.empty())
    self->fitted_ = std::make_unique<FittedView>(view, self->content_.get(), s.fit_to);
  if (s.cover_monitor)
    self->cover_ = std::make_unique<MonitorCover>(
        window, view, self->fitted_ ? self->fitted_->backdrop() : nullptr,
        app.context().identity.package_name, s.on_surface_closed, s.on_escape);
  if (self->fitted_) {
    gtk_container_add(GTK_CONTAINER(window), self->fitted_->widget());
  } else {
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
  }
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), self.get());
  if (s.on_close_request) {
    self->on_close_request_ = s.on_close_request;
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), self.get());
  }

  self->keeper_ =
      std::make_unique<PageKeeper>(window, view, std::string(app_origin) + "/" + s.page, s);
  self->keeper_->load();
  if (s.visible) {
    self->keeper_->show();
    self->keeper_->focus();
  }
  return self;
}

WebWindow::WebWindow(GtkApp& app, std::string label) : app_(app), label_(std::move(label)) {}

WebWindow::~WebWindow() { destroy(); }

void WebWindow::destroy() {
  if (window_) tear_down(/*already_destroyed=*/false);
}

// The one way the window goes, whether we end it or others do (the window manager, GTK as the
// program ends): what watches it goes first, then the window, then the view it held.
void WebWindow::tear_down(bool already_destroyed) {
  if (keeper_) keeper_->detach();
  cover_.reset();
  fitted_.reset();
  g_signal_handlers_disconnect_by_data(window_.get(), this);
  g_signal_handlers_disconnect_by_data(view_.get(), this);
  g_signal_handlers_disconnect_by_data(content_.get(), this);
  if (already_destroyed)
    window_.forget();
  else
    window_.reset();
  view_.reset();
}

// A new document starts without listeners; the old one's went with it.
void WebWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self_ptr) {
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<WebWindow*>(self_ptr)->listeners_.clear();
}

// The window stays: its owner decides what a close means.
gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self_ptr) {
  static_cast<WebWindow*>(self_ptr)->on_close_request_();
  return TRUE;
}

void WebWindow::on_destroy(GtkWidget*, gpointer self_ptr) {
  auto* self = static_cast<WebWindow*>(self_ptr);
  self->tear_down(/*already_destroyed=*/true);
  self->app_.window_destroyed(self->label_);
}

gboolean WebWindow::on_script_message(WebKitUserContentManager*, JSCValue* message,
                                      WebKitScriptMessageReply* reply, gpointer self_ptr) {
  auto* self = static_cast<WebWindow*>(self_ptr);
  self->app_.handle_call(*self, message, reply);
  return TRUE;  // the call holds its own reference to the reply
}

void WebWindow::when_alive(void (*op)(WebWindow&)) {
  on_main([self = shared_from_this(), op] {
    if (self->window_) op(*self);
  });
}

// The keeper shows the window once its page can paint, and focuses it then.
void WebWindow::show() {
  when_alive([](WebWindow& w) {
    if (w.cover_) w.cover_->before_show();
    w.keeper_->show();
  });
}

void WebWindow::hide() {
  when_alive([](WebWindow& w) {
    w.keeper_->hide();
    if (w.cover_) w.cover_->hidden();
  });
}

void WebWindow::set_focus() {
  when_alive([](WebWindow& w) { w.keeper_->focus(); });
}

void WebWindow::load_page() {
  when_alive([](WebWindow& w) { w.keeper_->load(); });
}

void WebWindow::end_page() {
  when_alive([](WebWindow& w) { w.keeper_->end(); });
}

void WebWindow::rest() {
  when_alive([](WebWindow& w) { w.app_.rest_window(w.label_); });
}

void WebWindow::let_go() {
  when_alive([](WebWindow& w) {
    if (w.cover_) w.cover_->let_go();
  });
}

void WebWindow::take_back() {
  when_alive([](WebWindow& w) {
    if (w.cover_) w.cover_->take_back();
  });
}

void WebWindow::eval(std::string script) {
  on_main([self = shared_from_this(), script = std::move(script)] {
    if (self->view_)
      webkit_web_view_evaluate_javascript(self->view_.get(), script.c_str(),
                                          static_cast<gssize>(script.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
  });
}

void WebWindow::unlisten(const std::string& event, std::int64_t id) {
  auto it = listeners_.find(event);
  if (it == listeners_.end()) return;
  it->second.erase(id);
  if (it->second.empty()) listeners_.erase(it);
}

bool WebWindow::listens(std::string_view event) const { return listeners_.contains(event); }

}  // namespace dorvane::shell::gtk

namespace dorvane::shell {

GtkWindow* gtk_window_of(Window& window) {
  auto* web_window = dynamic_cast<gtk::WebWindow*>(&window);
  return web_window ? web_window->gtk_window() : nullptr;
}

WebKitWebView* web_view_of(Window& window) {
  auto* web_window = dynamic_cast<gtk::WebWindow*>(&window);
  return web_window ? web_window->web_view() : nullptr;
}

}  // namespace dorvane::shell
