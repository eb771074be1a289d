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

// gnome-session's flag for an inhibitor that holds off sleep.
constexpr guint32 inhibits_suspend = 4;

// "org.gnome.TextEditor" is known to people as "Text Editor", by the name its desktop entry
// gives it, and to the login manager, where it asks it too, by its program, "gnome-text-editor".
void name_application(core::PowerHolder& holder, bool by_name) {
  const std::string app_id = holder.who;
  if (app_id.empty()) return;
  const bool named_as_entry = app_id.size() > 8 && app_id.ends_with(".desktop");
  const auto info = Ptr<GDesktopAppInfo>::adopt(
      g_desktop_app_info_new((named_as_entry ? app_id : app_id + ".desktop").c_str()));
  if (!info) return;
  holder.also_known_as.push_back(named_as_entry ? app_id.substr(0, app_id.size() - 8) : app_id);
  if (const char* program = g_app_info_get_executable(G_APP_INFO(info.get()))) {
    const GCharPtr base(g_path_get_basename(program));
    holder.also_known_as.emplace_back(base.get());
  }
  const char* name = g_app_info_get_name(G_APP_INFO(info.get()));
  if (by_name && name && *name) holder.who = name;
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

std::optional<std::vector<core::PowerHolder>> session_inhibitors(GDBusConnection* bus, bool by_name,
                                                                 GCancellable* cancel,
                                                                 Inhibits which) {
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
    const bool logout = value & inhibits_logout;
    const bool suspend = which == Inhibits::logout_or_suspend && (value & inhibits_suspend);
    if (!logout && !suspend) continue;
    core::PowerHolder holder;
    holder.what = logout && suspend ? "shutdown:sleep" : logout ? "shutdown" : "sleep";
    holder.who = text(bus, path, "GetAppId", cancel).value_or("");
    holder.why = text(bus, path, "GetReason", cancel).value_or("");
    holder.mode = "block";
    holder.source = core::HolderSource::session_manager;
    name_application(holder, by_name);
    holders.push_back(std::move(holder));
  }
  return holders;
}

std::optional<std::uint32_t> session_manager_pid(GDBusConnection* bus, GCancellable* cancel) {
  const GVariantPtr reply(call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                    "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                    g_variant_new("(s)", gnome_session), "(u)", timeout_ms,
                                    cancel));
  if (!reply) return std::nullopt;
  guint32 pid = 0;
  g_variant_get(reply.get(), "(u)", &pid);
  if (pid == 0) return std::nullopt;
  return pid;
}

}  // namespace dorvane::shell
