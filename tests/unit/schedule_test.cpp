// The time arithmetic of a power-off for later, on clocks the test sets: the boot clock that
// counts sleep, the wall clock that can be set, and the local clock of a time zone that changes.

#include "dorvane/core/schedule.hpp"

#include <gtest/gtest.h>

namespace dorvane::core::schedule {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t hours = 3600, minutes = 60;

std::int64_t utc(int year, int month, int day, int hour, int minute) {
  return utc_seconds({year, month, day, hour, minute, 0});
}

// A time zone as a table: its offset from UTC, then each change as the moment from which another
// offset holds.
struct Zone {
  std::int64_t offset = 0;
  std::vector<std::pair<std::int64_t, std::int64_t>> changes;
  std::int64_t at(std::int64_t wall) const {
    auto now = offset;
    for (const auto& [from, to] : changes)
      if (wall >= from) now = to;
    return now;
  }
};

// The changes of 2025, as the tz database has them: the clocks go forward, then back, in the
// north; back, then forward, in the south; by half an hour on Lord Howe Island.
const Zone new_york{-5 * hours,
                    {{utc(2025, 3, 9, 7, 0), -4 * hours}, {utc(2025, 11, 2, 6, 0), -5 * hours}}};
const Zone sydney{11 * hours,
                  {{utc(2025, 4, 5, 16, 0), 10 * hours}, {utc(2025, 10, 4, 16, 0), 11 * hours}}};
const Zone lord_howe{
    11 * hours,
    {{utc(2025, 4, 5, 15, 0), 10 * hours + 30 * minutes}, {utc(2025, 10, 4, 15, 30), 11 * hours}}};
const Zone auckland{13 * hours,
                    {{utc(2025, 4, 5, 14, 0), 12 * hours}, {utc(2025, 9, 27, 14, 0), 13 * hours}}};
// Without summer time in January.
const Zone los_angeles{-8 * hours, {}}, halifax{-4 * hours, {}}, berlin{1 * hours, {}};

// A machine whose clocks the test moves: `pass` moves the boot and wall clocks together, setting
// `wall_now` the wall clock alone; `zone` is the time zone in force.
class TestClock final : public Clock {
 public:
  std::int64_t wall_now = utc(2026, 12, 14, 22, 0);
  std::int64_t boot_now = 1000;
  Zone zone;
  std::string boot_name = "6c0c9b8e-0000-4000-8000-000000000001";

