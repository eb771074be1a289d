#include "commands.hpp"

#include "cleanup_task.hpp"
#include "dorvane/core/commands.hpp"
#include "overlay.hpp"
#include "power.hpp"
#include "scheduler.hpp"

namespace dorvane {
namespace {

shell::Result<nlohmann::json> answer(const std::optional<std::string>& error) {
  if (error) return shell::Result<nlohmann::json>::failure(*error);
  return nlohmann::json(nullptr);
}

}  // namespace

void trigger_overlay(shell::App& app) { show_overlay(app, OverlayAction::shutdown); }

// The button only pauses the page's countdown; the host has nothing to do.
void close_all_open_windows() {}

bool dispatch(shell::Invoke& call) {
  using core::Command;
  const auto command = core::command_from_name(call.command);
  if (!command) return false;

  // The page's arguments are never read; everything a command needs comes from the host.
  shell::App& app = call.app;
  switch (*command) {
    case Command::confirm_shutdown:
      call.reply(answer(confirm_shutdown(app)));
      break;
    case Command::confirm_restart:
      call.reply(answer(confirm_restart(app)));
      break;
    case Command::confirm_hibernate:
      call.reply(answer(confirm_hibernate(app)));
      break;
    case Command::confirm_suspend:
      call.reply(answer(confirm_suspend(app)));
      break;
    case Command::confirm_anyway:
      call.reply(answer(confirm_anyway(app)));
      break;
    case Command::cancel_shutdown:
      cancel_shutdown(app);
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
      put_off(app, core::AfterDelay{std::chrono::minutes(*command == Command::later_15   ? 15
                                                         : *command == Command::later_30 ? 30
                                                                                         : 60)});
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
