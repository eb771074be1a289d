#pragma once
// The tray icon on the StatusNotifierItem tray (libayatana-appindicator3).

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "dorvane/shell/app.hpp"

namespace dorvane::shell::gtk {

class TrayIcon {
 public:
  // The indicator shows an icon by file name, so the image is written as a PNG into a private
  // folder of the user's runtime directory and removed again with the icon.
  static Result<std::unique_ptr<TrayIcon>> create(App& app, TrayIconSpec spec);
  ~TrayIcon();

  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

 private:
  TrayIcon(App& app, TrayIconSpec spec) : app_(app), spec_(std::move(spec)) {}
  static void on_activate(GtkMenuItem* item, gpointer self);

  App& app_;
  TrayIconSpec spec_;
  std::string folder_;
  std::string file_;
  GObject* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
};

}  // namespace dorvane::shell::gtk
