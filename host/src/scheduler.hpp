#pragma once
// The one power-off for later: its timers on the event loop, its file under the user's state
// folder, and the overlay shown when its moment comes. Registered as shared host state; used on
// the event-loop thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dorvane/core/put_off.hpp"
#include "dorvane/core/schedule.hpp"
#include "dorvane/core/scheduler_bus.hpp"
#include "dorvane/shell/alarm.hpp"
#include "dorvane/shell/app.hpp"

namespace dorvane {

class ConditionsWatch;

// Sets a timer: shell::Alarm::start, or a test's stand-in. Null, with errno saying why, for none.
using AlarmStarter = std::function<std::unique_ptr<shell::Alarm>(shell::AlarmClock, std::int64_t,
                                                                 std::function<void(bool)>)>;

struct Scheduler {
  std::optional<core::schedule::Plan> plan;
  std::unique_ptr<shell::Alarm> alarm;
  std::uint64_t generation = 0;  // a new one for every change, so a late answer can tell
  AlarmStarter start_alarm = shell::Alarm::start;
  // Told of every change of the plan, to put it up where it is named (the tray).
  std::function<void()> changed;
  // The readings of the plan's conditions, while a plan with conditions is armed.
  std::shared_ptr<ConditionsWatch> watch;
  // Programs' "power off once I am done", by the id the bus gave them. Apart from the plan:
  // the countdown comes when the last of them goes, whatever is scheduled besides.
  std::map<std::uint64_t, core::scheduler_bus::Hold> holds;
};

// Replaces what was scheduled. A plan whose timer cannot be set is not kept: nothing is scheduled
// then, and that is said on the error output and by a notification, as is a failure to keep the
// plan in its file.
void set_schedule(shell::App& app, core::schedule::Plan plan);
void cancel_schedule(shell::App& app);
// A program's hold taken, and given up; once the last one is given up the countdown comes.
void take_hold(shell::App& app, std::uint64_t id, core::scheduler_bus::Hold hold);
void release_hold(shell::App& app, std::uint64_t id);
// Each hold as a condition: "backup is done", which does not hold while it is held.
std::vector<core::conditions::Part> hold_parts(const Scheduler& scheduler);
// From the overlay: it goes, and what it counted down for, with the showing's length, is
// scheduled for `when`.
void put_off(shell::App& app, core::When when);
// The same for a choice of the put-off table, which may wait for its condition instead.
void put_off(shell::App& app, const core::PutOff& choice);
// At start: takes up the kept plan unless its moment has passed meanwhile.
void restore_schedule(shell::App& app);

// What the plan's conditions say now, each with whether it holds; none without conditions.
std::vector<core::conditions::Part> awaited_parts(shell::App& app);

// The file the plan is kept in: $XDG_STATE_HOME/dorvane-pc/schedule.
std::string schedule_file();
// The kept plan that still lies ahead, as a later launch finds it. Read without ever blocking;
// a file that cannot be read or holds no plan is said in one line on the error output.
std::optional<core::schedule::Plan> kept_schedule(const core::schedule::Clock& clock);

}  // namespace dorvane
