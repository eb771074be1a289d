#pragma once
// The power actions: the one-shot power-off and restart behind the action guard, and
// hibernation, each carried out by the service manager's `systemctl`.

#include <optional>
#include <string>

#include "dorvane/core/overlay_action.hpp"
#include "dorvane/shell/app.hpp"

namespace dorvane {

using core::ActionGuard;
using core::OverlayAction;

// Start `systemctl` with "poweroff" or "reboot"; the error is the system's description of a
// failure to start it.
std::optional<std::string> run_power_command(OverlayAction action);

// Set the guard and, only if it was clear, start the power-off or the restart.
std::optional<std::string> confirm_shutdown(ActionGuard& guard);
std::optional<std::string> confirm_restart(ActionGuard& guard);

// Hide the overlay, then start the hibernation whatever the guard said.
std::optional<std::string> confirm_hibernate(shell::App& app, ActionGuard& guard);

}  // namespace dorvane
