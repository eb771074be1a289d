#include "dorvane/core/commands.hpp"

#include <array>
#include <utility>

namespace dorvane::core {

namespace {

constexpr std::array<std::pair<std::string_view, Command>, 13> command_names = {{
    {"confirm_shutdown", Command::confirm_shutdown},
    {"confirm_restart", Command::confirm_restart},
    {"confirm_hibernate", Command::confirm_hibernate},
    {"confirm_suspend", Command::confirm_suspend},
    {"confirm_anyway", Command::confirm_anyway},
    {"cancel_shutdown", Command::cancel_shutdown},
    {"trigger_overlay", Command::trigger_overlay},
    {"free_up_space", Command::free_up_space},
    {"close_all_open_windows", Command::close_all_open_windows},
    {"later_15", Command::later_15},
    {"later_30", Command::later_30},
    {"later_60", Command::later_60},
    {"later_when_done", Command::later_when_done},
}};

}  // namespace

std::optional<Command> command_from_name(std::string_view name) {
  for (const auto& [text, command] : command_names) {
    if (text == name) return command;
  }
  return std::nullopt;
}

}  // namespace dorvane::core
