// What is scheduled, in words: the tray's items, the notices and `--status` say the moment on the
// local clock, or that the plan waits for the busy programs; what cancels it names which it
// cancels. Without a catalogue loaded the texts are the program's English.

#include "dorvane/core/schedule_text.hpp"

#include <gtest/gtest.h>

namespace dorvane::core::schedule {
namespace {

// 22:00 UTC on 14 December 2026, one hour ahead of UTC on the local clock.
class FixedClock final : public Clock {
 public:
  std::int64_t wall() const override { return utc_seconds({2026, 12, 14, 22, 0, 0}); }
  std::int64_t boot() const override { return 1000; }
  std::string boot_id() const override { return "6c0c9b8e-0000-4000-8000-000000000001"; }
  std::int64_t utc_offset(std::int64_t) const override { return 3600; }
};

struct Case {
  const char* name;
  OverlayAction action;
  When when;
  const char* text;    // what is scheduled
  const char* cancel;  // what cancels it
};

class ScheduleText : public testing::TestWithParam<Case> {};

TEST_P(ScheduleText, SaysWhenAndWhatCancelsIt) {
  const FixedClock clock;
  const auto plan = make_plan(GetParam().action, GetParam().when, std::nullopt, clock);
  EXPECT_EQ(schedule_text(plan, clock), GetParam().text);
  EXPECT_EQ(cancel_text(plan, clock), GetParam().cancel);
}

INSTANTIATE_TEST_SUITE_P(
    Plans, ScheduleText,
    testing::Values(
        Case{"ShutdownIn", OverlayAction::shutdown, AfterDelay{std::chrono::minutes(30)},
             "Shutting down at 23:30", "Cancel the shutdown at 23:30"},
        Case{"RestartInPastMidnight", OverlayAction::restart, AfterDelay{std::chrono::hours(2)},
             "Restarting at 01:00", "Cancel the restart at 01:00"},
        Case{"ShutdownAtLocalTime", OverlayAction::shutdown, AtClockTime{{7, 5}},
             "Shutting down at 07:05", "Cancel the shutdown at 07:05"},
        Case{"ShutdownWhenDone", OverlayAction::shutdown, WhenDone{},
             "Shutting down when the busy programs are done", "Cancel the scheduled shutdown"},
        Case{"RestartWhenDone", OverlayAction::restart, WhenDone{},
             "Restarting when the busy programs are done", "Cancel the scheduled restart"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScheduleText, TheLoginManagersScheduleIsNamedByItsTypeAndLocalTime) {
  const FixedClock clock;
  const auto usec = static_cast<std::uint64_t>(utc_seconds({2026, 12, 14, 22, 45, 0})) * 1000000;
  EXPECT_EQ(logind_clock_text(usec, clock), "23:45");
  for (const auto* type : {"reboot", "dry-reboot"})
    EXPECT_EQ(logind_action(type), OverlayAction::restart) << type;
  for (const auto* type : {"poweroff", "dry-poweroff", "halt", ""})
    EXPECT_EQ(logind_action(type), OverlayAction::shutdown) << type;
}

// What a launch says after scheduling: the time left in whole minutes from a minute on, so
// that the call's own moments do not show as "29 minutes 59 seconds"; a moment already passed
// says no time left rather than a negative one.
TEST(LaunchReply, SaysTheTimeLeftAndHowToCancel) {
  const std::int64_t now = 1000000;
  const auto text = std::string("Shutting down at 21:53");
  EXPECT_EQ(scheduled_reply(text, now + 1799, now),
            "Shutting down at 21:53, in 30 minutes. To cancel: dorvane-pc --cancel");
  EXPECT_EQ(scheduled_reply(text, now + 5400, now),
            "Shutting down at 21:53, in 1 hour and 30 minutes. To cancel: dorvane-pc --cancel");
  EXPECT_EQ(scheduled_reply(text, now + 45, now),
            "Shutting down at 21:53, in 45 seconds. To cancel: dorvane-pc --cancel");
  EXPECT_EQ(scheduled_reply("Shutting down when the busy programs are done", std::nullopt, now),
            "Shutting down when the busy programs are done. To cancel: dorvane-pc --cancel");
}

TEST(LaunchReply, ACancelSaysWhatItCancelled) {
  const FixedClock clock;
  const auto at = clock.wall() + 3600;  // 00:00 on the local clock
  EXPECT_EQ(cancelled_reply("in", OverlayAction::shutdown, at, clock),
            "Cancelled the shutdown at 00:00");
  EXPECT_EQ(cancelled_reply("at", OverlayAction::restart, at, clock),
            "Cancelled the restart at 00:00");
  EXPECT_EQ(cancelled_reply("when-done", OverlayAction::shutdown, std::nullopt, clock),
            "Cancelled the scheduled shutdown");
  EXPECT_EQ(cancelled_reply("none", OverlayAction::shutdown, std::nullopt, clock),
            "Nothing was scheduled");
}

}  // namespace
}  // namespace dorvane::core::schedule
