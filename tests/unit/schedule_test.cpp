// The time arithmetic of a power-off for later, on clocks the test sets: the boot clock that
// counts sleep, the wall clock that can be set, and the local clock of a time zone that changes.

#include "dorvane/core/schedule.hpp"

#include <gtest/gtest.h>

namespace dorvane::core::schedule {
namespace {

using namespace std::chrono_literals;

// Days since 1970-01-01 of a date, and back (Howard Hinnant's civil calendar algorithms).
std::int64_t days_from_civil(int y, int m, int d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

CivilTime civil_from_seconds(std::int64_t s) {
  std::int64_t z = (s >= 0 ? s : s - 86399) / 86400;
  const std::int64_t secs = s - z * 86400;
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  const int y = static_cast<int>(yoe + era * 400) + (m <= 2);
  return {y,
          static_cast<int>(m),
          static_cast<int>(d),
          static_cast<int>(secs / 3600),
          static_cast<int>(secs / 60 % 60),
          static_cast<int>(secs % 60)};
}

// A machine whose clocks the test moves: `sleep` moves the boot and wall clocks together,
// `set_wall` only the wall clock, `offset` is the time zone's distance from UTC.
class TestClock final : public Clock {
 public:
  std::int64_t wall_now = days_from_civil(2026, 12, 14) * 86400 + 22 * 3600;  // 22:00 UTC
  std::int64_t boot_now = 1000;
  std::int64_t offset = 0;
  std::string boot_name = "6c0c9b8e-0000-4000-8000-000000000001";

  std::int64_t wall() const override { return wall_now; }
  std::int64_t boot() const override { return boot_now; }
  std::string boot_id() const override { return boot_name; }
  CivilTime local(std::int64_t w) const override { return civil_from_seconds(w + offset); }
  std::int64_t from_local(const CivilTime& t) const override {
    return days_from_civil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 +
           t.second - offset;
  }
  void pass(std::int64_t seconds) {
    wall_now += seconds;
    boot_now += seconds;
  }
};

CommandLine line(When when) { return {Ask::schedule, OverlayAction::shutdown, when, {}}; }

// Plays the host: arms each alarm, lets time run to it, and writes down what came.
std::vector<std::pair<Alarm::What, std::int64_t>> run_to_moment(Plan plan, TestClock& clock) {
  std::vector<std::pair<Alarm::What, std::int64_t>> came;
  const auto start = clock.boot();
  for (int guard = 0; guard < 10; ++guard) {
    const auto alarm = next_alarm(plan, clock);
    const auto now = alarm.on == Alarm::On::boot ? clock.boot() : clock.wall();
    if (alarm.at > now) clock.pass(alarm.at - now);
    came.emplace_back(alarm.what, clock.boot() - start);
    if (alarm.what != Alarm::What::notice) break;
    ++plan.notices_given;
  }
  return came;
}

TEST(Schedule, NoticesComeFiveMinutesAndOneMinuteBeforeTheMomentWhereThereIsTimeForThem) {
  using W = Alarm::What;
  const struct {
    const char* name;
    When when;
    std::vector<std::pair<W, std::int64_t>> expected;
  } cases[] = {
      {"an hour", AfterDelay{1h}, {{W::notice, 3300}, {W::notice, 3540}, {W::moment, 3600}}},
      {"3 minutes: only the last notice", AfterDelay{3min}, {{W::notice, 120}, {W::moment, 180}}},
      {"5 minutes exactly", AfterDelay{5min}, {{W::notice, 240}, {W::moment, 300}}},
      {"20 seconds: none", AfterDelay{20s}, {{W::moment, 20}}},
      {"at 23:30, from 22:00",
       AtClockTime{{23, 30}},
       {{W::notice, 5100}, {W::notice, 5340}, {W::moment, 5400}}},
      {"at 21:00 is tomorrow's",
       AtClockTime{{21, 0}},
       {{W::notice, 82500}, {W::notice, 82740}, {W::moment, 82800}}},
      {"at 22:00 now is tomorrow's",
       AtClockTime{{22, 0}},
       {{W::notice, 86100}, {W::notice, 86340}, {W::moment, 86400}}},
  };
  for (const auto& c : cases) {
    TestClock clock;
    const auto plan = make_plan(line(c.when), clock);
    EXPECT_EQ(run_to_moment(plan, clock), c.expected) << c.name;
  }
}

TEST(Schedule, WhenDoneIsCheckedEveryFewSecondsAndKeepsNoTime) {
  TestClock clock;
  const auto plan = make_plan(line(WhenDone{}), clock);
  EXPECT_EQ(plan.kind, Kind::when_done);
  EXPECT_EQ(next_alarm(plan, clock),
            (Alarm{Alarm::What::check, Alarm::On::boot, clock.boot() + check_every_seconds}));
  EXPECT_EQ(due_wall(plan, clock), std::nullopt);
}

TEST(Schedule, ADelayCountsTimeAsleepAndIgnoresTheWallClock) {
  TestClock clock;
  const auto plan = make_plan(line(AfterDelay{30min}), clock);
  const auto due = clock.wall() + 1800;
  clock.wall_now -= 3600;
  EXPECT_EQ(next_alarm(plan, clock).on, Alarm::On::boot);
  EXPECT_EQ(*due_wall(plan, clock), due - 3600) << "shown on the clock as it now stands";
  // Asleep past the moment: it has come, with no notice left to give.
  clock.pass(2 * 3600);
  EXPECT_EQ(next_alarm(plan, clock).what, Alarm::What::moment);
  EXPECT_LE(next_alarm(plan, clock).at, clock.boot());
}

TEST(Schedule, ATimeOfDayFollowsTheWallClockAndTheTimeZone) {
  TestClock clock;
  auto plan = make_plan(line(AtClockTime{{23, 30}}), clock);
  EXPECT_EQ(plan.local, (CivilTime{2026, 12, 14, 23, 30, 0}));
  EXPECT_EQ(next_alarm(plan, clock).on, Alarm::On::wall);
  plan.notices_given = 2;
  const auto moment = next_alarm(plan, clock).at;
  // The zone moves an hour east: 23:30 there comes an hour sooner.
  clock.offset = 3600;
  EXPECT_EQ(next_alarm(plan, clock).at, moment - 3600);
  // The clock is set past the moment: it has come.
  clock.wall_now = moment;
  EXPECT_EQ(next_alarm(plan, clock).what, Alarm::What::moment);
}

TEST(Schedule, TheNextOccurrenceRollsOverDaysMonthsAndYears) {
  const struct {
    CivilTime now;
    ClockTime at;
    CivilTime expected;
  } cases[] = {
      {{2026, 12, 14, 22, 0, 0}, {23, 30}, {2026, 12, 14, 23, 30, 0}},
      {{2026, 12, 14, 23, 30, 0}, {23, 30}, {2026, 12, 15, 23, 30, 0}},
      {{2026, 12, 14, 23, 29, 59}, {23, 30}, {2026, 12, 14, 23, 30, 0}},
      {{2026, 12, 31, 23, 0, 0}, {0, 15}, {2027, 1, 1, 0, 15, 0}},
      {{2028, 2, 28, 12, 0, 0}, {6, 0}, {2028, 2, 29, 6, 0, 0}},
      {{2027, 2, 28, 12, 0, 0}, {6, 0}, {2027, 3, 1, 6, 0, 0}},
      {{2026, 4, 30, 12, 0, 0}, {6, 0}, {2026, 5, 1, 6, 0, 0}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(next_occurrence(c.at, c.now), c.expected) << c.now.year << "-" << c.now.month;
}

TEST(Schedule, KeptPlansReadBackOnlyWhileTheyStillLieAhead) {
  TestClock clock;
  CommandLine restart_at = line(AtClockTime{{23, 30}});
  restart_at.action = OverlayAction::restart;
  restart_at.seconds = 30;
  const Plan in = make_plan(line(AfterDelay{10min}), clock);
  const Plan at = make_plan(restart_at, clock);
  const Plan done = make_plan(line(WhenDone{}), clock);
  for (const auto& plan : {in, at, done}) EXPECT_EQ(read_plan(write_plan(plan)), plan);

  const struct {
    const char* name;
    const Plan& plan;
    std::function<void(TestClock&)> meanwhile;
    bool kept;
  } cases[] = {
      {"a delay, restarted at once", in, [](TestClock&) {}, true},
      {"a delay, its moment passed", in, [](TestClock& c) { c.pass(601); }, false},
      {"a delay, from another boot", in, [](TestClock& c) { c.boot_name = "other"; }, false},
      {"a time of day, after a reboot", at, [](TestClock& c) { c.boot_name = "other"; }, true},
      {"a time of day, its moment passed", at, [](TestClock& c) { c.pass(5401); }, false},
      {"when done, same boot", done, [](TestClock& c) { c.pass(86400); }, true},
      {"when done, from another boot", done, [](TestClock& c) { c.boot_name = "other"; }, false},
  };
  for (const auto& c : cases) {
    TestClock later = clock;
    c.meanwhile(later);
    EXPECT_EQ(restore(write_plan(c.plan), later).has_value(), c.kept) << c.name;
  }

  // Read well, yet further ahead than a plan made on these clocks can be: a delay past the
  // longest one, a time of day years off. Each would be named in the tray and never come.
  Plan far_in = in;
  far_in.due_boot = clock.boot() + std::chrono::seconds(max_delay).count() + 1;
  Plan far_at = at;
  far_at.local.year = 9999;
  Plan next_week_at = at;
  next_week_at.local.day += 7;
  Plan longest_in = in;
  longest_in.due_boot = clock.boot() + std::chrono::seconds(max_delay).count();
  for (const auto& plan : {far_in, far_at, next_week_at}) {
    ASSERT_EQ(read_plan(write_plan(plan)), plan);
    EXPECT_EQ(restore(write_plan(plan), clock), std::nullopt) << write_plan(plan);
  }
  EXPECT_EQ(restore(write_plan(longest_in), clock), longest_in);
}

TEST(Schedule, AKeptPlanIsReadStrictly) {
  const char* cases[] = {
      "",
      "kind=in\naction=shutdown\n",                                 // no moment
      "kind=in\naction=shutdown\ndue-boot=12x\nboot-id=ab\n",       // not a number
      "kind=soon\naction=shutdown\nboot-id=ab\n",                   // not a kind
      "kind=when-done\naction=poweroff\nboot-id=ab\n",              // not an action
      "kind=when-done\naction=shutdown\nboot-id=../../x\n",         // not a boot id
      "kind=when-done\naction=shutdown\nboot-id=ab\nboot-id=ab\n",  // twice
      "kind=when-done\naction=shutdown\nboot-id=ab\nexec=rm\n",     // unknown
      "kind=when-done\naction=shutdown\nboot-id=ab\nseconds=3\n",   // out of bounds
      "kind=at\naction=shutdown\nlocal=2026-02-30 23:30\n",         // no such day
      "kind=at\naction=shutdown\nlocal=2026-12-14 24:30\n",         // no such time
      "kind=when-done\naction=shutdown\nboot-id=ab\nnotices=3\n",   // more than there are
      "kind=when-done\naction=shutdown\nboot-id=ab\ngarbage\n",
      "kind=in\naction=shutdown\ndue-boot=999999999999999999\nboot-id=ab\n",  // no boot lasts
      "kind=in\naction=shutdown\ndue-boot=-5\nboot-id=ab\n",                  // before the boot
      "kind=at\naction=shutdown\nlocal=1969-12-31 23:30\n",                   // before the epoch
      "kind=at\naction=shutdown\nlocal=2026-12-14 23:30\nnotices=-1\n",       // fewer than none
  };
  for (const char* text : cases) EXPECT_EQ(read_plan(text), std::nullopt) << text;
  EXPECT_TRUE(read_plan("kind=when-done\naction=shutdown\nboot-id=ab\n"));
}

}  // namespace
}  // namespace dorvane::core::schedule
