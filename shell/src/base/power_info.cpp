#include "dorvane/shell/power_info.hpp"

#include <gio/gio.h>

#include <mutex>
#include <utility>

#include "dorvane/shell/background.hpp"
#include "gobject_ptr.hpp"

namespace dorvane::shell {
namespace {

constexpr const char* login1 = "org.freedesktop.login1";
constexpr const char* login1_path = "/org/freedesktop/login1";
constexpr const char* login1_manager = "org.freedesktop.login1.Manager";
constexpr const char* session_manager = "org.gnome.SessionManager";
constexpr const char* session_manager_path = "/org/gnome/SessionManager";
constexpr const char* session_inhibitor = "org.gnome.SessionManager.Inhibitor";
// A service that does not answer within this long is taken as absent for this reading.
constexpr int call_timeout_ms = 1000;
// gnome-session's flag for an inhibitor that holds off logging out, and with it powering off.
constexpr guint32 inhibits_logout = 1;

GVariantPtr call(GDBusConnection* bus, const char* name, const char* path, const char* interface,
                 const char* method, const char* reply_type) {
  // Nothing is started for the asking: a service that is not running is not there.
  return GVariantPtr(g_dbus_connection_call_sync(
      bus, name, path, interface, method, nullptr, G_VARIANT_TYPE(reply_type),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, call_timeout_ms, nullptr, nullptr));
}

std::optional<std::string> ability(GDBusConnection* bus, const char* method) {
  const auto reply = call(bus, login1, login1_path, login1_manager, method, "(s)");
  if (!reply) return std::nullopt;
  const gchar* word = nullptr;
  g_variant_get(reply.get(), "(&s)", &word);
  return std::string(word);
}

std::optional<PowerAbilities> abilities(GDBusConnection* bus) {
  PowerAbilities out;
  bool any = false;
  for (auto [method, field] :
       {std::pair{"CanPowerOff", &out.power_off}, std::pair{"CanReboot", &out.reboot},
        std::pair{"CanHibernate", &out.hibernate}, std::pair{"CanSuspend", &out.suspend}}) {
    if (auto word = ability(bus, method)) {
      *field = std::move(*word);
      any = true;
    }
  }
  if (!any) return std::nullopt;
  return out;
}

std::optional<std::vector<core::PowerHolder>> login_holders(GDBusConnection* bus) {
  const auto reply =
      call(bus, login1, login1_path, login1_manager, "ListInhibitors", "(a(ssssuu))");
  if (!reply) return std::nullopt;
  std::vector<core::PowerHolder> holders;
  const GVariantPtr list(g_variant_get_child_value(reply.get(), 0));
  GVariantIter iter;
  g_variant_iter_init(&iter, list.get());
  const gchar *what, *who, *why, *mode;
  guint32 uid, pid;
  while (g_variant_iter_next(&iter, "(&s&s&s&suu)", &what, &who, &why, &mode, &uid, &pid))
    holders.push_back({what, who, why, mode});
  return holders;
}

std::optional<std::string> inhibitor_text(GDBusConnection* bus, const char* path,
                                          const char* method) {
  const auto reply = call(bus, session_manager, path, session_inhibitor, method, "(s)");
  if (!reply) return std::nullopt;
  const gchar* text = nullptr;
  g_variant_get(reply.get(), "(&s)", &text);
  return std::string(text);
}

// The applications gnome-session knows to be busy, as holders of a power-off; false where there
// is no gnome-session.
bool session_holders(std::vector<core::PowerHolder>& holders) {
  const auto bus =
      Ptr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return false;
  const auto reply = call(bus.get(), session_manager, session_manager_path, session_manager,
                          "GetInhibitors", "(ao)");
  if (!reply) return false;
  const GVariantPtr paths(g_variant_get_child_value(reply.get(), 0));
  GVariantIter iter;
  g_variant_iter_init(&iter, paths.get());
  const gchar* path = nullptr;
  while (g_variant_iter_next(&iter, "&o", &path)) {
    const auto flags = call(bus.get(), session_manager, path, session_inhibitor, "GetFlags", "(u)");
    if (!flags) continue;
    guint32 value = 0;
    g_variant_get(flags.get(), "(u)", &value);
    if (!(value & inhibits_logout)) continue;
    auto who = inhibitor_text(bus.get(), path, "GetAppId");
    auto why = inhibitor_text(bus.get(), path, "GetReason");
    holders.push_back({"shutdown", who.value_or(""), why.value_or(""), "block"});
  }
  return true;
}

// One connection to the system bus serves every reading: the list is read each second while the
// overlay shows, and a login to the bus each time would cost more than the questions. A bus that
// went away is connected to afresh at the next reading, and its going never ends the program,
// which GIO's shared connections do by default.
Ptr<GDBusConnection> system_bus() {
  static std::mutex lock;
  // Never released: a reading may still be under way on a worker while the program ends.
  static GDBusConnection* kept = nullptr;
  const std::lock_guard guard(lock);
  if (kept && g_dbus_connection_is_closed(kept)) g_object_unref(std::exchange(kept, nullptr));
  if (!kept) {
    kept = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
    if (kept) g_dbus_connection_set_exit_on_close(kept, FALSE);
  }
  return Ptr<GDBusConnection>::ref(kept);
}

PowerInfo read(bool with_abilities) {
  PowerInfo info;
  if (const auto system = system_bus()) {
    if (with_abilities) info.abilities = abilities(system.get());
    info.holders = login_holders(system.get());
  }
  std::vector<core::PowerHolder> busy;
  if (session_holders(busy)) {
    if (!info.holders) info.holders.emplace();
    info.holders->insert(info.holders->end(), busy.begin(), busy.end());
  }
  return info;
}

}  // namespace

void read_power_info(bool with_abilities, std::function<void(PowerInfo)> done) {
  run_in_background([with_abilities] { return read(with_abilities); },
                    [done = std::move(done)](PowerInfo info) { done(std::move(info)); });
}

}  // namespace dorvane::shell
