#pragma once
// What the countdown ends in, and what a power request asks the system for.

#include <string_view>

namespace dorvane::core {

enum class OverlayAction { shutdown, restart };

constexpr std::string_view action_word(OverlayAction action) {
  return action == OverlayAction::restart ? "restart" : "shutdown";
}

// What a power request asks the system for.
enum class PowerAction { shutdown, restart, hibernate, suspend };

// Hibernation and sleep take the overlay away before they are asked for: the user is leaving.
constexpr bool hides_first(PowerAction action) {
  return action == PowerAction::hibernate || action == PowerAction::suspend;
}

// The word the page knows the request by.
constexpr std::string_view power_word(PowerAction action) {
  switch (action) {
    case PowerAction::restart:
      return "restart";
    case PowerAction::hibernate:
      return "hibernate";
    case PowerAction::suspend:
      return "suspend";
    case PowerAction::shutdown:
      break;
  }
  return "shutdown";
}

// The one argument `systemctl` is given for it.
constexpr std::string_view systemctl_argument(PowerAction action) {
  switch (action) {
    case PowerAction::restart:
      return "reboot";
    case PowerAction::hibernate:
      return "hibernate";
    case PowerAction::suspend:
      return "suspend";
    case PowerAction::shutdown:
      break;
  }
  return "poweroff";
}

}  // namespace dorvane::core
