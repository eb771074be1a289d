#include "system_bus.hpp"

#include <mutex>
#include <utility>

namespace dorvane::shell {

GDBusConnection* connect_system_bus_sync() {
  const GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr));
  if (!address) return nullptr;
  return g_dbus_connection_new_for_address_sync(address.get(), system_bus_flags, nullptr, nullptr,
                                                nullptr);
}

// One connection serves every reading: the holders are read each second while the overlay
// shows, and a login to the bus each time would cost more than the questions.
Ptr<GDBusConnection> system_bus() {
  static std::mutex lock;
  // Never released: a reading may still be under way on a worker while the program ends.
  static GDBusConnection* kept = nullptr;
  const std::lock_guard guard(lock);
  if (kept && g_dbus_connection_is_closed(kept)) g_object_unref(std::exchange(kept, nullptr));
  if (!kept) kept = connect_system_bus_sync();
  return Ptr<GDBusConnection>::ref(kept);
}

}  // namespace dorvane::shell
