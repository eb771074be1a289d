#include "gtk/tray_icon.hpp"

#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <string_view>
#include <vector>

#include "dorvane/shell/context.hpp"
#include "gobject_ptr.hpp"
#include "gtk/icon_pixbuf.hpp"
#include "gtk/indicator.hpp"

namespace dorvane::shell::gtk {
namespace {

// The name of the pixels' file in the private folder.
constexpr const char* pixel_icon_name = "dorvane-tray";

Status write_png(const Icon& icon, const std::string& path) {
  const auto pixbuf = icon_pixbuf(icon);
  if (!pixbuf) return Status::failure("the tray icon's image is not RGBA of its size");
  GErrorPtr error;
  if (!gdk_pixbuf_save(pixbuf.get(), path.c_str(), "png", out(error), nullptr))
    return Status::failure(error->message);
  return {};
}

}  // namespace

Result<std::unique_ptr<TrayIcon>> TrayIcon::create(App& app, TrayIconSpec spec) {
  using R = Result<std::unique_ptr<TrayIcon>>;
  std::unique_ptr<TrayIcon> self(new TrayIcon(app, std::move(spec)));

  if (!self->spec_.icon_theme_path.empty()) {
    // A panel searches the theme path before its own icon theme's folders, so the lookup here
    // does the same: the theme's folder layout then comes from the installed hicolor theme even
    // where the theme path has no index of its own.
    self->theme_ = Ptr<GtkIconTheme>::adopt(gtk_icon_theme_new());
    gtk_icon_theme_prepend_search_path(self->theme_.get(), self->spec_.icon_theme_path.c_str());
    if (!self->themed(self->spec_.icon_name)) self->theme_ = {};
  }

  std::string theme_path = self->spec_.icon_theme_path;
  std::string shown = self->spec_.icon_name;
  if (!self->theme_) {
    GCharPtr folder(g_build_filename(g_get_user_runtime_dir(), "dorvane-pc-XXXXXX", nullptr));
    if (!g_mkdtemp_full(folder.get(), 0700))
      return R::failure("cannot make the tray icon's folder");
    self->files_.folder = folder.get();
    self->files_.file = self->files_.folder + "/" + pixel_icon_name + ".png";
    if (const auto status = write_png(self->spec_.icon, self->files_.file); !status.ok())
      return R::failure(status.error());
    theme_path = self->files_.folder;
    shown = pixel_icon_name;
  }

  self->menu_ = WidgetPtr<GtkWidget>(self->build_menu(self->spec_.menu.items));

  // The indicator has no tooltip and reports no clicks on the icon; its menu is the way in.
  const std::string id = app.context().identity.package_name + "-tray";
  self->indicator_ =
      Ptr<GObject>::adopt(G_OBJECT(make_indicator(id.c_str(), shown.c_str(), theme_path.c_str())));
  if (!self->indicator_) return R::failure("cannot make the tray icon");
  auto* indicator = APP_INDICATOR(self->indicator_.get());
  if (self->theme_) self->show_named(shown);
  // Panels that show a tooltip take it from the title.
  if (!self->spec_.tooltip.empty()) app_indicator_set_title(indicator, self->spec_.tooltip.c_str());
  app_indicator_set_menu(indicator, GTK_MENU(self->menu_.get()));
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  return self;
}

GtkWidget* TrayIcon::build_menu(const std::vector<MenuItem>& items) {
  GtkWidget* menu = gtk_menu_new();
  for (const auto& item : items) {
    GtkWidget* widget = item.checked ? gtk_check_menu_item_new_with_label(item.label.c_str())
                                     : gtk_menu_item_new_with_label(item.label.c_str());
    // Set before "activate" is connected: setting it activates the item.
    if (item.checked) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), *item.checked);
    gtk_widget_set_sensitive(widget, item.enabled);
    if (!item.submenu.empty()) {
      // The menu item owns its submenu from here on.
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), build_menu(item.submenu));
    } else {
      g_object_set_data_full(G_OBJECT(widget), "dorvane-id", g_strdup(item.id.c_str()), g_free);
      g_signal_connect(widget, "activate", G_CALLBACK(on_activate), this);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
    gtk_widget_show(widget);
  }
  return menu;
}

bool TrayIcon::themed(const std::string& name) const {
  if (!theme_ || name.empty()) return false;
  // Symbolic icons are drawn at 16 pixels; any size the theme has will do for the question.
  const Ptr<GtkIconInfo> info =
      Ptr<GtkIconInfo>::adopt(gtk_icon_theme_lookup_icon(theme_.get(), name.c_str(), 16, {}));
  if (!info) return false;
  // Found in the desktop's own folders only, it may be another version's, or go away with it.
  const char* file = gtk_icon_info_get_filename(info.get());
  const std::string folder = spec_.icon_theme_path + "/";
  return file && std::string_view(file).starts_with(folder);
}

void TrayIcon::show_named(const std::string& name) {
  app_indicator_set_icon_full(APP_INDICATOR(indicator_.get()), name.c_str(), spec_.tooltip.c_str());
}

void TrayIcon::update(Menu menu, std::string tooltip, std::string icon_name) {
  spec_.menu = std::move(menu);
  spec_.tooltip = std::move(tooltip);
  if (themed(icon_name)) {
    spec_.icon_name = std::move(icon_name);
    show_named(spec_.icon_name);
  }
  auto* indicator = APP_INDICATOR(indicator_.get());
  // The indicator holds the new menu before the old one is let go.
  WidgetPtr<GtkWidget> fresh(build_menu(spec_.menu.items));
  app_indicator_set_menu(indicator, GTK_MENU(fresh.get()));
  menu_ = std::move(fresh);
  app_indicator_set_title(indicator, spec_.tooltip.c_str());
}

TrayIcon::IconFiles::~IconFiles() {
  if (!file.empty()) unlink(file.c_str());
  if (!folder.empty()) rmdir(folder.c_str());
}

void TrayIcon::on_activate(GtkMenuItem* item, gpointer self_ptr) {
  auto* self = static_cast<TrayIcon*>(self_ptr);
  const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "dorvane-id"));
  if (self->spec_.on_menu_event && id) self->spec_.on_menu_event(self->app_, MenuEvent{id});
}

}  // namespace dorvane::shell::gtk