  std::int64_t wall() const override { return wall_now; }
  std::int64_t boot() const override { return boot_now; }
  std::string boot_id() const override { return boot_name; }
  std::int64_t utc_offset(std::int64_t w) const override { return zone.at(w); }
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
  EXPECT_EQ(clock.local(*due_wall(plan, clock)), (CivilTime{2026, 12, 14, 23, 30, 0}));
  EXPECT_EQ(next_alarm(plan, clock).on, Alarm::On::wall);
  plan.notices_given = 2;
  const auto moment = next_alarm(plan, clock).at;
  // The zone moves an hour east: 23:30 there comes an hour sooner.
  clock.zone.offset = 3600;
  EXPECT_EQ(next_alarm(plan, clock).at, moment - 3600);
  // The clock is set past the moment: it has come.
  clock.wall_now = moment;
  EXPECT_EQ(next_alarm(plan, clock).what, Alarm::What::moment);
}

// Where the clock shows a time twice, the moment is the next time it shows it; where it jumps
// over it, the moment after the jump. Never a moment already gone.
TEST(Schedule, ATimeOfDayAcrossTheChangesToAndFromSummerTimeIsTheNextTimeTheClockComesToIt) {
  const struct {
    const char* name;
    const Zone& zone;
    std::int64_t now;  // on UTC
    ClockTime at;
    std::int64_t after;   // minutes from now
    std::int64_t offset;  // the zone's offset at the moment, in minutes
    const char* shows;    // the clock at the moment
  } cases[] = {
      // clang-format off
      // New York repeats 01:00-02:00 on 2025-11-02: 05:00-06:00 UTC on summer time, then
      // 06:00-07:00 UTC.
      {"01:45 at 01:30 EDT: the first", new_york, utc(2025, 11, 2, 5, 30), {1, 45}, 15, -240, "01:45"},
      {"01:45 at 01:50 EDT: the second", new_york, utc(2025, 11, 2, 5, 50), {1, 45}, 55, -300, "01:45"},
      {"01:45 at 01:30 EST: the second", new_york, utc(2025, 11, 2, 6, 30), {1, 45}, 15, -300, "01:45"},
      {"01:45 at 01:50 EST: tomorrow's", new_york, utc(2025, 11, 2, 6, 50), {1, 45}, 1435, -300, "01:45"},
      {"02:30 at 00:30 EDT: 25 hours", new_york, utc(2025, 11, 2, 4, 30), {2, 30}, 180, -300, "02:30"},
      // And jumps from 02:00 to 03:00 on 2025-03-09, at 07:00 UTC.
      {"02:30 at 01:00 EST", new_york, utc(2025, 3, 9, 6, 0), {2, 30}, 60, -240, "03:00"},
      {"02:00 at 01:00 EST", new_york, utc(2025, 3, 9, 6, 0), {2, 0}, 60, -240, "03:00"},
      {"03:00 at 01:00 EST", new_york, utc(2025, 3, 9, 6, 0), {3, 0}, 60, -240, "03:00"},
      {"02:30 at 01:59 EST", new_york, utc(2025, 3, 9, 6, 59), {2, 30}, 1, -240, "03:00"},
      {"02:30 at 03:10 EDT: tomorrow's", new_york, utc(2025, 3, 9, 7, 10), {2, 30}, 1400, -240, "02:30"},
      {"02:30 the day before: 23 hours", new_york, utc(2025, 3, 8, 7, 30), {2, 30}, 1410, -240, "03:00"},
      // Sydney repeats 02:00-03:00 on 2025-04-06 (15:00-16:00 UTC, then 16:00-17:00 UTC) and
      // jumps from 02:00 to 03:00 on 2025-10-05.
      {"Sydney, 02:40 at 02:10 AEDT", sydney, utc(2025, 4, 5, 15, 10), {2, 40}, 30, 660, "02:40"},
      {"Sydney, 02:40 at 02:50 AEDT", sydney, utc(2025, 4, 5, 15, 50), {2, 40}, 50, 600, "02:40"},
      {"Sydney, 02:40 at 02:20 AEST", sydney, utc(2025, 4, 5, 16, 20), {2, 40}, 20, 600, "02:40"},
      {"Sydney, 02:15 at 01:30 AEST", sydney, utc(2025, 10, 4, 15, 30), {2, 15}, 30, 660, "03:00"},
      // Lord Howe Island moves its clock by half an hour: back from 02:00 to 01:30, forward from
      // 02:00 to 02:30.
      {"Lord Howe, 01:45 at 01:40 +11", lord_howe, utc(2025, 4, 5, 14, 40), {1, 45}, 5, 660, "01:45"},
      {"Lord Howe, 01:45 at 01:50 +11", lord_howe, utc(2025, 4, 5, 14, 50), {1, 45}, 25, 630, "01:45"},
      {"Lord Howe, 02:10 at 01:50", lord_howe, utc(2025, 10, 4, 15, 20), {2, 10}, 10, 660, "02:30"},
      // Auckland repeats 02:00-03:00 on 2025-04-06 and jumps from 02:00 to 03:00 on 2025-09-28.
      {"Auckland, 02:15 at 02:30 NZDT", auckland, utc(2025, 4, 5, 13, 30), {2, 15}, 45, 720, "02:15"},
      {"Auckland, 02:30 at 23:00 NZST", auckland, utc(2025, 9, 27, 11, 0), {2, 30}, 180, 780, "03:00"},
      {"New York in January", new_york, utc(2025, 1, 11, 3, 0), {23, 30}, 90, -300, "23:30"},
      // clang-format on
  };

  for (const auto& c : cases) {
    TestClock clock;
    clock.zone = c.zone;
    clock.wall_now = c.now;
    const auto plan = make_plan(line(AtClockTime{c.at}), clock);
    const auto due = *due_wall(plan, clock);
    EXPECT_EQ((due - c.now) / minutes, c.after) << c.name;
    EXPECT_EQ(clock.utc_offset(due) / minutes, c.offset) << c.name;
    EXPECT_EQ(clock_text(clock.local(due)), c.shows) << c.name;
    // What the host arms lies ahead, and so does the plan read back after a restart.
    EXPECT_GT(next_alarm(plan, clock).at, c.now) << c.name;
    const auto kept = restore(write_plan(plan), clock);
    EXPECT_EQ(kept ? due_wall(*kept, clock) : std::nullopt, std::optional(due)) << c.name;
  }
}

// After a change of time zone the time is read on the new clock, as if the plan had been made
// on it: the next time that clock shows 23:30 after the moment it was asked for. A plan is never
// due before it was made, so a zone far to the east does not bring the overlay up at once.
TEST(Schedule, AfterAChangeOfTimeZoneATimeOfDayIsTheNextTimeTheNewClockShowsIt) {
  // --at 23:30 at 22:00 in New York, 03:00 UTC; the zone changes at 23:00 New York time.
  const std::int64_t made = utc(2025, 1, 11, 3, 0), changed = utc(2025, 1, 11, 4, 0);
  const struct {
    const char* name;
    const Zone& zone;
    std::int64_t after;  // minutes from when it was made
    bool come;           // by the moment the zone changed
  } cases[] = {
      {"no change", new_york, 90, false},
      {"west, to Los Angeles: 23:30 there", los_angeles, 270, false},
      // The new clock showed 23:00 when it was made, so it has come to 23:30 since.
      {"east, to Halifax: come at 00:00 there", halifax, 30, true},
      // The new clock showed 04:00 when it was made: its next 23:30 is that evening.
      {"far east, to Berlin: that evening", berlin, 1170, false},
      {"over the date line, to Auckland", auckland, 450, false},
  };
  for (const auto& c : cases) {
    TestClock clock;
    clock.zone = new_york;
    clock.wall_now = made;
    auto plan = make_plan(line(AtClockTime{{23, 30}}), clock);
    clock.wall_now = changed;
    clock.zone = c.zone;
    EXPECT_EQ((*due_wall(plan, clock) - made) / minutes, c.after) << c.name;
    EXPECT_EQ(clock_text(clock.local(*due_wall(plan, clock))), "23:30") << c.name;
    plan.notices_given = 2;
    const auto alarm = next_alarm(plan, clock);
    EXPECT_EQ(alarm.at <= clock.wall(), c.come) << c.name;
    EXPECT_EQ(restore(write_plan(plan), clock).has_value(), !c.come) << c.name;
  }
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
  const TestClock on_utc;
  for (const auto& c : cases)
    EXPECT_EQ(next_occurrence(c.at, utc_seconds(c.now), on_utc), utc_seconds(c.expected))
        << c.now.year << "-" << c.now.month;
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
  far_at.made = 253402300000;  // the year 9999
  Plan next_week_at = at;
  next_week_at.made += 7 * 86400;
  Plan longest_in = in;
  longest_in.due_boot = clock.boot() + std::chrono::seconds(max_delay).count();
  for (const auto& plan : {far_in, far_at, next_week_at}) {
    ASSERT_EQ(read_plan(write_plan(plan)), plan);
    EXPECT_EQ(restore(write_plan(plan), clock), std::nullopt) << write_plan(plan);
  }
  EXPECT_EQ(restore(write_plan(longest_in), clock), longest_in);
}

// Conditions are kept beside the plan's kind: alone, with a latest moment, or with "when done".
// A PID is of its boot; a name is looked for again after a reboot.
TEST(Schedule, APlanWithConditionsIsKeptAndBelongsToItsBootOnlyByAPid) {
  TestClock clock;
  conditions::Conditions by_name;
  by_name.processes.push_back({std::nullopt, "", 0, "rsync"});
  by_name.quiet = std::chrono::minutes(5);
  conditions::Conditions by_pid;
  by_pid.processes.push_back({4321, clock.boot_name, 777, "sleep"});
  by_pid.no_playback = true;
  const auto waiting = [](conditions::Conditions c, std::optional<When> when) {
    CommandLine out{Ask::schedule, OverlayAction::shutdown, when, std::nullopt, std::move(c)};
    return out;
  };
  const Plan names = make_plan(waiting(by_name, std::nullopt), clock);
  const Plan pids = make_plan(waiting(by_pid, std::nullopt), clock);
  const Plan latest = make_plan(waiting(by_name, AfterDelay{3h}), clock);
  const Plan done = make_plan(waiting(by_pid, WhenDone{}), clock);
  EXPECT_EQ(names.kind, Kind::conditions);
  EXPECT_EQ(latest.kind, Kind::in);
  EXPECT_EQ(done.kind, Kind::when_done);
  for (const auto& plan : {names, pids, latest, done}) {
    EXPECT_EQ(read_plan(write_plan(plan)), plan) << write_plan(plan);
    EXPECT_EQ(restore(write_plan(plan), clock), plan) << write_plan(plan);
  }
  // Conditions alone have no moment, and so nothing to be due at.
  EXPECT_EQ(due_wall(names, clock), std::nullopt);
  EXPECT_EQ(due_wall(latest, clock), clock.wall() + 3 * 3600);

  TestClock rebooted = clock;
  rebooted.boot_name = "6c0c9b8e-0000-4000-8000-000000000002";
  EXPECT_EQ(restore(write_plan(names), rebooted), names);
  EXPECT_EQ(restore(write_plan(pids), rebooted), std::nullopt);
  EXPECT_EQ(restore(write_plan(latest), rebooted), std::nullopt);  // its delay was of that boot

  // A plan of conditions alone that names none of them was not written here.
  EXPECT_EQ(read_plan("kind=conditions\naction=shutdown\nnotices=0\n"), std::nullopt);
  EXPECT_EQ(read_plan(write_plan(names) + "after-3=name x\n"), std::nullopt);
}

TEST(Schedule, AKeptPlanIsReadStrictly) {
  const char* cases[] = {
      "",
      "kind=in\naction=shutdown\n",                                       // no moment
      "kind=in\naction=shutdown\ndue-boot=12x\nboot-id=ab\n",             // not a number
      "kind=soon\naction=shutdown\nboot-id=ab\n",                         // not a kind
      "kind=when-done\naction=poweroff\nboot-id=ab\n",                    // not an action
      "kind=when-done\naction=shutdown\nboot-id=../../x\n",               // not a boot id
      "kind=when-done\naction=shutdown\nboot-id=ab\nboot-id=ab\n",        // twice
      "kind=when-done\naction=shutdown\nboot-id=ab\nexec=rm\n",           // unknown
      "kind=when-done\naction=shutdown\nboot-id=ab\nseconds=3\n",         // out of bounds
      "kind=at\naction=shutdown\ntime=24:30\nmade=1797285600\n",          // no such time
      "kind=at\naction=shutdown\ntime=23:30\n",                           // not when it was made
      "kind=at\naction=shutdown\ntime=23:30\nmade=-1\n",                  // before the epoch
      "kind=at\naction=shutdown\ntime=23:30\nmade=999999999999999999\n",  // out of range
      "kind=when-done\naction=shutdown\nboot-id=ab\nnotices=3\n",         // more than there are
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
