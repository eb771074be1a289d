#pragma once
// The power actions, each carried out by the service manager's `systemctl`: the requests the
// overlay's state starts, and the commands through which the page asks for them. Whether a
// request may start is the overlay's state's decision (overlay.hpp); how each ends, taken,
// refused with the reason `systemctl` gave, or ended by a signal, is reported back to it.

#include <cstdint>
#include <optional>
#include <string>

#include "dorvane/core/overlay_state.hpp"
#include "dorvane/shell/app.hpp"
#include "dorvane/shell/spawn.hpp"

namespace dorvane {

// Starts `systemctl` with the action's one argument, looked up on PATH. The error is the
// system's description of a failure to start it.
shell::Result<shell::WatchedProgram> start_power_request(shell::App& app, std::uint64_t id,
                                                         core::PowerAction action);

// What the page asks for, in the showing it names. Each answers with the reason its request
// could not be started, if it was started at all.
std::optional<std::string> confirm_shutdown(shell::App& app, std::uint64_t showing);
std::optional<std::string> confirm_restart(shell::App& app, std::uint64_t showing);
std::optional<std::string> confirm_hibernate(shell::App& app, std::uint64_t showing);
std::optional<std::string> confirm_suspend(shell::App& app, std::uint64_t showing);

}  // namespace dorvane
