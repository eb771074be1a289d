#include "dorvane/core/schedule.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <vector>

namespace dorvane::core::schedule {
namespace {

std::string_view kind_word(Kind kind) {
  switch (kind) {
    case Kind::at:
      return "at";
    case Kind::when_done:
      return "when-done";
    case Kind::conditions:
      return "conditions";
    case Kind::in:
      break;
  }
  return "in";
}

// Digits only, with an optional leading minus; nothing else is a number here.
std::optional<std::int64_t> integer(std::string_view text) {
  bool negative = false;
  if (!text.empty() && text[0] == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

// The latest wall time kept: the last second of the year 9999, far inside what the calendar
// arithmetic and the C library's broken-down times hold.
constexpr std::int64_t latest_wall = 253402300799;

// No machine stays up this long between boots: a kept delay due later than this on the boot
// clock, the longest delay past it, was not written by this program.
constexpr std::int64_t max_uptime_seconds = std::int64_t{100} * 366 * 86400;
// A time of day lies at most a day ahead when it is set; a change of time zone since then moves
// it by no more than 26 hours. A kept one further ahead was not written by this program.
constexpr std::int64_t at_reach_seconds = 3 * 86400;

bool boot_id_word(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (const char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-')) return false;
  return true;
}

}  // namespace

// Howard Hinnant's algorithms for the proleptic Gregorian calendar, on days since 1970-01-01.
std::int64_t utc_seconds(const CivilTime& time) {
  const int y = time.year - (time.month <= 2);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<std::int64_t>(y - era * 400);
  const std::int64_t doy = (153 * (time.month + (time.month > 2 ? -3 : 9)) + 2) / 5 + time.day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const std::int64_t days = era * 146097 + doe - 719468;
  return days * 86400 + time.hour * 3600 + time.minute * 60 + time.second;
}

CivilTime utc_civil(std::int64_t wall) {
  std::int64_t days = (wall >= 0 ? wall : wall - 86399) / 86400;
  const std::int64_t seconds = wall - days * 86400;
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t doe = days - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const auto day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {static_cast<int>(yoe + era * 400) + (month <= 2),
          month,
          day,
          static_cast<int>(seconds / 3600),
          static_cast<int>(seconds / 60 % 60),
          static_cast<int>(seconds % 60)};
}

namespace {

// The moments at which the local clock comes to `time`, in order: where it shows it (twice in an
// hour that repeats), or, where a change to summer time jumps over it, the first after the jump.
std::vector<std::int64_t> moments_of(const CivilTime& time, const Clock& clock) {
  const std::int64_t shown = utc_seconds(time);
  const auto shows = [&clock](std::int64_t wall) { return wall + clock.utc_offset(wall); };
  // Every moment at which the clock can show `time` lies within a day of it, and a zone's rules
  // change at most once in two days: the offsets a day before and a day after are the only ones
  // that can apply.
  const std::int64_t early = clock.utc_offset(shown - 86400);
  const std::int64_t late = clock.utc_offset(shown + 86400);
  std::vector<std::int64_t> moments;
  for (const auto offset : {early, late}) {
    const std::int64_t wall = shown - offset;
    if (shows(wall) == shown && std::find(moments.begin(), moments.end(), wall) == moments.end())
      moments.push_back(wall);
  }
  std::sort(moments.begin(), moments.end());
  if (!moments.empty()) return moments;
  // Jumped over: the clock comes to `time` at the first moment it shows a later one. Before the
  // jump it is behind `time`, after it ahead; the jump lies between.
  std::int64_t behind = shown - std::max(early, late), ahead = shown - std::min(early, late);
  while (ahead - behind > 1) {
    const std::int64_t middle = behind + (ahead - behind) / 2;
    (shows(middle) >= shown ? ahead : behind) = middle;
  }
  return {ahead};
}

}  // namespace

std::int64_t next_occurrence(ClockTime time, std::int64_t after, const Clock& clock) {
  // From the day before the one the clock shows at `after`, since a zone that puts its clock
  // back over midnight shows a date twice; each day holds a moment, so four days always hold
  // one after `after`.
  const CivilTime today = clock.local(after);
  const std::int64_t first_day = utc_seconds({today.year, today.month, today.day, 0, 0, 0}) - 86400;
  std::optional<std::int64_t> first;
  for (int day = 0; day < 4; ++day) {
    const CivilTime date = utc_civil(first_day + day * 86400);
    for (const auto moment :
         moments_of({date.year, date.month, date.day, time.hour, time.minute, 0}, clock))
      if (moment > after && (!first || moment < *first)) first = moment;
  }
  return first.value_or(after + 86400);
}

Plan make_plan(OverlayAction action, const When& when, std::optional<int> seconds,
               const Clock& clock) {
  Plan plan;
  plan.action = action;
  plan.seconds = seconds;
  std::visit(
      [&](const auto& moment) {
        using T = std::decay_t<decltype(moment)>;
        if constexpr (std::is_same_v<T, AfterDelay>) {
          plan.kind = Kind::in;
          plan.due_boot = clock.boot() + moment.delay.count();
          plan.boot_id = clock.boot_id();
        } else if constexpr (std::is_same_v<T, AtClockTime>) {
          plan.kind = Kind::at;
          plan.time = moment.time;
          plan.made = clock.wall();
        } else {
          plan.kind = Kind::when_done;
          plan.boot_id = clock.boot_id();
        }
      },
      when);
  skip_past_notices(plan, clock);
  return plan;
}

Plan make_plan(const CommandLine& line, const Clock& clock) {
  if (line.conditions && !line.when) {
    Plan plan;
    plan.kind = Kind::conditions;
    plan.action = line.action;
    plan.seconds = line.seconds;
    plan.conditions = line.conditions;
    return plan;
  }
  auto plan = make_plan(line.action, line.when.value_or(WhenDone{}), line.seconds, clock);
  plan.conditions = line.conditions;
  return plan;
}

std::optional<std::int64_t> due_wall(const Plan& plan, const Clock& clock) {
  switch (plan.kind) {
    case Kind::in:
      return clock.wall() + (plan.due_boot - clock.boot());
    case Kind::at:
      return next_occurrence(plan.time, plan.made, clock);
    case Kind::when_done:
    case Kind::conditions:
      break;
  }
  return std::nullopt;
}

namespace {

// The moment on the clock the plan follows, and that clock's now.
std::pair<std::int64_t, std::int64_t> due_and_now(const Plan& plan, const Clock& clock) {
  if (plan.kind == Kind::in) return {plan.due_boot, clock.boot()};
  return {next_occurrence(plan.time, plan.made, clock), clock.wall()};
}

}  // namespace

void skip_past_notices(Plan& plan, const Clock& clock) {
  if (plan.kind == Kind::when_done || plan.kind == Kind::conditions) return;
  const auto [due, now] = due_and_now(plan, clock);
  while (plan.notices_given < static_cast<int>(std::size(notice_minutes)) &&
         due - now <= notice_minutes[plan.notices_given] * 60)
    ++plan.notices_given;
}

Alarm next_alarm(const Plan& plan, const Clock& clock) {
  if (plan.kind == Kind::conditions)
    return {Alarm::What::check, Alarm::On::boot,
            clock.boot() + std::chrono::seconds(max_delay).count()};
  if (plan.kind == Kind::when_done)
    return {Alarm::What::check, Alarm::On::boot, clock.boot() + check_every_seconds};
  const auto on = plan.kind == Kind::in ? Alarm::On::boot : Alarm::On::wall;
  const auto [due, now] = due_and_now(plan, clock);
  // A moment that has come (after a sleep, or the clock set forward) needs no notice any more.
  if (due > now && plan.notices_given < static_cast<int>(std::size(notice_minutes)))
    return {Alarm::What::notice, on, due - notice_minutes[plan.notices_given] * 60};
  return {Alarm::What::moment, on, due};
}

std::string write_plan(const Plan& plan) {
  std::string out = "kind=" + std::string(kind_word(plan.kind)) + "\n";
  out += "action=" + std::string(action_word(plan.action)) + "\n";
  if (plan.seconds) out += "seconds=" + std::to_string(*plan.seconds) + "\n";
  if (plan.kind == Kind::in) out += "due-boot=" + std::to_string(plan.due_boot) + "\n";
  if (plan.kind == Kind::at) {
    char time[8];
    std::snprintf(time, sizeof time, "%02d:%02d", plan.time.hour, plan.time.minute);
    out += "time=" + std::string(time) + "\n";
    out += "made=" + std::to_string(plan.made) + "\n";
  }
  if (!plan.boot_id.empty()) out += "boot-id=" + plan.boot_id + "\n";
  out += "notices=" + std::to_string(plan.notices_given) + "\n";
  if (plan.conditions) out += conditions::write_fields(*plan.conditions);
  return out;
}

std::optional<Plan> read_plan(std::string_view text) {
  if (text.size() > max_plan_bytes) return std::nullopt;
  conditions::Fields fields;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const auto line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    if (!fields.emplace(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1))).second)
      return std::nullopt;
  }
  const auto take = [&](std::string_view key) { return conditions::take_field(fields, key); };

