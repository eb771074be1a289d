#include "launch.hpp"

#include "autostart.hpp"
#include "clocks.hpp"
#include "dorvane/core/i18n.hpp"
#include "dorvane/core/schedule_text.hpp"
#include "dorvane/shell/logind_schedule.hpp"
#include "overlay.hpp"
#include "scheduler.hpp"
#include "settings.hpp"
#include "tray.hpp"

namespace dorvane {

void act_on(shell::App& app, const core::CommandLine& line) {
  switch (line.ask) {
    case core::Ask::show:
      show_overlay(app, line.action, line.seconds);
      break;
    case core::Ask::schedule:
      set_schedule(app, core::schedule::make_plan(line, SystemClock{}));
      break;
    case core::Ask::cancel:
      cancel_schedule(app);
      break;
    case core::Ask::background:
    case core::Ask::status:
    case core::Ask::help:
    case core::Ask::version:
      break;
  }
}

void start(shell::App& app, const core::CommandLine& line) {
  set_usual_countdown(app, countdown_seconds_setting());
  apply_start_at_login_setting(app);
  if (line.ask != core::Ask::cancel) restore_schedule(app);
  act_on(app, line);
}

std::string status_text() {
  std::string out;
  if (const auto plan = kept_schedule(SystemClock{}))
    out += "dorvane-pc: " + core::schedule::schedule_text(*plan, SystemClock{}) + "\n";
  if (const auto logind = shell::read_logind_schedule())
    out += "logind: " + logind_schedule_text(*logind) + "\n";
  if (out.empty()) out = core::tr("Nothing is scheduled") + "\n";
  return out;
}

}  // namespace dorvane
