#include "dorvane/core/commands.hpp"

#include <array>

namespace dorvane::core {

namespace {

constexpr std::array<CommandName, 16> names = {{
    {"confirm_shutdown", Command::confirm_shutdown},
    {"confirm_restart", Command::confirm_restart},
    {"confirm_hibernate", Command::confirm_hibernate},
    {"confirm_suspend", Command::confirm_suspend},
    {"confirm_anyway", Command::confirm_anyway},
    {"install_updates", Command::install_updates},
    {"skip_updates", Command::skip_updates},
    {"cancel_shutdown", Command::cancel_shutdown},
    {"trigger_overlay", Command::trigger_overlay},
    {"free_up_space", Command::free_up_space},
    {"close_all_open_windows", Command::close_all_open_windows},
    {"later_15", Command::later_15},
    {"later_30", Command::later_30},
    {"later_60", Command::later_60},
    {"later_when_done", Command::later_when_done},
    {"later_when_idle", Command::later_when_idle},
}};

}  // namespace

std::span<const CommandName> command_names() { return names; }

std::optional<Command> command_from_name(std::string_view name) {
  for (const auto& [text, command] : names) {
    if (text == name) return command;
  }
  return std::nullopt;
}

std::string_view command_name(Command command) {
  for (const auto& [text, named] : names) {
    if (named == command) return text;
  }
  return {};
}

bool names_showing(Command command) {
  switch (command) {
    case Command::confirm_shutdown:
    case Command::confirm_restart:
    case Command::confirm_hibernate:
    case Command::confirm_suspend:
    case Command::confirm_anyway:
    case Command::cancel_shutdown:
      return true;
    case Command::install_updates:
    case Command::skip_updates:
    case Command::trigger_overlay:
    case Command::free_up_space:
    case Command::close_all_open_windows:
    case Command::later_15:
    case Command::later_30:
    case Command::later_60:
    case Command::later_when_done:
    case Command::later_when_idle:
      return false;
  }
  return false;
}

std::optional<std::uint64_t> showing_argument(const nlohmann::json& args) {
  if (!args.is_object() || args.size() != 1) return std::nullopt;
  const auto it = args.find("showing");
  if (it == args.end() || !it->is_number_unsigned()) return std::nullopt;
  const auto showing = it->get<std::uint64_t>();
  if (showing == 0) return std::nullopt;
  return showing;
}

}  // namespace dorvane::core
