#pragma once
// The power actions: the one-shot power-off and restart behind the action guard, and
// hibernation, each carried out by the service manager's `systemctl`. When the service manager
// refuses one, or cannot be started, the page is told why with the event "power-failed", whose
// payload is {"action": "shutdown" | "restart" | "hibernate", "reason": text}, and the guard is
// cleared so that the same showing may try again.

#include <optional>
#include <string>
#include <string_view>

#include "dorvane/core/overlay_action.hpp"
#include "dorvane/shell/app.hpp"

namespace dorvane {

using core::ActionGuard;
using core::OverlayAction;

// The action word of a hibernation in the "power-failed" event, beside "shutdown" and "restart".
inline constexpr std::string_view hibernate_word = "hibernate";

// Starts `systemctl` with "poweroff" or "reboot"; the error is the system's description of a
// failure to start it.
std::optional<std::string> run_power_command(shell::App& app, ActionGuard& guard,
                                             OverlayAction action);

// Set the guard and, only if it was clear, start the power-off or the restart.
std::optional<std::string> confirm_shutdown(shell::App& app, ActionGuard& guard);
std::optional<std::string> confirm_restart(shell::App& app, ActionGuard& guard);

// Hides the overlay, then starts the hibernation whatever the guard said.
std::optional<std::string> confirm_hibernate(shell::App& app, ActionGuard& guard);

}  // namespace dorvane
