/*
 * Offers the places a restart can lead to and remembers the one chosen for as long as it applies.
 * boot_items turns the reported abilities into menu items, boot_target maps an item's id back to
 * its target, and boot_call names the call and argument that set or undo that target. BootChoice
 * ties a target to one showing; follow and drop hand it back when it lapses, and boot_call with
 * set false then gives the matching undo.
 */
#include "dorvane/core/boot_options.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "dorvane/core/i18n.hpp"

namespace dorvane::core {
namespace {

// Only a plain yes or a password: an unanswered question offers nothing here, since the menu
// would promise a start that may not come.
bool offered(Ability ability) { return ability == Ability::yes || ability == Ability::challenge; }

constexpr std::string_view entry_prefix = "boot-entry:";

struct LoaderEntry {
  std::string_view id;
  const char* label;  // null: not a start to restart into
};
// The entries the boot loader makes of its own.
constexpr std::array<LoaderEntry, 7> loader_entries{{
    {"auto-windows", "Windows Boot Manager"},
    {"auto-osx", "macOS"},
    {"auto-efi-shell", "EFI Shell"},
    {"auto-efi-default", "EFI Default Loader"},
    {"auto-reboot-to-firmware-setup", nullptr},  // the firmware's own item says it
    {"auto-poweroff", nullptr},
    {"auto-reboot", nullptr},
}};

const LoaderEntry* loader_entry(std::string_view id) {
  const auto it = std::find_if(loader_entries.begin(), loader_entries.end(),
                               [id](const LoaderEntry& e) { return e.id == id; });
  // The pointer leads into the constant table, so it stays valid after the call.
  return it == loader_entries.end() ? nullptr : &*it;
}

}  // namespace

std::vector<BootItem> boot_items(const BootAbilities& abilities) {
  using Kind = BootTarget::Kind;
  std::vector<BootItem> items;
  if (offered(abilities.firmware_setup))
    items.push_back({"boot-firmware", tr("Firmware setup"), {Kind::firmware_setup, {}}});
  if (offered(abilities.boot_menu))
    items.push_back({"boot-menu", tr("Boot menu"), {Kind::boot_menu, {}}});
  if (!offered(abilities.entry)) return items;
  for (const auto& id : abilities.entries) {
    if (id.empty()) continue;
    if (const auto* known = loader_entry(id); known && !known->label) continue;
    // The prefix keeps loader ids apart from the fixed items: an entry called "boot-menu" becomes
    // "boot-entry:boot-menu".
    auto item_id = std::string(entry_prefix) + id;
    // The login manager lists an entry once; a list that does not is not followed twice.
    if (std::any_of(items.begin(), items.end(), [&](const BootItem& i) { return i.id == item_id; }))
      continue;
    // The target keeps the full id, because the label may have lost its ending and cannot name the
    // entry.
    items.push_back({std::move(item_id), entry_label(id), {Kind::entry, id}});
  }
  return items;
}

std::optional<BootTarget> boot_target(const std::vector<BootItem>& items, std::string_view id) {
  const auto it =
      std::find_if(items.begin(), items.end(), [id](const BootItem& i) { return i.id == id; });
  if (it == items.end()) return std::nullopt;
  return it->target;
}

std::string entry_label(std::string_view id) {
  if (const auto* known = loader_entry(id); known && known->label) return known->label;
  for (const std::string_view ending : {".conf", ".efi"}) {
    // The strict size test leaves a bare ".conf" as it is instead of making an empty label. One
    // ending goes at most: "arch.conf" becomes "arch", and "a.efi.conf" becomes "a.efi".
    if (id.size() > ending.size() && id.substr(id.size() - ending.size()) == ending) {
      id.remove_suffix(ending.size());
      break;
    }
  }
  return std::string(id);
}

BootCall boot_call(const BootTarget& target, bool set) {
  switch (target.kind) {
    case BootTarget::Kind::boot_menu:
      return {"SetRebootToBootLoaderMenu", set ? boot_menu_timeout_usec : boot_menu_unset};
    case BootTarget::Kind::entry:
      return {"SetRebootToBootLoaderEntry", set ? target.entry : std::string()};
    case BootTarget::Kind::firmware_setup:
      break;
  }
  return {"SetRebootToFirmwareSetup", set};
}

void BootChoice::chose(BootTarget target, std::uint64_t showing) {
  target_ = std::move(target);
  showing_ = showing;
}

// A target chosen in showing 4 stays for showing 4 with no request or a restart, and nothing is
// returned. Showing 5, or another action, clears it and returns it.
std::optional<BootTarget> BootChoice::follow(std::uint64_t showing,
                                             std::optional<PowerAction> requested) {
  if (!target_) return std::nullopt;
  const bool stands = showing == showing_ && (!requested || *requested == PowerAction::restart);
  if (stands) return std::nullopt;
  return drop();
}

std::optional<BootTarget> BootChoice::drop() {
  showing_ = 0;
  // Moving out of the optional would leave it engaged; the exchange empties it, so a second drop
  // returns nothing.
  return std::exchange(target_, std::nullopt);
}

}  // namespace dorvane::core
