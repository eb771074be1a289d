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
  install_updates,
  skip_updates,
  cancel_shutdown,
  trigger_overlay,
  free_up_space,
  close_all_open_windows,
};

// Byte-for-byte, case-sensitive; no trimming, no aliases.
std::optional<Command> command_from_name(std::string_view name);

}  // namespace dorvane::core
