#pragma once
// The names of the commands the overlay page may call.

#include <optional>
#include <string_view>

namespace dorvane::core {

enum class Command {
  confirm_shutdown,
  confirm_restart,
  confirm_hibernate,
  confirm_suspend,
  confirm_anyway,
  cancel_shutdown,
  trigger_overlay,
  free_up_space,
  close_all_open_windows,
  // The overlay goes, and the power-off or restart it counted down for comes later.
  later_15,
  later_30,
  later_60,
  later_when_done,
};

// Byte-for-byte, case-sensitive; no trimming, no aliases.
std::optional<Command> command_from_name(std::string_view name);

}  // namespace dorvane::core
