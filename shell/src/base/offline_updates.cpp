#include "dorvane/shell/offline_updates.hpp"

#include <gio/gio.h>

#include "dorvane/shell/background.hpp"
#include "system_bus.hpp"

namespace dorvane::shell {

Status set_offline_update_now(const std::string& action, int timeout_ms) {
  return call_allowing_prompt(
      "org.freedesktop.PackageKit", "/org/freedesktop/PackageKit",
      "org.freedesktop.PackageKit.Offline", action.empty() ? "Cancel" : "Trigger",
      action.empty() ? nullptr : g_variant_new("(s)", action.c_str()), timeout_ms);
}

void set_offline_update(std::string action, std::function<void(Status)> done) {
  run_in_background(
      [action = std::move(action)] { return set_offline_update_now(action, prompt_timeout_ms); },
      [done = std::move(done)](Status status) { done(std::move(status)); });
}

}  // namespace dorvane::shell
