#include "system_bus.hpp"

#include <mutex>
#include <utility>

namespace dorvane::shell {

Ptr<GDBusConnection> connect_system_bus_sync() {
  const GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr));
  if (!address) return {};
  return Ptr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
      address.get(), system_bus_flags, nullptr, nullptr, nullptr));
}

// One connection serves every reading: the holders are read each second while the overlay
// shows, and a login to the bus each time would cost more than the questions.
Ptr<GDBusConnection> system_bus() {
  static std::mutex lock;
  // Never destroyed: a worker may still ask for it while the program ends and statics go.
  static auto& kept = *new Ptr<GDBusConnection>();
  const std::lock_guard guard(lock);
  if (kept && g_dbus_connection_is_closed(kept.get())) kept.reset();
  if (!kept) kept = connect_system_bus_sync();
  return kept;
}

Status call_allowing_prompt(const char* name, const char* path, const char* interface,
                            const char* method, GVariant* parameters, int timeout_ms) {
  const auto bus = system_bus();
  if (!bus) {
    // Floating, it is ours to drop.
    const GVariantPtr dropped(parameters ? g_variant_ref_sink(parameters) : nullptr);
    return Status::failure("no system bus");
  }
  GErrorPtr error;
  const GVariantPtr reply(g_dbus_connection_call_sync(
      bus.get(), name, path, interface, method, parameters, nullptr,
      G_DBUS_CALL_FLAGS_ALLOW_INTERACTIVE_AUTHORIZATION, timeout_ms, nullptr, out(error)));
  if (reply) return {};
  if (g_dbus_error_is_remote_error(error.get())) g_dbus_error_strip_remote_error(error.get());
  return Status::failure(error->message);
}

}  // namespace dorvane::shell
