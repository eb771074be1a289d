#include "dorvane/shell/spawn.hpp"
#include "overlay.hpp"

namespace dorvane {
namespace {

// The service manager is looked up on PATH, given one argument and let go of.
std::optional<std::string> start_systemctl(std::string_view argument) {
  return shell::spawn_detached({"systemctl", std::string(argument)});
}

}  // namespace

std::optional<std::string> run_power_command(OverlayAction action) {
  return start_systemctl(core::power_argument(action));
}

std::optional<std::string> confirm_hibernate(shell::App& app, ActionGuard& guard) {
  cancel_and_hide(app, guard);
  return start_systemctl("hibernate");
}

}  // namespace dorvane
