#pragma once
// The power actions: the requests the overlay's state starts, and the commands through which the
// page asks for them. A power-off or restart is handed to the desktop's session manager where one
// runs, so that programs with unsaved work are asked first; everything else, and whatever no
// session manager takes, goes to the service manager's `systemctl`. Whether a request may start
// is the overlay's state's decision (overlay.hpp); how each ends is reported back to it.

#include <cstdint>
#include <optional>
#include <string>

#include "dorvane/core/overlay_state.hpp"
#include "dorvane/shell/app.hpp"
#include "dorvane/shell/session_power.hpp"
#include "dorvane/shell/spawn.hpp"

namespace dorvane {

struct OverlayControl;

// How long the program, as it ends, waits for a service to take back what it set.
inline constexpr int exit_call_timeout_ms = 2000;

// What request `id` has started: the prepared updates set to be installed first, where the
// user wants them; then the session manager's call, or `systemctl`, or the one after the other.
// Kept until the overlay's state says the request is over.
struct PowerRequest {
  std::uint64_t id = 0;
  core::PowerAction action = core::PowerAction::shutdown;
  bool update_triggered = false;
  shell::SessionRequest session;
  shell::WatchedProgram program;
};

// Starts the request the overlay's state asked for. A `systemctl` that cannot be started is
// reported as a refusal, and its reason kept in `control.start_error` for the command that asked.
void start_power_request(shell::App& app, OverlayControl& control,
                         const core::overlay::StartRequest& request);
// The request is over, as the overlay's state says: whatever it would still do is not done, and
// what it set (prepared updates, the next start) is taken back unless the system is on its way
// down with it.
void end_power_request(shell::App& app, OverlayControl& control,
                       const core::overlay::EndRequest& end);
// As the program ends: prepared updates that a request still under way set to be installed are
// taken back at once, since a call left to a worker would not outlive the program.
void take_back_updates_now(shell::App& app);

// What the page asks for, in the showing it names. Each answers with the reason its request
// could not be started, if it was started at all.
std::optional<std::string> confirm_shutdown(shell::App& app, std::uint64_t showing);
std::optional<std::string> confirm_restart(shell::App& app, std::uint64_t showing);
std::optional<std::string> confirm_hibernate(shell::App& app, std::uint64_t showing);
std::optional<std::string> confirm_suspend(shell::App& app, std::uint64_t showing);
// The power-off or restart that a session manager refused or unsaved work held up, straight to
// `systemctl`.
std::optional<std::string> confirm_anyway(shell::App& app, std::uint64_t showing);

}  // namespace dorvane
