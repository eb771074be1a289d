#pragma once
// Restarting into something other than the usual start: the firmware's setup, the boot loader's
// menu or one of its entries, as the login manager offers them. Which the tray offers, what the
// login manager is asked to set them and to take them back, and how long a choice stands.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dorvane/core/overlay_action.hpp"
#include "dorvane/core/power_offers.hpp"

namespace dorvane::core {

// What the login manager says of the three: its words from CanRebootToFirmwareSetup,
// CanRebootToBootLoaderMenu and CanRebootToBootLoaderEntry, and its BootLoaderEntries.
struct BootAbilities {
  Ability firmware_setup = Ability::unknown;
  Ability boot_menu = Ability::unknown;
  Ability entry = Ability::unknown;
  std::vector<std::string> entries;
  bool operator==(const BootAbilities&) const = default;
};

struct BootTarget {
  enum class Kind { firmware_setup, boot_menu, entry };
  Kind kind = Kind::firmware_setup;
  std::string entry;  // for `entry`: the boot loader's id of it
  bool operator==(const BootTarget&) const = default;
};

struct BootItem {
  std::string id;  // the tray item's: "boot-firmware", "boot-menu", "boot-entry:<entry>"
  std::string label;
  BootTarget target;
  bool operator==(const BootItem&) const = default;
};

// How long the boot loader shows its menu, once, when the restart asks for it.
inline constexpr std::uint64_t boot_menu_timeout_usec = 60'000'000;
// The login manager's word for "no menu timeout set": it takes the one-off menu back.
inline constexpr std::uint64_t boot_menu_unset = UINT64_MAX;

// The items of "Restart into…", in order, for what the login manager offers without a plain no
// (a challenge asks for a password); empty where it offers none. An entry is offered only where
// entries can be chosen, and is named by `entry_label`.
std::vector<BootItem> boot_items(const BootAbilities& abilities);

// The target behind a chosen item, while `items` still has it.
std::optional<BootTarget> boot_target(const std::vector<BootItem>& items, std::string_view id);

// A boot loader entry's name for people: its id without the file's ending, or the name of the
// boot loader's own entries ("auto-windows").
std::string entry_label(std::string_view id);

// One call of the login manager's: the method and its one argument.
struct BootCall {
  std::string_view method;
  std::variant<bool, std::uint64_t, std::string> argument;
  bool operator==(const BootCall&) const = default;
};

// What sets `target` for the next start, or with `set` false takes it back.
BootCall boot_call(const BootTarget& target, bool set);

// A target set for the restart of one showing. It stands while that showing goes on and asks for
// nothing but a restart; once the showing ends any other way (Esc, another showing, a power-off
// or a sleep asked for instead), it is to be taken back, or the computer's next start would not
// be the usual one. A restart that the system or the session manager took keeps it: the caller
// then drops the choice without taking it back.
class BootChoice {
 public:
  void chose(BootTarget target, std::uint64_t showing);

  // What is to be taken back now that the overlay is in showing `showing` (0: hidden) with a
  // request for `requested` in flight, if any.
  std::optional<BootTarget> follow(std::uint64_t showing, std::optional<PowerAction> requested);
  // Forgets the choice: what it had set.
  std::optional<BootTarget> drop();

  const std::optional<BootTarget>& target() const { return target_; }

 private:
  std::optional<BootTarget> target_;
  std::uint64_t showing_ = 0;
};

}  // namespace dorvane::core
