#include "dorvane/core/schedule.hpp"

#include <array>
#include <cstdio>
#include <map>
#include <vector>

namespace dorvane::core::schedule {
namespace {

bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in(int year, int month) {
  static constexpr std::array<int, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap(year) ? 29 : days[month - 1];
}

CivilTime next_day(CivilTime t) {
  if (++t.day > days_in(t.year, t.month)) {
    t.day = 1;
    if (++t.month > 12) {
      t.month = 1;
      ++t.year;
    }
  }
  return t;
}

std::string_view kind_word(Kind kind) {
  switch (kind) {
    case Kind::at:
      return "at";
    case Kind::when_done:
      return "when-done";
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

std::optional<CivilTime> read_local(std::string_view text) {
  // "YYYY-MM-DD HH:MM"
  if (text.size() != 16 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':')
    return std::nullopt;
  const auto year = integer(text.substr(0, 4)), month = integer(text.substr(5, 2)),
             day = integer(text.substr(8, 2));
  const auto time = parse_clock_time(text.substr(11));
  if (!year || !month || !day || !time || *year < 1970 || *month < 1 || *month > 12 || *day < 1 ||
      *day > days_in(static_cast<int>(*year), static_cast<int>(*month)))
    return std::nullopt;
  return CivilTime{static_cast<int>(*year),
                   static_cast<int>(*month),
                   static_cast<int>(*day),
                   time->hour,
                   time->minute,
                   0};
}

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

CivilTime next_occurrence(ClockTime time, const CivilTime& now) {
  CivilTime at = now;
  at.hour = time.hour;
  at.minute = time.minute;
  at.second = 0;
  const auto key = [](const CivilTime& t) { return (t.hour * 60 + t.minute) * 60 + t.second; };
  if (key(at) <= key(now)) at = next_day(at);
  return at;
}

Plan make_plan(const CommandLine& line, const Clock& clock) {
  Plan plan;
  plan.action = line.action;
  plan.seconds = line.seconds;
  std::visit(
      [&](const auto& when) {
        using T = std::decay_t<decltype(when)>;
        if constexpr (std::is_same_v<T, AfterDelay>) {
          plan.kind = Kind::in;
          plan.due_boot = clock.boot() + when.delay.count();
          plan.boot_id = clock.boot_id();
        } else if constexpr (std::is_same_v<T, AtClockTime>) {
          plan.kind = Kind::at;
          plan.local = next_occurrence(when.time, clock.local(clock.wall()));
        } else {
          plan.kind = Kind::when_done;
          plan.boot_id = clock.boot_id();
        }
      },
      line.when.value_or(WhenDone{}));
  skip_past_notices(plan, clock);
  return plan;
}

std::optional<std::int64_t> due_wall(const Plan& plan, const Clock& clock) {
  switch (plan.kind) {
    case Kind::in:
      return clock.wall() + (plan.due_boot - clock.boot());
    case Kind::at:
      return clock.from_local(plan.local);
    case Kind::when_done:
      break;
  }
  return std::nullopt;
}

namespace {

// The moment on the clock the plan follows, and that clock's now.
std::pair<std::int64_t, std::int64_t> due_and_now(const Plan& plan, const Clock& clock) {
  if (plan.kind == Kind::in) return {plan.due_boot, clock.boot()};
  return {clock.from_local(plan.local), clock.wall()};
}

}  // namespace

void skip_past_notices(Plan& plan, const Clock& clock) {
  if (plan.kind == Kind::when_done) return;
  const auto [due, now] = due_and_now(plan, clock);
  while (plan.notices_given < static_cast<int>(std::size(notice_minutes)) &&
         due - now <= notice_minutes[plan.notices_given] * 60)
    ++plan.notices_given;
}

Alarm next_alarm(const Plan& plan, const Clock& clock) {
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
    char local[32];
    std::snprintf(local, sizeof local, "%04d-%02d-%02d %02d:%02d", plan.local.year,
                  plan.local.month, plan.local.day, plan.local.hour, plan.local.minute);
    out += "local=" + std::string(local) + "\n";
  }
  if (!plan.boot_id.empty()) out += "boot-id=" + plan.boot_id + "\n";
  out += "notices=" + std::to_string(plan.notices_given) + "\n";
  return out;
}

std::optional<Plan> read_plan(std::string_view text) {
  if (text.size() > max_plan_bytes) return std::nullopt;
  std::map<std::string, std::string, std::less<>> fields;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const auto line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    if (!fields.emplace(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1))).second)
      return std::nullopt;
  }
  auto take = [&](std::string_view key) -> std::optional<std::string> {
    const auto it = fields.find(key);
    if (it == fields.end()) return std::nullopt;
    auto value = std::move(it->second);
    fields.erase(it);
    return value;
  };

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
    const auto local = take("local");
    const auto value = local ? read_local(*local) : std::nullopt;
    if (!value) return std::nullopt;
    plan.local = *value;
  }
  if (plan.kind != Kind::at) {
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
  // Anything else is not ours.
  if (!fields.empty()) return std::nullopt;
  return plan;
}

std::optional<Plan> restore(std::string_view text, const Clock& clock) {
  auto plan = read_plan(text);
  if (!plan) return std::nullopt;
  // The boot clock starts again with each boot: a delay from another boot cannot be placed,
  // and "when done" was about the programs of that one.
  if (plan->kind != Kind::at && plan->boot_id != clock.boot_id()) return std::nullopt;
  if (plan->kind == Kind::when_done) return plan;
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
