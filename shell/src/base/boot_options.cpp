#include "dorvane/shell/boot_options.hpp"

#include <gio/gio.h>

#include <type_traits>
#include <utility>
#include <variant>

#include "dorvane/shell/background.hpp"
#include "gnome_session.hpp"
#include "login1.hpp"

namespace dorvane::shell {
namespace {

core::Ability ability(GDBusConnection* bus, const char* method) {
  const auto word = login1_ability(bus, method);
  return word ? core::ability_from(*word) : core::Ability::unknown;
}

std::vector<std::string> entries(GDBusConnection* bus) {
  const GVariantPtr reply(call_sync(
      bus, login1, login1_path, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", login1_manager, "BootLoaderEntries"), "(v)", login1_timeout_ms));
  std::vector<std::string> out;
  if (!reply) return out;
  const GVariantPtr boxed(g_variant_get_child_value(reply.get(), 0));
  const GVariantPtr value(g_variant_get_variant(boxed.get()));
  if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE("as"))) return out;
  GVariantIter iter;
  g_variant_iter_init(&iter, value.get());
  const gchar* id = nullptr;
  while (g_variant_iter_next(&iter, "&s", &id)) out.emplace_back(id);
  return out;
}

std::optional<core::BootAbilities> read() {
  const auto bus = system_bus();
  if (!bus) return std::nullopt;
  core::BootAbilities out;
  out.firmware_setup = ability(bus.get(), "CanRebootToFirmwareSetup");
  out.boot_menu = ability(bus.get(), "CanRebootToBootLoaderMenu");
  out.entry = ability(bus.get(), "CanRebootToBootLoaderEntry");
  if (out.entry == core::Ability::yes || out.entry == core::Ability::challenge)
    out.entries = entries(bus.get());
  return out;
}

GVariant* argument(const core::BootCall& call) {
  return std::visit(
      [](const auto& value) -> GVariant* {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, bool>)
          return g_variant_new("(b)", value);
        else if constexpr (std::is_same_v<T, std::uint64_t>)
          return g_variant_new("(t)", static_cast<guint64>(value));
        else
          return g_variant_new("(s)", value.c_str());
      },
      call.argument);
}

}  // namespace

void read_boot_abilities(std::function<void(std::optional<core::BootAbilities>)> done) {
  run_in_background([] { return read(); },
                    [done = std::move(done)](std::optional<core::BootAbilities> abilities) {
                      done(std::move(abilities));
                    });
}

Status set_boot_target_now(const core::BootCall& call, int timeout_ms) {
  const std::string method(call.method);
  return call_allowing_prompt(login1, login1_path, login1_manager, method.c_str(), argument(call),
                              timeout_ms);
}

void set_boot_target(core::BootCall call, std::function<void(Status)> done) {
  run_in_background(
      [call = std::move(call)] { return set_boot_target_now(call, prompt_timeout_ms); },
      [done = std::move(done)](Status status) { done(std::move(status)); });
}

}  // namespace dorvane::shell
