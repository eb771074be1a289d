#include "scheduler.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "clocks.hpp"
#include "dorvane/core/i18n.hpp"
#include "dorvane/shell/context.hpp"
#include "dorvane/shell/notify.hpp"
#include "dorvane/shell/power_info.hpp"
#include "overlay.hpp"
#include "tray.hpp"

namespace dorvane {
namespace {

namespace sc = core::schedule;

// An alarm on the wall clock is set no further off than this, so that a change of time zone,
// which does not count as setting the clock, is followed within it.
constexpr std::int64_t wall_alarm_reach = 300;

std::string state_folder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') return std::string(state) + "/dorvane-pc";
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.local/state/dorvane-pc";
}

void keep(const std::optional<sc::Plan>& plan) {
  const auto file = schedule_file();
  if (!plan) {
    unlink(file.c_str());
    return;
  }
  const auto folder = state_folder();
  // Each step of the folder, as `mkdir -p` would, private to the user.
  for (auto slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    mkdir(folder.substr(0, slash).c_str(), 0700);
    if (slash == std::string::npos) break;
  }
  // Written whole beside the file and renamed over it: a reader sees the old plan or the new.
  const auto temporary = file + ".new";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << sc::write_plan(*plan);
    if (!out.flush()) return;
  }
  rename(temporary.c_str(), file.c_str());
}

void arm(shell::App& app);

void moment_comes(shell::App& app, Scheduler& scheduler) {
  const auto plan = std::move(*scheduler.plan);
  scheduler.plan.reset();
  scheduler.alarm.reset();
  ++scheduler.generation;
  keep(std::nullopt);
  refresh_tray(app);
  // The countdown says which schedule brought it: "Shutting down at 23:30".
  const SystemClock clock;
  const auto wall = sc::due_wall(plan, clock);
  show_overlay(app, plan.action, plan.seconds,
               wall ? scheduled_at_text(plan.action, sc::clock_text(clock.local(*wall))) : "");
}

// "Shutting down at 23:30", with a button that cancels this plan and no later one.
void give_notice(shell::App& app, Scheduler& scheduler, const SystemClock& clock) {
  ++scheduler.plan->notices_given;
  keep(scheduler.plan);
  shell::notify(app.context().identity.product_name, schedule_text(*scheduler.plan, clock),
                {{"cancel", core::tr("Cancel")}},
                [&app, generation = scheduler.generation](const std::string& key) {
                  auto* scheduler = app.state<Scheduler>();
                  if (key == "cancel" && scheduler && scheduler->generation == generation)
                    cancel_schedule(app);
                });
}

// Whether anyone still holds the power-off back: asked off the event loop, answered on it.
void check_holders(shell::App& app, Scheduler& scheduler) {
  shell::read_power_info(
      false, [&app, &scheduler, generation = scheduler.generation](shell::PowerInfo info) {
        if (scheduler.generation != generation || !scheduler.plan) return;
        if (sc::shutdown_held(info.holders.value_or(std::vector<core::PowerHolder>{})))
          arm(app);
        else
          moment_comes(app, scheduler);
      });
}

// `alarm` is what was armed: a check comes when its timer fires, a notice or the moment only once
// its clock has got there.
void on_alarm(shell::App& app, const sc::Alarm& alarm, bool clock_set) {
  auto* scheduler = app.state<Scheduler>();
  if (!scheduler || !scheduler->plan) return;
  scheduler->alarm.reset();
  const SystemClock clock;
  const auto now = alarm.on == sc::Alarm::On::boot ? clock.boot() : clock.wall();
  // Set early to follow the wall clock, or woken by a change of it: worked out again.
  if (alarm.what != sc::Alarm::What::check && (clock_set || alarm.at > now)) {
    arm(app);
    return;
  }
  switch (alarm.what) {
    case sc::Alarm::What::notice:
      give_notice(app, *scheduler, clock);
      arm(app);
      break;
    case sc::Alarm::What::moment:
      moment_comes(app, *scheduler);
      break;
    case sc::Alarm::What::check:
      check_holders(app, *scheduler);
      break;
  }
}

void arm(shell::App& app) {
  auto* scheduler = app.state<Scheduler>();
  if (!scheduler || !scheduler->plan) return;
  const SystemClock clock;
  const auto alarm = sc::next_alarm(*scheduler->plan, clock);
  auto at = alarm.at;
  if (alarm.on == sc::Alarm::On::wall) at = std::min(at, clock.wall() + wall_alarm_reach);
  scheduler->alarm = shell::Alarm::start(
      alarm.on == sc::Alarm::On::boot ? shell::AlarmClock::boot : shell::AlarmClock::wall, at,
      [&app, alarm](bool clock_set) { on_alarm(app, alarm, clock_set); });
}

}  // namespace

std::string schedule_file() { return state_folder() + "/schedule"; }

void set_schedule(shell::App& app, sc::Plan plan) {
  auto* scheduler = app.state<Scheduler>();
  if (!scheduler) return;
  scheduler->plan = std::move(plan);
  ++scheduler->generation;
  keep(scheduler->plan);
  arm(app);
  refresh_tray(app);
}

void cancel_schedule(shell::App& app) {
  auto* scheduler = app.state<Scheduler>();
  if (!scheduler) return;
  scheduler->plan.reset();
  scheduler->alarm.reset();
  ++scheduler->generation;
  keep(std::nullopt);
  refresh_tray(app);
}

void put_off(shell::App& app, core::When when) {
  const auto* control = app.state<OverlayControl>();
  if (!control || !control->state.shown()) return;
  core::CommandLine line;
  line.ask = core::Ask::schedule;
  line.action = control->state.action();
  line.when = when;
  cancel_and_hide(app);
  set_schedule(app, sc::make_plan(line, SystemClock{}));
}

std::optional<sc::Plan> kept_schedule(const sc::Clock& clock) {
  std::ifstream in(schedule_file(), std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(4097, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return sc::restore(text, clock);
}

void restore_schedule(shell::App& app) {
  if (auto plan = kept_schedule(SystemClock{}))
    set_schedule(app, std::move(*plan));
  else
    keep(std::nullopt);  // one whose moment passed while no one watched is dropped
}

std::string scheduled_at_text(core::OverlayAction action, const std::string& clock_time) {
  return core::filled(core::tr(action == core::OverlayAction::restart ? N_("Restarting at %s")
                                                                      : N_("Shutting down at %s")),
                      "%s", clock_time);
}

std::string cancel_text(core::OverlayAction action, const std::string& clock_time) {
  const bool restart = action == core::OverlayAction::restart;
  if (clock_time.empty())
    return core::tr(restart ? N_("Cancel the scheduled restart")
                            : N_("Cancel the scheduled shutdown"));
  return core::filled(
      core::tr(restart ? N_("Cancel the restart at %s") : N_("Cancel the shutdown at %s")), "%s",
      clock_time);
}

std::string cancel_text(const sc::Plan& plan, const sc::Clock& clock) {
  const auto wall = sc::due_wall(plan, clock);
  return cancel_text(plan.action, wall ? sc::clock_text(clock.local(*wall)) : std::string());
}

std::string schedule_text(const sc::Plan& plan, const sc::Clock& clock) {
  if (const auto wall = sc::due_wall(plan, clock))
    return scheduled_at_text(plan.action, sc::clock_text(clock.local(*wall)));
  return core::tr(plan.action == core::OverlayAction::restart
                      ? N_("Restarting when the busy programs are done")
                      : N_("Shutting down when the busy programs are done"));
}

}  // namespace dorvane
