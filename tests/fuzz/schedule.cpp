// The kept schedule file, as it is found at start: any bytes, read strictly and taken up on
// fixed clocks. Properties: a plan read holds only values in range; written again, it reads back
// equal and writes the same text; one taken up lies ahead, within the reach of a plan of this
// boot, and its alarms and moment are worked out without overflow.

#include "dorvane/core/schedule.hpp"

#include <cstdint>
#include <iterator>
#include <string>

#include "check.hpp"

namespace {

namespace sc = dorvane::core::schedule;
using dorvane::fuzz::check;

// A machine on UTC, at 22:00 on 2026-12-14, 1000 s after its boot.
class FixedClock final : public sc::Clock {
 public:
  std::int64_t wall() const override { return 1797285600; }
  std::int64_t boot() const override { return 1000; }
  std::string boot_id() const override { return "6c0c9b8e-0000-4000-8000-000000000001"; }
  std::int64_t utc_offset(std::int64_t) const override { return 0; }
};

bool boot_id_word(const std::string& id) {
  if (id.empty() || id.size() > 64) return false;
  for (const char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-')) return false;
  return true;
}

void check_in_range(const sc::Plan& plan) {
  using namespace dorvane::core;
  if (plan.seconds)
    check(*plan.seconds >= min_countdown_seconds && *plan.seconds <= max_countdown_seconds,
          "the countdown's length is out of range");
  check(plan.notices_given >= 0 &&
            plan.notices_given <= static_cast<int>(std::size(sc::notice_minutes)),
        "more notices given than there are");
  check(plan.due_boot >= 0 && plan.due_boot < std::int64_t{1} << 40,
        "a delay's moment is out of range");
  if (plan.kind == sc::Kind::at) {
    check(plan.time.hour >= 0 && plan.time.hour <= 23 && plan.time.minute >= 0 &&
              plan.time.minute <= 59,
          "a time of day is out of range");
    check(plan.made >= 0 && plan.made <= 253402300799, "the moment it was given is out of range");
    check(plan.boot_id.empty(), "a time of day belongs to a boot");
  } else {
    check(boot_id_word(plan.boot_id), "a boot id is not one");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto plan = sc::read_plan(text);
  const FixedClock clock;
  const auto taken = sc::restore(text, clock);
  if (!plan) {
    check(!taken, "a plan is taken up that does not read");
    return 0;
  }
  check(text.size() <= sc::max_plan_bytes, "a file past the bound is read");
  check_in_range(*plan);
  const auto written = sc::write_plan(*plan);
  check(sc::read_plan(written) == plan, "a plan written again reads back otherwise");
  check(sc::write_plan(*sc::read_plan(written)) == written, "a plan is written otherwise twice");

  if (!taken) return 0;
  check(*taken == *plan, "a plan is taken up otherwise than it reads");
  if (taken->kind != sc::Kind::at)
    check(taken->boot_id == clock.boot_id(), "a plan of another boot is taken up");
  if (const auto due = sc::due_wall(*taken, clock)) {
    check(*due > clock.wall(), "a plan taken up lies behind");
    const std::int64_t reach = taken->kind == sc::Kind::in ? 7 * 86400 : 3 * 86400;
    check(*due - clock.wall() <= reach, "a plan taken up lies too far ahead");
    const auto shown = clock.local(*due);
    check(shown.year >= 2026 && shown.year <= 2027, "a plan taken up is shown in another year");
  }
  const auto alarm = sc::next_alarm(*taken, clock);
  const auto now = alarm.on == sc::Alarm::On::boot ? clock.boot() : clock.wall();
  check(alarm.at > now - 86400 && alarm.at <= now + 7 * 86400, "an alarm is out of reach");
  return 0;
}