  Plan plan;
  const auto kind = take("kind");
  const auto action = take("action");
  if (!kind || !action) return std::nullopt;
  if (*kind == "in")
    plan.kind = Kind::in;
  else if (*kind == "at")
    plan.kind = Kind::at;
  else if (*kind == "when-done")
    plan.kind = Kind::when_done;
  else if (*kind == "conditions")
    plan.kind = Kind::conditions;
  else
    return std::nullopt;
  if (*action == "restart")
    plan.action = OverlayAction::restart;
  else if (*action != "shutdown")
    return std::nullopt;

  if (const auto seconds = take("seconds")) {
    const auto value = integer(*seconds);
    if (!value || *value < min_countdown_seconds || *value > max_countdown_seconds)
      return std::nullopt;
    plan.seconds = static_cast<int>(*value);
  }
  if (plan.kind == Kind::in) {
    const auto due = take("due-boot");
    const auto value = due ? integer(*due) : std::nullopt;
    const std::int64_t longest = std::chrono::seconds(max_delay).count();
    if (!value || *value < 0 || *value > max_uptime_seconds + longest) return std::nullopt;
    plan.due_boot = *value;
  }
  if (plan.kind == Kind::at) {
    const auto time = take("time");
    const auto clock_time = time ? parse_clock_time(*time) : std::nullopt;
    const auto made = take("made");
    const auto wall = made ? integer(*made) : std::nullopt;
    if (!clock_time || !wall || *wall < 0 || *wall > latest_wall) return std::nullopt;
    plan.time = *clock_time;
    plan.made = *wall;
  }
  if (plan.kind == Kind::in || plan.kind == Kind::when_done) {
    auto id = take("boot-id");
    if (!id || !boot_id_word(*id)) return std::nullopt;
    plan.boot_id = std::move(*id);
  }
  if (const auto notices = take("notices")) {
    const auto value = integer(*notices);
    if (!value || *value < 0 || *value > static_cast<int>(std::size(notice_minutes)))
      return std::nullopt;
    plan.notices_given = static_cast<int>(*value);
  }
  auto waited = conditions::read_fields(fields);
  if (!waited) return std::nullopt;
  if (!waited->empty()) plan.conditions = std::move(*waited);
  // A plan of conditions alone with none of them was not written here.
  if (plan.kind == Kind::conditions && !plan.conditions) return std::nullopt;
  // Anything else is not ours.
  if (!fields.empty()) return std::nullopt;
  return plan;
}

std::optional<Plan> restore(std::string_view text, const Clock& clock) {
  auto plan = read_plan(text);
  if (!plan) return std::nullopt;
  // The boot clock starts again with each boot: a delay from another boot cannot be placed,
  // and "when done" was about the programs of that one.
  if ((plan->kind == Kind::in || plan->kind == Kind::when_done) && plan->boot_id != clock.boot_id())
    return std::nullopt;
  // A process given by its PID was of its boot; a name is looked for again in any.
  if (plan->conditions && !conditions::belongs_to_boot(*plan->conditions, clock.boot_id()))
    return std::nullopt;
  if (plan->kind == Kind::when_done || plan->kind == Kind::conditions) return plan;
  const auto [due, now] = due_and_now(*plan, clock);
  const std::int64_t reach =
      plan->kind == Kind::in ? std::chrono::seconds(max_delay).count() : at_reach_seconds;
  // Passed, or further ahead than a plan of this boot's clocks could be: nothing is kept.
  if (due <= now || due - now > reach) return std::nullopt;
  return plan;
}

std::string clock_text(const CivilTime& time) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", time.hour, time.minute);
  return text;
}

}  // namespace dorvane::core::schedule
