#include "launch.hpp"

#include <cstdio>

#include "autostart.hpp"
#include "clocks.hpp"
#include "dorvane/core/i18n.hpp"
#include "dorvane/core/schedule_text.hpp"
#include "dorvane/shell/context.hpp"
#include "dorvane/shell/idle_time.hpp"
#include "dorvane/shell/logind_schedule.hpp"
#include "dorvane/shell/notify.hpp"
#include "dorvane/shell/process_watch.hpp"
#include "overlay.hpp"
#include "scheduler.hpp"
#include "settings.hpp"
#include "tray.hpp"

namespace dorvane {
namespace {

// A PID is taken with its boot and its start, so that another process given the same PID later
// is not taken for it. One that is gone already is refused, and the schedule before it stays.
bool fill_processes(shell::App& app, core::CommandLine& line) {
  if (!line.conditions) return true;
  for (auto& process : line.conditions->processes) {
    if (!process.pid) continue;
    if (auto running = shell::process_by_pid(*process.pid)) {
      process = std::move(*running);
      continue;
    }
    const auto said = core::filled(core::tr(N_("No process has the ID %s: nothing is scheduled")),
                                   "%s", std::to_string(*process.pid));
    std::fprintf(stderr, "dorvane-pc: %s\n", said.c_str());
    shell::notify(app.context().identity.product_name, said);
    return false;
  }
  return true;
}

// What holds now of a kept plan's conditions, as far as a launch can tell at a glance: the
// processes and the idle time. Playback and quiet need a while of watching and are not read.
core::conditions::Readings glance(const core::conditions::Conditions& conditions) {
  core::conditions::Readings readings;
  const auto boot = shell::current_boot_id();
  for (const auto& process : conditions.processes)
    readings.ended.push_back(
        process.pid ? core::conditions::pid_ended(process, shell::read_pid_stat(*process.pid), boot)
                    : shell::count_by_name(process.name) == 0);
  if (conditions.idle) readings.idle = shell::read_idle_time_sync().idle;
  return readings;
}

}  // namespace

void act_on(shell::App& app, const core::CommandLine& line) {
  switch (line.ask) {
    case core::Ask::show:
      show_overlay(app, line.action, line.seconds);
      break;
    case core::Ask::schedule: {
      auto filled = line;
      if (!fill_processes(app, filled)) break;
      set_schedule(app, core::schedule::make_plan(filled, SystemClock{}));
      break;
    }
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
  const auto settings = read_settings();
  set_usual_countdown(app, settings.countdown_seconds);
  apply_start_at_login_setting(app, settings.start_at_login);
  if (line.ask != core::Ask::cancel) restore_schedule(app);
  act_on(app, line);
}

std::string status_text() {
  std::string out;
  if (const auto plan = kept_schedule(SystemClock{})) {
    const auto parts = core::schedule::plan_parts(
        *plan, plan->conditions ? glance(*plan->conditions) : core::conditions::Readings{}, false);
    out += "dorvane-pc: " + core::schedule::schedule_text(*plan, SystemClock{}, parts) + "\n";
    for (const auto& line : core::conditions::status_lines(parts)) out += "  " + line + "\n";
  }
  if (const auto logind = shell::read_logind_schedule())
    out += "logind: " + logind_schedule_text(*logind) + "\n";
  if (out.empty()) out = core::tr("Nothing is scheduled") + "\n";
  return out;
}

}  // namespace dorvane
