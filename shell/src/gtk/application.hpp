#pragma once
// The application handle of the user-interface module.

#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <mutex>

#include "dorvane/shell/builder.hpp"
#include "gobject_ptr.hpp"

namespace dorvane::shell::gtk {

class WebWindow;
class TrayIcon;

class GtkApp final : public App {
 public:
  // Throws std::invalid_argument when the permission documents are malformed.
  explicit GtkApp(AppParts parts);
  ~GtkApp() override;

  const Context& context() const override { return parts_.context; }
  StateMap& states() override { return parts_.states; }

  std::shared_ptr<Window> get_window(std::string_view label) override;
  Result<std::optional<core::Monitor>> primary_monitor() override;
  Result<std::vector<core::Monitor>> available_monitors() override;
  Result<std::shared_ptr<Window>> build_window(const WindowSettings& settings) override;
  Status emit(std::string_view event, const nlohmann::json& payload) override;
  Status make_tray(TrayIconSpec spec) override;
  Status update_tray(Menu menu, std::string tooltip, std::string icon_name) override;
  void post(std::function<void()> work) override;
  TimerId start_timer(std::chrono::milliseconds delay, std::function<void()> work) override;
  void stop_timer(TimerId id) override;
  void exit(int code) override;
  [[noreturn]] void run() override;

  // For the page bridge.
  void handle_call(WebWindow& window, JSCValue* message, WebKitScriptMessageReply* reply);
  void window_destroyed(const std::string& label);
  // Destroys the window without ending the application, and with the last web view gone, the
  // web context too, which ends the network process.
  void rest_window(const std::string& label);
  // Made for the first web view, and again for the first after a rest.
  WebKitWebContext* web_context();
  WebKitSettings* web_settings() const { return web_settings_.get(); }
  // The plug-ins' page scripts followed by the context's.
  const std::vector<std::string>& page_scripts() const { return page_scripts_; }

 private:
  std::shared_ptr<WebWindow> find(std::string_view label);
  [[noreturn]] void finish(int code);

  AppParts parts_;
  core::PermissionTable permissions_;
  Ptr<WebKitWebContext> web_context_;
  Ptr<WebKitSettings> web_settings_;
  std::vector<std::string> page_scripts_;
  std::mutex windows_mutex_;  // the hand-off thread looks windows up too
  std::map<std::string, std::shared_ptr<WebWindow>, std::less<>> windows_;
  std::unique_ptr<TrayIcon> tray_;
  int exit_code_ = 0;
  bool running_ = false;
};

}  // namespace dorvane::shell::gtk
