#include "power.hpp"

#include "dorvane/core/power_refusal.hpp"
#include "overlay.hpp"

namespace dorvane {
namespace {

namespace ov = core::overlay;

ov::RequestEnded ending(std::uint64_t id, const shell::ProgramEnd& end) {
  if (!end.exited) return {id, ov::Outcome::ended, core::signal_reason(end.code)};
  if (auto reason = core::refusal_reason(end.exited, end.code, end.error_output))
    return {id, ov::Outcome::refused, std::move(*reason)};
  return {id, ov::Outcome::done, {}};
}

std::optional<std::string> request(shell::App& app, PowerAction action, std::uint64_t showing) {
  auto* control = app.state<OverlayControl>();
  if (!control) return std::nullopt;
  control->start_error.reset();
  overlay_event(app, ov::PowerRequested{action, showing});
  return std::exchange(control->start_error, std::nullopt);
}

}  // namespace

shell::Result<shell::WatchedProgram> start_power_request(shell::App& app, std::uint64_t id,
                                                         PowerAction action) {
  return shell::spawn_watched(
      {"systemctl", std::string(core::systemctl_argument(action))},
      [&app, id](const shell::ProgramEnd& end) { overlay_event(app, ending(id, end)); });
}

std::optional<std::string> confirm_shutdown(shell::App& app, std::uint64_t showing) {
  return request(app, PowerAction::shutdown, showing);
}

std::optional<std::string> confirm_restart(shell::App& app, std::uint64_t showing) {
  return request(app, PowerAction::restart, showing);
}

std::optional<std::string> confirm_hibernate(shell::App& app, std::uint64_t showing) {
  return request(app, PowerAction::hibernate, showing);
}

std::optional<std::string> confirm_suspend(shell::App& app, std::uint64_t showing) {
  return request(app, PowerAction::suspend, showing);
}

}  // namespace dorvane
