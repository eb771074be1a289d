#include "dorvane/shell/logind_schedule.hpp"

#include <gio/gio.h>

#include "dorvane/shell/background.hpp"
#include "gobject_ptr.hpp"
#include "login1.hpp"

namespace dorvane::shell {

std::optional<LogindSchedule> read_logind_schedule() {
  const auto bus = system_bus();
  if (!bus) return std::nullopt;
  const GVariantPtr reply(g_dbus_connection_call_sync(
      bus.get(), login1, login1_path, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", login1_manager, "ScheduledShutdown"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, login1_timeout_ms, nullptr, nullptr));
  if (!reply) return std::nullopt;
  const GVariantPtr boxed(g_variant_get_child_value(reply.get(), 0));
  const GVariantPtr value(g_variant_get_variant(boxed.get()));
  if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE("(st)"))) return std::nullopt;
  const gchar* type = nullptr;
  guint64 usec = 0;
  g_variant_get(value.get(), "(&st)", &type, &usec);
  if (!type || !type[0] || usec == 0) return std::nullopt;
  return LogindSchedule{type, usec};
}

void read_logind_schedule(std::function<void(std::optional<LogindSchedule>)> done) {
  run_in_background([] { return read_logind_schedule(); },
                    [done = std::move(done)](std::optional<LogindSchedule> schedule) {
                      done(std::move(schedule));
                    });
}

void cancel_logind_schedule(std::function<void(Status)> done) {
  run_in_background(
      [] {
        return call_allowing_prompt(login1, login1_path, login1_manager, "CancelScheduledShutdown",
                                    nullptr, prompt_timeout_ms);
      },
      [done = std::move(done)](Status status) { done(std::move(status)); });
}

}  // namespace dorvane::shell
