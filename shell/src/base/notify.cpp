#include "dorvane/shell/notify.hpp"

#include <gio/gio.h>

#include <memory>

#include "gobject_ptr.hpp"

namespace dorvane::shell {
namespace {

struct Notification {
  std::string app_name;
  std::string summary;
};

// Whether it was shown is of no interest: the answer only ends the call.
void on_answered(GObject* bus, GAsyncResult* result, gpointer) {
  const GVariantPtr answer(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr));
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<Notification> notification(static_cast<Notification*>(data));
  const auto bus = Ptr<GDBusConnection>::adopt(g_bus_get_finish(result, nullptr));
  if (!bus) return;
  // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout); -1
  // leaves the time on screen to the server.
  g_dbus_connection_call(
      bus.get(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "org.freedesktop.Notifications", "Notify",
      g_variant_new("(susss@as@a{sv}i)", notification->app_name.c_str(), 0u, "",
                    notification->summary.c_str(), "", g_variant_new_strv(nullptr, 0),
                    g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0), -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_answered, nullptr);
}

}  // namespace

void notify(const std::string& app_name, const std::string& summary) {
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, new Notification{app_name, summary});
}

}  // namespace dorvane::shell
