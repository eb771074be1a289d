#include "power.hpp"

#include "dorvane/shell/spawn.hpp"
#include "overlay.hpp"

namespace dorvane {
namespace {

// The service manager is looked up on PATH, given one argument and let go of.
std::optional<std::string> start_systemctl(std::string_view argument) {
  return shell::spawn_detached({"systemctl", std::string(argument)});
}

// One swap both tests and sets the guard, so of any number of calls between two showings at
// most one starts a power action.
std::optional<std::string> confirm(ActionGuard& guard, OverlayAction action) {
  if (guard.swap(true)) return std::nullopt;
  return run_power_command(action);
}

}  // namespace

std::optional<std::string> run_power_command(OverlayAction action) {
  return start_systemctl(core::power_argument(action));
}

std::optional<std::string> confirm_shutdown(ActionGuard& guard) {
  return confirm(guard, OverlayAction::shutdown);
}

std::optional<std::string> confirm_restart(ActionGuard& guard) {
  return confirm(guard, OverlayAction::restart);
}

std::optional<std::string> confirm_hibernate(shell::App& app, ActionGuard& guard) {
  cancel_and_hide(app, guard);
  return start_systemctl("hibernate");
}

}  // namespace dorvane
