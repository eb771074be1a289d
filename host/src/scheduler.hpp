#pragma once
// The one power-off for later: its timers on the event loop, its file under the user's state
// folder, and the overlay shown when its moment comes. Registered as shared host state; used on
// the event-loop thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "dorvane/core/schedule.hpp"
#include "dorvane/shell/alarm.hpp"
#include "dorvane/shell/app.hpp"

namespace dorvane {

struct Scheduler {
  std::optional<core::schedule::Plan> plan;
  std::unique_ptr<shell::Alarm> alarm;
  std::uint64_t generation = 0;  // a new one for every change, so a late answer can tell
};

// Replaces what was scheduled.
void set_schedule(shell::App& app, core::schedule::Plan plan);
void cancel_schedule(shell::App& app);
// From the overlay: it goes, and what it counted down for is scheduled for `when`.
void put_off(shell::App& app, core::When when);
// At start: takes up the kept plan unless its moment has passed meanwhile.
void restore_schedule(shell::App& app);

// The file the plan is kept in: $XDG_STATE_HOME/dorvane-pc/schedule.
std::string schedule_file();
// The kept plan that still lies ahead, as a later launch finds it.
std::optional<core::schedule::Plan> kept_schedule(const core::schedule::Clock& clock);

// "Shutting down at 23:30", "Restarting when the busy programs are done", translated.
std::string schedule_text(const core::schedule::Plan& plan, const core::schedule::Clock& clock);
std::string scheduled_at_text(core::OverlayAction action, const std::string& clock_time);
// What cancels it says which it cancels: "Cancel the shutdown at 23:30"; a clock time that is
// empty says "Cancel the scheduled shutdown".
std::string cancel_text(core::OverlayAction action, const std::string& clock_time);
std::string cancel_text(const core::schedule::Plan& plan, const core::schedule::Clock& clock);

}  // namespace dorvane
