#include "gtk/tray_icon.hpp"

#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <vector>

#include "dorvane/shell/context.hpp"
#include "gobject_ptr.hpp"
#include "gtk/indicator.hpp"

namespace dorvane::shell::gtk {
namespace {

constexpr const char* icon_name = "dorvane-tray";

Status write_png(const Icon& icon, const std::string& path) {
  if (icon.rgba.size() != std::size_t{icon.width} * icon.height * 4 || icon.width == 0)
    return "the tray icon's image is not RGBA of its size";
  auto pixbuf = Ptr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(
      icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
      static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr));
  GError* error = nullptr;
  if (!gdk_pixbuf_save(pixbuf.get(), path.c_str(), "png", &error, nullptr)) {
    std::string text = error->message;
    g_error_free(error);
    return text;
  }
  return {};
}

}  // namespace

Result<std::unique_ptr<TrayIcon>> TrayIcon::create(App& app, TrayIconSpec spec) {
  using R = Result<std::unique_ptr<TrayIcon>>;
  std::unique_ptr<TrayIcon> self(new TrayIcon(app, std::move(spec)));

  GCharPtr folder(g_build_filename(g_get_user_runtime_dir(), "dorvane-pc-XXXXXX", nullptr));
  if (!g_mkdtemp_full(folder.get(), 0700)) return R::failure("cannot make the tray icon's folder");
  self->folder_ = folder.get();
  self->file_ = self->folder_ + "/" + icon_name + ".png";
  if (auto error = write_png(self->spec_.icon, self->file_)) return R::failure(*error);

  self->menu_ = gtk_menu_new();
  g_object_ref_sink(self->menu_);
  for (const auto& item : self->spec_.menu.items) {
    GtkWidget* widget = gtk_menu_item_new_with_label(item.label.c_str());
    gtk_widget_set_sensitive(widget, item.enabled);
    g_object_set_data_full(G_OBJECT(widget), "dorvane-id", g_strdup(item.id.c_str()), g_free);
    g_signal_connect(widget, "activate", G_CALLBACK(on_activate), self.get());
    gtk_menu_shell_append(GTK_MENU_SHELL(self->menu_), widget);
    gtk_widget_show(widget);
  }

  // The indicator has no tooltip and reports no clicks on the icon; its menu is the way in.
  const std::string id = app.context().identity.package_name + "-tray";
  AppIndicator* indicator = make_indicator(id.c_str(), icon_name, self->folder_.c_str());
  if (!indicator) return R::failure("cannot make the tray icon");
  self->indicator_ = G_OBJECT(indicator);
  // Panels that show a tooltip take it from the title.
  if (!self->spec_.tooltip.empty()) app_indicator_set_title(indicator, self->spec_.tooltip.c_str());
  app_indicator_set_menu(indicator, GTK_MENU(self->menu_));
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  return self;
}

TrayIcon::~TrayIcon() {
  if (indicator_) g_object_unref(indicator_);
  if (menu_) {
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }
  if (!file_.empty()) unlink(file_.c_str());
  if (!folder_.empty()) rmdir(folder_.c_str());
}

void TrayIcon::on_activate(GtkMenuItem* item, gpointer self_ptr) {
  auto* self = static_cast<TrayIcon*>(self_ptr);
  const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "dorvane-id"));
  if (self->spec_.on_menu_event && id) self->spec_.on_menu_event(self->app_, MenuEvent{id});
}

}  // namespace dorvane::shell::gtk
