#pragma once
// The tray icon on the StatusNotifierItem tray (libayatana-appindicator3).

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "dorvane/shell/app.hpp"
#include "gobject_ptr.hpp"
#include "gtk/widget_ptr.hpp"

namespace dorvane::shell::gtk {

class TrayIcon {
 public:
  // The indicator shows an icon by file name, so the image is written as a PNG into a private
  // folder of the user's runtime directory and removed again with the icon.
  static Result<std::unique_ptr<TrayIcon>> create(App& app, TrayIconSpec spec);

  // Takes the place of the menu and tooltip it was made with.
  void update(Menu menu, std::string tooltip);

  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

 private:
  TrayIcon(App& app, TrayIconSpec spec) : app_(app), spec_(std::move(spec)) {}
  static void on_activate(GtkMenuItem* item, gpointer self);
  // A new menu, floating, with every item's activation coming to this icon.
  GtkWidget* build_menu(const std::vector<MenuItem>& items);

  // The private folder and the image in it, removed when the icon goes.
  struct IconFiles {
    IconFiles() = default;
    IconFiles(const IconFiles&) = delete;
    IconFiles& operator=(const IconFiles&) = delete;
    ~IconFiles();
    std::string folder;
    std::string file;
  };

  App& app_;
  TrayIconSpec spec_;
  // Members go in reverse order: the indicator first, then its menu, then the files.
  IconFiles files_;
  WidgetPtr<GtkWidget> menu_;
  Ptr<GObject> indicator_;
};

}  // namespace dorvane::shell::gtk
