// The machine's own clock under the system's time zone rules: a time of day across the changes
// to and from summer time, in both hemispheres, and a change of TZ while a plan waits.

#include "clocks.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support.hpp"

namespace dorvane {
namespace {

namespace sc = core::schedule;
using test::ScopedEnv;

constexpr std::int64_t minutes = 60;

std::int64_t utc(int year, int month, int day, int hour, int minute) {
  return sc::utc_seconds({year, month, day, hour, minute, 0});
}

// The system's clock with its time zone, at a wall time the test chooses.
class SystemClockAt final : public sc::Clock {
 public:
  explicit SystemClockAt(std::int64_t now) : now_(now) {}
  std::int64_t wall() const override { return now_; }
  std::int64_t boot() const override { return system_.boot(); }
  std::string boot_id() const override { return system_.boot_id(); }
  std::int64_t utc_offset(std::int64_t wall) const override { return system_.utc_offset(wall); }

 private:
  std::int64_t now_;
  SystemClock system_;
};

bool zone_known(const char* zone) {
  return std::filesystem::exists(std::string("/usr/share/zoneinfo/") + zone);
}

core::CommandLine at(int hour, int minute) {
  return {
      core::Ask::schedule, core::OverlayAction::shutdown, core::AtClockTime{{hour, minute}}, {}};
}

TEST(SystemClock, ATimeOfDayAcrossTheChangesIsTheNextTimeTheClockComesToIt) {
  const struct {
    const char* zone;
    std::int64_t now;  // on UTC
    core::ClockTime at;
    std::int64_t after;   // minutes from now
    const char* shows;    // the clock at the moment
    std::int64_t offset;  // the zone's offset then, in minutes
  } cases[] = {
      // clang-format off
      // The hour that repeats, from its first pass and from its second; the hour jumped over.
      // (The C library's mktime chooses within a repeated hour by what it found last time.)
      {"America/New_York", utc(2025, 11, 2, 5, 30), {1, 45}, 15, "01:45", -240},
      {"America/New_York", utc(2025, 11, 2, 6, 30), {1, 45}, 15, "01:45", -300},
      {"America/New_York", utc(2025, 11, 2, 5, 50), {1, 45}, 55, "01:45", -300},
      {"America/New_York", utc(2025, 3, 9, 6, 0), {2, 30}, 60, "03:00", -240},
      {"Australia/Sydney", utc(2025, 4, 5, 15, 10), {2, 40}, 30, "02:40", 660},
      {"Australia/Sydney", utc(2025, 4, 5, 15, 50), {2, 40}, 50, "02:40", 600},
      {"Australia/Sydney", utc(2025, 10, 4, 15, 30), {2, 15}, 30, "03:00", 660},
      {"Australia/Lord_Howe", utc(2025, 4, 5, 14, 50), {1, 45}, 25, "01:45", 630},
      {"Australia/Lord_Howe", utc(2025, 10, 4, 15, 20), {2, 10}, 10, "02:30", 660},
      {"Pacific/Auckland", utc(2025, 4, 5, 13, 30), {2, 15}, 45, "02:15", 720},
      {"Pacific/Auckland", utc(2025, 9, 27, 11, 0), {2, 30}, 180, "03:00", 780},
      // clang-format on
  };
  for (const auto& c : cases) {
    if (!zone_known(c.zone)) GTEST_SKIP() << "no " << c.zone << " in the system's zone data";
    ScopedEnv tz("TZ", c.zone);
    const SystemClockAt clock(c.now);
    const auto plan = sc::make_plan(at(c.at.hour, c.at.minute), clock);
    const auto due = *sc::due_wall(plan, clock);
    EXPECT_EQ((due - c.now) / minutes, c.after)
        << c.zone << " " << sc::clock_text(clock.local(c.now));
    EXPECT_EQ(sc::clock_text(clock.local(due)), c.shows) << c.zone;
    EXPECT_EQ(clock.utc_offset(due) / minutes, c.offset) << c.zone;
  }
}

TEST(SystemClock, AChangeOfTZWhileAPlanWaitsIsFollowed) {
  for (const char* zone : {"America/New_York", "Europe/Berlin", "America/Los_Angeles"})
    if (!zone_known(zone)) GTEST_SKIP() << "no " << zone << " in the system's zone data";
  // --at 23:30 at 22:00 in New York.
  const std::int64_t made = utc(2025, 1, 11, 3, 0);
  sc::Plan plan;
  {
    ScopedEnv tz("TZ", "America/New_York");
    plan = sc::make_plan(at(23, 30), SystemClockAt(made));
  }
  const struct {
    const char* zone;
    std::int64_t after;  // minutes from when it was made
  } cases[] = {
      {"America/New_York", 90},
      {"America/Los_Angeles", 270},
      // The clock there showed 04:00 when the plan was made: that evening, not at once.
      {"Europe/Berlin", 1170},
  };
  for (const auto& c : cases) {
    ScopedEnv tz("TZ", c.zone);
    const SystemClockAt clock(made + 30 * minutes);
    const auto due = *sc::due_wall(plan, clock);
    EXPECT_EQ((due - made) / minutes, c.after) << c.zone;
    EXPECT_EQ(sc::clock_text(clock.local(due)), "23:30") << c.zone;
    EXPECT_GT(sc::next_alarm(plan, clock).at, clock.wall()) << c.zone;
  }
}

}  // namespace
}  // namespace dorvane
