#pragma once
// The names of the commands the overlay page may call.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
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
  // The overlay goes, and the power-off or restart it counted down for comes later.
  later_15,
  later_30,
  later_60,
  later_when_done,
  later_when_idle,
};

// A command and the name the page calls it by.
struct CommandName {
  std::string_view name;
  Command command;
};

// Every command with its name, in the order of the enumeration.
std::span<const CommandName> command_names();

// Byte-for-byte, case-sensitive; no trimming, no aliases.
std::optional<Command> command_from_name(std::string_view name);
// The name the page calls it by.
std::string_view command_name(Command command);

// Whether the command acts on one showing of the overlay, which the page names in its
// arguments: the power requests and the page's cancel.
bool names_showing(Command command);

// The showing named by a page's arguments: exactly {"showing": N}, N a whole number from 1 up;
// anything else names none.
std::optional<std::uint64_t> showing_argument(const nlohmann::json& args);

}  // namespace dorvane::core
