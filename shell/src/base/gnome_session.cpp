#include "gnome_session.hpp"

#include <gio/gdesktopappinfo.h>

#include <string>

#include "gobject_ptr.hpp"

namespace dorvane::shell {
namespace {

constexpr const char* inhibitor_interface = "org.gnome.SessionManager.Inhibitor";
// A service that does not answer within this long is taken as absent for this reading.
constexpr int timeout_ms = 1000;
// gnome-session's flag for an inhibitor that holds off logging out.
constexpr guint32 inhibits_logout = 1;

std::optional<std::string> text(GDBusConnection* bus, const char* path, const char* method,
                                GCancellable* cancel) {
  const GVariantPtr reply(call_sync(bus, gnome_session, path, inhibitor_interface, method, nullptr,
                                    "(s)", timeout_ms, cancel));
  if (!reply) return std::nullopt;
  const gchar* value = nullptr;
  g_variant_get(reply.get(), "(&s)", &value);
  return std::string(value);
}

// "org.gnome.TextEditor" is known to people as "Text Editor".
std::string application_name(const std::string& app_id) {
  if (app_id.empty()) return app_id;
  const bool named_as_entry = app_id.size() > 8 && app_id.ends_with(".desktop");
  const auto info = Ptr<GDesktopAppInfo>::adopt(
      g_desktop_app_info_new((named_as_entry ? app_id : app_id + ".desktop").c_str()));
  if (!info) return app_id;
  const char* name = g_app_info_get_name(G_APP_INFO(info.get()));
  return name && *name ? name : app_id;
}

}  // namespace

GVariant* call_sync(GDBusConnection* bus, const char* name, const char* path, const char* interface,
                    const char* method, GVariant* parameters, const char* reply_type,
                    int timeout_ms, GCancellable* cancel) {
  // Nothing is started for the asking: a service that is not running is not there.
  return g_dbus_connection_call_sync(bus, name, path, interface, method, parameters,
                                     G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                     timeout_ms, cancel, nullptr);
}

std::optional<std::vector<core::PowerHolder>> logout_inhibitors(GDBusConnection* bus, bool by_name,
                                                                GCancellable* cancel) {
  const GVariantPtr reply(call_sync(bus, gnome_session, gnome_session_path, gnome_session,
                                    "GetInhibitors", nullptr, "(ao)", timeout_ms, cancel));
  if (!reply) return std::nullopt;
  std::vector<core::PowerHolder> holders;
  const GVariantPtr paths(g_variant_get_child_value(reply.get(), 0));
  GVariantIter iter;
  g_variant_iter_init(&iter, paths.get());
  const gchar* path = nullptr;
  while (g_variant_iter_next(&iter, "&o", &path)) {
    const GVariantPtr flags(call_sync(bus, gnome_session, path, inhibitor_interface, "GetFlags",
                                      nullptr, "(u)", timeout_ms, cancel));
    if (!flags) continue;
    guint32 value = 0;
    g_variant_get(flags.get(), "(u)", &value);
    if (!(value & inhibits_logout)) continue;
    auto who = text(bus, path, "GetAppId", cancel).value_or("");
    if (by_name) who = application_name(who);
    holders.push_back(
        {"shutdown", std::move(who), text(bus, path, "GetReason", cancel).value_or(""), "block"});
  }
  return holders;
}

}  // namespace dorvane::shell
