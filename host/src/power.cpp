#include "power.hpp"

#include "dorvane/core/power_refusal.hpp"
#include "dorvane/shell/spawn.hpp"
#include "overlay.hpp"

namespace dorvane {
namespace {

// What the page hears when a request came to nothing, with the action's word and the reason.
constexpr const char* refused_event = "power-failed";

// The overlay keeps the user in charge: the page shows why, and the guard is clear again so the
// picture or the toggle can try once more in the same showing. Hibernation hid the overlay
// before it asked, so it brings the overlay back, without a countdown, to say why.
void report_refusal(shell::App& app, ActionGuard& guard, std::string_view word,
                    const std::string& reason) {
  guard.swap(false);
  if (word == hibernate_word) show_overlay_stopped(app);
  (void)app.emit(refused_event, {{"action", word}, {"reason", reason}});
}

// The service manager is looked up on PATH and given one argument. It runs on its own; only its
// end is heard of, so that a refusal reaches the page.
std::optional<std::string> start_systemctl(shell::App& app, ActionGuard& guard,
                                           std::string_view word, std::string_view argument) {
  auto error = shell::spawn_watched(
      {"systemctl", std::string(argument)},
      [&app, &guard, word = std::string(word)](const shell::ProgramEnd& end) {
        if (auto reason = core::refusal_reason(end.exited, end.code, end.error_output))
          report_refusal(app, guard, word, *reason);
      });
  if (error) report_refusal(app, guard, word, *error);
  return error;
}

// One swap both tests and sets the guard, so of any number of calls between two showings at
// most one starts a power action.
std::optional<std::string> confirm(shell::App& app, ActionGuard& guard, OverlayAction action) {
  if (guard.swap(true)) return std::nullopt;
  return run_power_command(app, guard, action);
}

}  // namespace

std::optional<std::string> run_power_command(shell::App& app, ActionGuard& guard,
                                             OverlayAction action) {
  return start_systemctl(app, guard, core::action_word(action), core::power_argument(action));
}

std::optional<std::string> confirm_shutdown(shell::App& app, ActionGuard& guard) {
  return confirm(app, guard, OverlayAction::shutdown);
}

std::optional<std::string> confirm_restart(shell::App& app, ActionGuard& guard) {
  return confirm(app, guard, OverlayAction::restart);
}

std::optional<std::string> confirm_hibernate(shell::App& app, ActionGuard& guard) {
  cancel_and_hide(app, guard);
  return start_systemctl(app, guard, hibernate_word, "hibernate");
}

}  // namespace dorvane
