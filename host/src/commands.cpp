#include "commands.hpp"

#include "cleanup_task.hpp"
#include "dorvane/core/commands.hpp"
#include "dorvane/core/put_off.hpp"
#include "overlay.hpp"
#include "scheduler.hpp"

namespace dorvane {
namespace {

shell::Result<nlohmann::json> answer(const std::optional<std::string>& error) {
  if (error) return shell::Result<nlohmann::json>::failure(*error);
  return nlohmann::json(nullptr);
}

// Each answers with the reason its request could not be started, if it was started at all.
std::optional<std::string> confirm(shell::App& app, PowerAction action, std::uint64_t showing) {
  return overlay_event(app, core::overlay::PowerRequested{action, showing});
}

}  // namespace

void trigger_overlay(shell::App& app) { show_overlay(app, OverlayAction::shutdown); }

// The button only pauses the page's countdown; the host has nothing to do.
void close_all_open_windows() {}

bool dispatch(shell::Invoke& call) {
  using core::Command;
  const auto command = core::command_from_name(call.command);
  if (!command) return false;

  // The page names the showing its request was made in, and nothing else; everything else a
  // command needs comes from the host.
  std::uint64_t showing = 0;
  if (core::names_showing(*command)) {
    const auto named = core::showing_argument(call.args);
    if (!named) {
      call.reply(answer(R"(invalid arguments: expected {"showing": N})"));
      return true;
    }
    showing = *named;
  }
  shell::App& app = call.app;
  switch (*command) {
    case Command::confirm_shutdown:
      call.reply(answer(confirm(app, PowerAction::shutdown, showing)));
      break;
    case Command::confirm_restart:
      call.reply(answer(confirm(app, PowerAction::restart, showing)));
      break;
    case Command::confirm_hibernate:
      call.reply(answer(confirm(app, PowerAction::hibernate, showing)));
      break;
    case Command::confirm_suspend:
      call.reply(answer(confirm(app, PowerAction::suspend, showing)));
      break;
    case Command::confirm_anyway:
      // The power-off or restart that a session manager refused or unsaved work held up,
      // straight to `systemctl`.
      call.reply(answer(overlay_event(app, core::overlay::AnywayRequested{showing})));
      break;
    case Command::install_updates:
    case Command::skip_updates:
      overlay_event(app, core::overlay::InstallUpdatesChosen{*command == Command::install_updates});
      call.reply(answer(std::nullopt));
      break;
    case Command::cancel_shutdown:
      cancel_shutdown(app, showing);
      call.reply(answer(std::nullopt));
      break;
    case Command::trigger_overlay:
      trigger_overlay(app);
      call.reply(answer(std::nullopt));
      break;
    case Command::free_up_space:
      free_up_space_in_background(app, std::move(call.reply));
      break;
    case Command::close_all_open_windows:
      close_all_open_windows();
      call.reply(answer(std::nullopt));
      break;
    case Command::later_15:
    case Command::later_30:
    case Command::later_60:
    case Command::later_when_idle:
      put_off(app, *core::put_off_choice(*command));
      call.reply(answer(std::nullopt));
      break;
    case Command::later_when_done:
      put_off(app, core::WhenDone{});
      call.reply(answer(std::nullopt));
      break;
  }
  return true;
}

}  // namespace dorvane
