#pragma once
// A power-off for later: when it comes, on which clock, the notices before it, and how it is
// kept across restarts of the program. The clocks are injected, so every decision here can be
// tried at any moment, in any time zone and across suspends and clock changes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dorvane/core/command_line.hpp"
#include "dorvane/core/conditions.hpp"
#include "dorvane/core/power_offers.hpp"

namespace dorvane::core::schedule {

// A date and time as the local clock shows it.
struct CivilTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  bool operator==(const CivilTime&) const = default;
};

// The moment at which a clock on UTC shows `time`, and what such a clock shows at `wall`.
std::int64_t utc_seconds(const CivilTime& time);
CivilTime utc_civil(std::int64_t wall);

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since the epoch, as the wall clock says now.
  virtual std::int64_t wall() const = 0;
  // Seconds since boot, time spent suspended included.
  virtual std::int64_t boot() const = 0;
  // Tells one boot from the next.
  virtual std::string boot_id() const = 0;
  // How far ahead of UTC the local clock is at the moment `wall`, in seconds, by the rules of the
  // time zone in force now. Everything else about local time is worked out from this.
  virtual std::int64_t utc_offset(std::int64_t wall) const = 0;
  // What the local clock shows at `wall`.
  CivilTime local(std::int64_t wall) const { return utc_civil(wall + utc_offset(wall)); }
};

// `conditions`: when they all hold, with no latest moment. With conditions beside them, `in` and
// `at` are the latest moment and `when_done` is one condition more.
enum class Kind { in, at, when_done, conditions };

struct Plan {
  Kind kind = Kind::in;
  OverlayAction action = OverlayAction::shutdown;
  std::optional<int> seconds;  // the countdown's length when it comes
  std::int64_t due_boot = 0;   // `in`: on the boot clock, so that time asleep counts
  ClockTime time;              // `at`: what the clock is to show; the wall time follows it
  std::int64_t made = 0;       // `at`: the wall clock when it was asked for; its moment is after
  std::string boot_id;         // `in`, `when_done`: the boot they belong to
  int notices_given = 0;       // of `notice_minutes`, counted from the first
  std::optional<conditions::Conditions> conditions;  // what it waits for besides
  bool operator==(const Plan&) const = default;
};

// Minutes before the moment at which the user is told; in this order.
inline constexpr int notice_minutes[] = {5, 1};
// How often `when_done` asks whether anything still holds the power-off back.
inline constexpr std::int64_t check_every_seconds = 5;

// The plan for `action` at `when`, with the countdown's length for that showing where it is not
// the usual one. A command line's conditions come in beside it; without a `when` they are all
// there is.
Plan make_plan(OverlayAction action, const When& when, std::optional<int> seconds,
               const Clock& clock);
// The same for a command line that schedules: its `when`, or as soon as nothing holds the
// power-off back where it has none.
Plan make_plan(const CommandLine& line, const Clock& clock);

// The first moment strictly after `after` at which the local clock comes to `time`: shows it
// (the next of the two times where an hour repeats as the clocks go back), or, where a change to
// summer time jumps over it, the first moment after the jump.
std::int64_t next_occurrence(ClockTime time, std::int64_t after, const Clock& clock);

// The moment on the wall clock; nothing for `when_done` and `conditions` (for `in` and `at` with
// conditions, the latest moment). For `at`, the first moment after the
// plan was made at which the local clock, in the time zone in force now, comes to its time.
std::optional<std::int64_t> due_wall(const Plan& plan, const Clock& clock);

// What the host arms next: a timer on one of the two clocks, absolute.
struct Alarm {
  enum class What { notice, moment, check } what;
  enum class On { boot, wall } on;
  std::int64_t at;
  bool operator==(const Alarm&) const = default;
};
// A plan of `conditions` alone has no timer of its own: its readings bring its moment. For it this
// is a check far ahead, which the host does not need to arm.
Alarm next_alarm(const Plan& plan, const Clock& clock);

// Notices whose time has already come when a plan is made are not given late.
void skip_past_notices(Plan& plan, const Clock& clock);

// Kept as lines of "key=value"; read back strictly, and dropped when its moment passed while no
// one was watching it or it belongs to another boot.
inline constexpr std::size_t max_plan_bytes = 4096;
std::string write_plan(const Plan& plan);
std::optional<Plan> read_plan(std::string_view text);
std::optional<Plan> restore(std::string_view text, const Clock& clock);

// "23:30".
std::string clock_text(const CivilTime& time);

}  // namespace dorvane::core::schedule
