// Any answers of the login manager's about restarting into another start: its three Can* words
// and its list of boot loader entries, then a tray item's id as the menu hands it back. Each item
// offered leads back to its own start and to no other, entry ids are passed to the login manager
// as they were listed, and labels are never empty and are UTF-8 wherever the entry was.

#include <algorithm>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "check.hpp"
#include "dorvane/core/boot_options.hpp"
#include "dorvane/core/utf8.hpp"

namespace {

using dorvane::fuzz::check;
using dorvane::fuzz::take_line;
namespace core = dorvane::core;

constexpr std::string_view entry_prefix = "boot-entry:";

bool offered(core::Ability ability) {
  return ability == core::Ability::yes || ability == core::Ability::challenge;
}

}  // namespace

// Lines: the answers of CanRebootToFirmwareSetup, CanRebootToBootLoaderMenu and
// CanRebootToBootLoaderEntry; then the entries, one a line, up to an empty line; then the id.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  core::BootAbilities abilities;
  abilities.firmware_setup = core::ability_from(take_line(input));
  abilities.boot_menu = core::ability_from(take_line(input));
  abilities.entry = core::ability_from(take_line(input));
  while (!input.empty()) {
    const auto line = take_line(input);
    if (line.empty()) break;
    abilities.entries.emplace_back(line);
  }
  const std::string chosen(take_line(input));

  const auto items = core::boot_items(abilities);
  std::size_t entries = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto& item = items[i];
    check(!item.label.empty(), "an item without a label");
    for (std::size_t j = 0; j < i; ++j) check(items[j].id != item.id, "two items with one id");
    const auto target = core::boot_target(items, item.id);
    check(target && *target == item.target, "an item leads to another start");

    using Kind = core::BootTarget::Kind;
    switch (item.target.kind) {
      case Kind::firmware_setup:
        check(offered(abilities.firmware_setup), "the firmware offered without a yes");
        check(item.id == "boot-firmware", "the firmware's item is named otherwise");
        break;
      case Kind::boot_menu:
        check(offered(abilities.boot_menu), "the boot menu offered without a yes");
        check(item.id == "boot-menu", "the boot menu's item is named otherwise");
        break;
      case Kind::entry: {
        ++entries;
        check(offered(abilities.entry), "an entry offered without a yes");
        const auto& id = item.target.entry;
        check(!id.empty(), "an empty entry offered");
        check(std::find(abilities.entries.begin(), abilities.entries.end(), id) !=
                  abilities.entries.end(),
              "an entry the login manager did not list");
        check(item.id == std::string(entry_prefix) + id, "an entry's item names another entry");
        if (core::is_valid_utf8(id))
          check(core::is_valid_utf8(item.label), "an entry's label is not UTF-8");
        const auto set = core::boot_call(item.target, true);
        const auto* sent = std::get_if<std::string>(&set.argument);
        check(set.method == "SetRebootToBootLoaderEntry" && sent && *sent == id,
              "another entry is set than the one chosen");
        const auto unset = core::boot_call(item.target, false);
        const auto* cleared = std::get_if<std::string>(&unset.argument);
        check(cleared && cleared->empty(), "taking an entry back sets one");
        break;
      }
    }
  }
  check(entries <= abilities.entries.size(), "more entries offered than listed");

  // An id the menu hands back is one of the items', or leads nowhere.
  const auto target = core::boot_target(items, chosen);
  const bool listed = std::any_of(items.begin(), items.end(),
                                  [&](const core::BootItem& item) { return item.id == chosen; });
  check(target.has_value() == listed, "an id that is no item's leads to a start");
  return 0;
}
