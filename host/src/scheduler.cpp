#include "scheduler.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "clocks.hpp"
#include "conditions_watch.hpp"
#include "dorvane/core/holders.hpp"
#include "dorvane/core/i18n.hpp"
#include "dorvane/core/schedule_text.hpp"
#include "dorvane/shell/context.hpp"
#include "dorvane/shell/notify.hpp"
#include "dorvane/shell/power_info.hpp"
#include "dorvane/shell/settings_file.hpp"
#include "dorvane/shell/unique_fd.hpp"
#include "overlay.hpp"

namespace dorvane {
namespace {

namespace sc = core::schedule;

// An alarm on the wall clock is set no further off than this, so that a change of time zone,
// which does not count as setting the clock, is followed within it.
constexpr std::int64_t wall_alarm_reach = 300;

std::string state_folder() { return shell::user_state_folder() + "/dorvane-pc"; }

shell::Status failure(const std::string& path, int error) {
  return shell::Status::failure(path + ": " + std::strerror(error));
}

// Said where the user sees it, and where a log of the session keeps it: a launch that handed the
// request over has ended already and learns nothing.
void say(shell::App& app, const char* text, const std::string& reason) {
  const auto said = core::filled(core::tr(text), "%s", reason);
  std::fprintf(stderr, "dorvane-pc: %s\n", said.c_str());
  shell::notify(app.context().identity.product_name, said);
}

shell::Status remove_kept() {
  const auto file = schedule_file();
  // Not there, nor its folder: nothing to remove.
  if (unlink(file.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR) return failure(file, errno);
  return {};
}

// Each step of the folder, as `mkdir -p` would, private to the user.
shell::Status make_folder(const std::string& folder) {
  shell::Status first;
  for (auto slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const auto step = folder.substr(0, slash);
    if (mkdir(step.c_str(), 0700) != 0 && errno != EEXIST && first.ok())
      first = failure(step, errno);
    if (slash == std::string::npos) break;
  }
  struct stat about {};
  if (stat(folder.c_str(), &about) == 0 && S_ISDIR(about.st_mode)) return {};
  return first.ok() ? failure(folder, ENOTDIR) : first;
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const auto n = write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Written whole beside the file and renamed over it: a reader sees the old plan or the new.
shell::Status write_kept(const sc::Plan& plan) {
  if (auto status = make_folder(state_folder()); !status.ok()) return status;
  const auto file = schedule_file();
  const auto temporary = file + ".new";
  // Made afresh, so that whatever was left at its place (a link, a FIFO) is neither followed
  // nor waited on.
  if (unlink(temporary.c_str()) != 0 && errno != ENOENT) return failure(temporary, errno);
  shell::UniqueFd out(
      open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out) return failure(temporary, errno);
  if (!write_all(out.get(), sc::write_plan(plan)) || !out.close()) {
    const int error = errno;
    unlink(temporary.c_str());
    return failure(temporary, error);
  }
  if (rename(temporary.c_str(), file.c_str()) != 0) {
    const int error = errno;
    unlink(temporary.c_str());
    return failure(file, error);
  }
  return {};
}

// Keeps the plan in its file, or none; a failure is said.
void keep(shell::App& app, const std::optional<sc::Plan>& plan) {
  if (!plan) {
    if (const auto status = remove_kept(); !status.ok())
      say(app, N_("Could not remove the saved schedule: %s"), status.error());
    return;
  }
  if (const auto status = write_kept(*plan); !status.ok()) {
    say(app, N_("The schedule could not be saved and holds only while Dorvane runs: %s"),
        status.error());
    // An older plan left in the file would come back at the next start in place of this one.
    if (const auto left = remove_kept(); !left.ok())
      say(app, N_("Could not remove the saved schedule: %s"), left.error());
  }
}

bool arm(shell::App& app);
void watch_conditions(shell::App& app, Scheduler& scheduler);

void tell_changed(const Scheduler& scheduler) {
  if (scheduler.changed) scheduler.changed();
}

// `by_its_conditions`: they all hold, before any latest moment, which the countdown then does not
// name.
void moment_comes(shell::App& app, Scheduler& scheduler, bool by_its_conditions = false) {
  const auto plan = std::move(*scheduler.plan);
  scheduler.plan.reset();
  scheduler.alarm.reset();
  scheduler.watch.reset();
  ++scheduler.generation;
  keep(app, std::nullopt);
  tell_changed(scheduler);
  // The countdown says which schedule brought it: "Shutting down at 23:30".
  const SystemClock clock;
  const auto wall = by_its_conditions ? std::nullopt : sc::due_wall(plan, clock);
  show_overlay(app, plan.action, plan.seconds, core::overlay::ShowSource::schedule,
               wall ? sc::scheduled_at_text(plan.action, sc::clock_text(clock.local(*wall))) : "");
}

// "Shutting down at 23:30", with a button that cancels this plan and no later one.
void give_notice(shell::App& app, Scheduler& scheduler, const SystemClock& clock) {
  ++scheduler.plan->notices_given;
  keep(app, scheduler.plan);
  shell::notify(app.context().identity.product_name, sc::schedule_text(*scheduler.plan, clock),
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
        const bool held = core::read_busy(info.holders.value_or(std::vector<core::PowerHolder>{}),
                                          info.session_manager_pid)
                              .holds_shutdown;
        // Beside other conditions, nothing holding back is one of them.
        const bool others_hold =
            !scheduler.plan->conditions || !scheduler.watch ||
            core::conditions::decide(*scheduler.plan->conditions, scheduler.watch->readings(),
                                     std::nullopt, 0) == core::conditions::Outcome::all_hold;
        if (held || !others_hold)
          arm(app);
        else
          moment_comes(app, scheduler, scheduler.plan->conditions.has_value());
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

// Sets the timer for what comes next. Without one the plan would never come while the tray named
// its moment: it is dropped then, file and all, and that is said.
bool arm(shell::App& app) {
  auto* scheduler = app.state<Scheduler>();
  if (!scheduler || !scheduler->plan) return false;
  // Its readings bring its moment; there is no time to set a timer for.
  if (scheduler->plan->kind == sc::Kind::conditions) return true;
  const SystemClock clock;
  const auto alarm = sc::next_alarm(*scheduler->plan, clock);
  auto at = alarm.at;
  if (alarm.on == sc::Alarm::On::wall) at = std::min(at, clock.wall() + wall_alarm_reach);
  errno = 0;
  scheduler->alarm = scheduler->start_alarm(
      alarm.on == sc::Alarm::On::boot ? shell::AlarmClock::boot : shell::AlarmClock::wall, at,
      [&app, alarm](bool clock_set) { on_alarm(app, alarm, clock_set); });
  if (scheduler->alarm) return true;
  const int error = errno ? errno : EIO;
  scheduler->plan.reset();
  scheduler->watch.reset();
  ++scheduler->generation;
  keep(app, std::nullopt);
  tell_changed(*scheduler);
  say(app, N_("Nothing is scheduled, as no timer could be set: %s"), std::strerror(error));
  return false;
}

// At each reading: the moment comes once all the conditions hold, or at the latest moment, whose
// own timer also brings it. "When done" besides is left to its check, which asks the holders.
void on_readings(shell::App& app) {
  auto* scheduler = app.state<Scheduler>();
  if (!scheduler || !scheduler->plan || !scheduler->plan->conditions || !scheduler->watch) return;
  const auto& plan = *scheduler->plan;
  const SystemClock clock;
  const auto outcome = core::conditions::decide(*plan.conditions, scheduler->watch->readings(),
                                                sc::due_wall(plan, clock), clock.wall());
  if (outcome == core::conditions::Outcome::deadline) {
    moment_comes(app, *scheduler);
    return;
  }
  if (outcome == core::conditions::Outcome::all_hold && plan.kind != sc::Kind::when_done) {
    moment_comes(app, *scheduler, /*by_its_conditions=*/true);
    return;
  }
  tell_changed(*scheduler);
}

void watch_conditions(shell::App& app, Scheduler& scheduler) {
  scheduler.watch = std::make_shared<ConditionsWatch>(
      app, *scheduler.plan->conditions, [&app] { on_readings(app); },
      [&app] {
        // Said to the launch's user where they see it: the launch has ended already.
        const auto reason = core::conditions::idle_refusal();
        cancel_schedule(app);
        std::fprintf(stderr, "dorvane-pc: %s\n", reason.c_str());
        shell::notify(app.context().identity.product_name, reason);
      });
}

}  // namespace

std::vector<core::conditions::Part> awaited_parts(shell::App& app) {
  const auto* scheduler = app.state<Scheduler>();
  if (!scheduler || !scheduler->plan || !scheduler->plan->conditions) return {};
  return sc::plan_parts(
      *scheduler->plan,
      scheduler->watch ? scheduler->watch->readings() : core::conditions::Readings{}, false);
}

std::string schedule_file() { return state_folder() + "/schedule"; }

void set_schedule(shell::App& app, sc::Plan plan) {
  auto* scheduler = app.state<Scheduler>();
  if (!scheduler) return;
  scheduler->plan = std::move(plan);
  scheduler->alarm.reset();
  scheduler->watch.reset();
  ++scheduler->generation;
  if (!arm(app)) return;
  keep(app, scheduler->plan);
  if (scheduler->plan->conditions) watch_conditions(app, *scheduler);
  // The readings may have ended the plan already.
  if (scheduler->plan) tell_changed(*scheduler);
}

void cancel_schedule(shell::App& app) {
  auto* scheduler = app.state<Scheduler>();
  if (!scheduler) return;
  // A cancel is of the power-off, whoever asked for it: the holds' countdown goes with it.
  scheduler->holds.clear();
  scheduler->plan.reset();
  scheduler->alarm.reset();
  scheduler->watch.reset();
  ++scheduler->generation;
  keep(app, std::nullopt);
  tell_changed(*scheduler);
}

void take_hold(shell::App& app, std::uint64_t id, core::scheduler_bus::Hold hold) {
  auto* scheduler = app.state<Scheduler>();
  if (!scheduler) return;
  scheduler->holds.emplace(id, std::move(hold));
  tell_changed(*scheduler);
}

void release_hold(shell::App& app, std::uint64_t id) {
  auto* scheduler = app.state<Scheduler>();
  if (!scheduler || scheduler->holds.erase(id) == 0) return;
  tell_changed(*scheduler);
  if (scheduler->holds.empty())
    show_overlay(app, OverlayAction::shutdown, std::nullopt, core::overlay::ShowSource::schedule,
                 "");
}

std::vector<core::conditions::Part> hold_parts(const Scheduler& scheduler) {
  std::vector<core::conditions::Part> parts;
  for (const auto& [id, hold] : scheduler.holds)
    // TRANSLATORS: %s is a program that asked to power off once it is done: "Shutting down
    // when backup is done".
    parts.push_back({core::filled(core::tr(N_("%s is done")), "%s", hold.who), false});
  return parts;
}

void put_off(shell::App& app, core::When when) {
  const auto overlay = overlay_now(app);
  if (!overlay.shown) return;
  // A showing's own length (`--seconds`) comes back with it; a usual one stays the usual one.
  const auto seconds =
      overlay.seconds != overlay.usual_seconds ? std::optional(overlay.seconds) : std::nullopt;
  cancel_and_hide(app);
  set_schedule(app, sc::make_plan(overlay.action, when, seconds, SystemClock{}));
}

void put_off(shell::App& app, const core::PutOff& choice) {
  if (choice.waits == core::PutOffWaits::delay) {
    put_off(app, core::AfterDelay{choice.length});
    return;
  }
  const auto overlay = overlay_now(app);
  if (!overlay.shown) return;
  const auto seconds =
      overlay.seconds != overlay.usual_seconds ? std::optional(overlay.seconds) : std::nullopt;
  cancel_and_hide(app);
  set_schedule(
      app, sc::make_plan(core::put_off_request(choice, overlay.action, seconds), SystemClock{}));
}

std::optional<sc::Plan> kept_schedule(const sc::Clock& clock) {
  const auto file = schedule_file();
  // A FIFO at its place would hold up the start, and with it every later launch, for good.
  const auto text = shell::read_small_file(file, sc::max_plan_bytes, /*follow_links=*/false);
  if (!text) {
    std::fprintf(stderr, "dorvane-pc: %s is left aside: %s\n", file.c_str(), text.error().c_str());
    return std::nullopt;
  }
  if (!text.value()) return std::nullopt;
  if (!sc::read_plan(*text.value())) {
    std::fprintf(stderr, "dorvane-pc: %s is left aside: it holds no schedule\n", file.c_str());
    return std::nullopt;
  }
  return sc::restore(*text.value(), clock);
}

void restore_schedule(shell::App& app) {
  if (auto plan = kept_schedule(SystemClock{}))
    set_schedule(app, std::move(*plan));
  else
    keep(app, std::nullopt);  // one whose moment passed while no one watched is dropped
}

}  // namespace dorvane
