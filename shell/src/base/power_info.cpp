#include "dorvane/shell/power_info.hpp"

#include <gio/gio.h>

#include <iterator>
#include <utility>

#include "dorvane/shell/background.hpp"
#include "gnome_session.hpp"
#include "gobject_ptr.hpp"
#include "login1.hpp"
#include "system_bus.hpp"

namespace dorvane::shell {
namespace {

constexpr int call_timeout_ms = login1_timeout_ms;
// PackageKit may have to be started first.
constexpr int package_kit_timeout_ms = 5000;
// The power daemon's state of a battery that is running down.
constexpr guint32 discharging = 2;

GVariantPtr call(GDBusConnection* bus, const char* name, const char* path, const char* interface,
                 const char* method, const char* reply_type) {
  return GVariantPtr(
      call_sync(bus, name, path, interface, method, nullptr, reply_type, call_timeout_ms));
}

std::optional<PowerAbilities> abilities(GDBusConnection* bus) {
  PowerAbilities out;
  bool any = false;
  for (auto [method, field] :
       {std::pair{"CanPowerOff", &out.power_off}, std::pair{"CanReboot", &out.reboot},
        std::pair{"CanHibernate", &out.hibernate}, std::pair{"CanSuspend", &out.suspend}}) {
    if (auto word = login1_ability(bus, method)) {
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
  while (g_variant_iter_next(&iter, "(&s&s&s&suu)", &what, &who, &why, &mode, &uid, &pid)) {
    core::PowerHolder holder{what, who, why, mode};
    holder.pid = pid;
    holders.push_back(std::move(holder));
  }
  return holders;
}

std::optional<std::vector<core::LoginSession>> login_sessions(GDBusConnection* bus) {
  const auto reply = call(bus, login1, login1_path, login1_manager, "ListSessions", "(a(susso))");
  if (!reply) return std::nullopt;
  std::vector<core::LoginSession> sessions;
  const GVariantPtr list(g_variant_get_child_value(reply.get(), 0));
  GVariantIter iter;
  g_variant_iter_init(&iter, list.get());
  const gchar *id, *user, *seat, *path;
  guint32 uid;
  while (g_variant_iter_next(&iter, "(&su&s&s&o)", &id, &uid, &user, &seat, &path)) {
    core::LoginSession session{uid, user};
    const auto properties = call_sync(
        bus, login1, path, "org.freedesktop.DBus.Properties", "GetAll",
        g_variant_new("(s)", "org.freedesktop.login1.Session"), "(a{sv})", call_timeout_ms);
    if (const GVariantPtr all{properties}) {
      const GVariantPtr dict(g_variant_get_child_value(all.get(), 0));
      const gchar* text = nullptr;
      if (g_variant_lookup(dict.get(), "Name", "&s", &text)) session.user = text;
      if (g_variant_lookup(dict.get(), "Class", "&s", &text)) session.session_class = text;
      if (g_variant_lookup(dict.get(), "State", "&s", &text)) session.state = text;
      gboolean remote = FALSE;
      if (g_variant_lookup(dict.get(), "Remote", "b", &remote)) session.remote = remote;
    }
    sessions.push_back(std::move(session));
  }
  return sessions;
}

// PackageKit's offline updates. PackageKit is started when asked, as its clients start it; this
// runs on a worker, so the overlay does not wait for it.
std::optional<core::OfflineUpdates> offline_updates(GDBusConnection* bus) {
  const GVariantPtr reply(g_dbus_connection_call_sync(
      bus, "org.freedesktop.PackageKit", "/org/freedesktop/PackageKit",
      "org.freedesktop.DBus.Properties", "GetAll",
      g_variant_new("(s)", "org.freedesktop.PackageKit.Offline"), G_VARIANT_TYPE("(a{sv})"),
      G_DBUS_CALL_FLAGS_NONE, package_kit_timeout_ms, nullptr, nullptr));
  if (!reply) return std::nullopt;
  const GVariantPtr all(g_variant_get_child_value(reply.get(), 0));
  core::OfflineUpdates updates;
  gboolean value = FALSE;
  if (g_variant_lookup(all.get(), "UpdatePrepared", "b", &value)) updates.update_prepared = value;
  if (g_variant_lookup(all.get(), "UpgradePrepared", "b", &value)) updates.upgrade_prepared = value;
  if (g_variant_lookup(all.get(), "UpdateTriggered", "b", &value)) updates.triggered = value;
  return updates;
}

// The batteries summed up, as the power daemon shows them in its panel icon.
std::optional<core::Battery> battery(GDBusConnection* bus) {
  const GVariantPtr reply(
      call_sync(bus, "org.freedesktop.UPower", "/org/freedesktop/UPower/devices/DisplayDevice",
                "org.freedesktop.DBus.Properties", "GetAll",
                g_variant_new("(s)", "org.freedesktop.UPower.Device"), "(a{sv})", call_timeout_ms));
  if (!reply) return std::nullopt;
  const GVariantPtr all(g_variant_get_child_value(reply.get(), 0));
  core::Battery out;
  gboolean present = FALSE;
  guint32 state = 0;
  if (g_variant_lookup(all.get(), "IsPresent", "b", &present)) out.present = present;
  if (g_variant_lookup(all.get(), "State", "u", &state)) out.discharging = state == discharging;
  g_variant_lookup(all.get(), "Percentage", "d", &out.percentage);
  return out;
}

PowerInfo read(bool with_abilities) {
  PowerInfo info;
  if (const auto system = system_bus()) {
    if (with_abilities) {
      info.abilities = abilities(system.get());
      info.sessions = login_sessions(system.get());
      info.updates = offline_updates(system.get());
      if (info.updates && info.updates->prepared()) info.battery = battery(system.get());
    }
    info.holders = login_holders(system.get());
  }
  // The applications gnome-session knows to be busy, where it runs, and which process it is: its
  // own lock with the login manager stands for them.
  const auto session =
      Ptr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (auto busy = session ? session_inhibitors(session.get(), /*by_name=*/true, nullptr,
                                               Inhibits::logout_or_suspend)
                          : std::nullopt) {
    if (!info.holders) info.holders.emplace();
    info.holders->insert(info.holders->end(), std::make_move_iterator(busy->begin()),
                         std::make_move_iterator(busy->end()));
    info.session_manager_pid = session_manager_pid(session.get());
  }
  return info;
}

}  // namespace

std::optional<std::string> login1_ability(GDBusConnection* bus, const char* method) {
  const GVariantPtr reply(call_sync(bus, login1, login1_path, login1_manager, method, nullptr,
                                    "(s)", login1_timeout_ms));
  if (!reply) return std::nullopt;
  const gchar* word = nullptr;
  g_variant_get(reply.get(), "(&s)", &word);
  return std::string(word);
}

void read_power_info(bool with_abilities, std::function<void(PowerInfo)> done) {
  run_in_background([with_abilities] { return read(with_abilities); },
                    [done = std::move(done)](PowerInfo info) { done(std::move(info)); });
}

}  // namespace dorvane::shell
