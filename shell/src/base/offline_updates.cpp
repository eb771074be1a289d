#include "dorvane/shell/offline_updates.hpp"

#include <gio/gio.h>

#include "dorvane/shell/background.hpp"
#include "system_bus.hpp"

namespace dorvane::shell {
namespace {

// Time enough for a password prompt, where the system's policy asks for one.
constexpr int prompt_timeout_ms = 60000;

}  // namespace

Status set_offline_update_now(const std::string& action, int timeout_ms) {
  const auto bus = system_bus();
  if (!bus) return "no system bus";
  GErrorPtr error;
  const GVariantPtr reply(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.PackageKit", "/org/freedesktop/PackageKit",
      "org.freedesktop.PackageKit.Offline", action.empty() ? "Cancel" : "Trigger",
      action.empty() ? nullptr : g_variant_new("(s)", action.c_str()), nullptr,
      G_DBUS_CALL_FLAGS_ALLOW_INTERACTIVE_AUTHORIZATION, timeout_ms, nullptr, out(error)));
  if (reply) return std::nullopt;
  if (g_dbus_error_is_remote_error(error.get())) g_dbus_error_strip_remote_error(error.get());
  return std::string(error->message);
}

void set_offline_update(std::string action, std::function<void(Status)> done) {
  run_in_background(
      [action = std::move(action)] { return set_offline_update_now(action, prompt_timeout_ms); },
      [done = std::move(done)](Status error) { done(std::move(error)); });
}

}  // namespace dorvane::shell
