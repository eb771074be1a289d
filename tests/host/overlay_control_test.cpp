// Showing and hiding the overlay: the exact order of the window operations and events, and
// what each does to the action guard.

#include <gtest/gtest.h>

#include <thread>

#include "fake_app.hpp"
#include "overlay.hpp"

namespace dorvane {
namespace {

using test::Call;
using test::emit_call;
using test::FakeApp;
using test::hiding;
using test::showing;
using test::window_call;

class ShowOverlay : public testing::TestWithParam<OverlayAction> {};

TEST_P(ShowOverlay, ShowsStartsTheCountdownFocusesThenTellsThePage) {
  const std::string word(core::action_word(GetParam()));
  FakeApp app;
  app.add_window("overlay-main");

  show_overlay(app, GetParam());

  const auto calls = app.calls();
  EXPECT_EQ(calls, showing(word));
  // The payload is a JSON string holding the word, not the bare word or an object.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_TRUE(calls[3].payload.is_string());
  EXPECT_EQ(calls[3].payload.dump(), "\"" + word + "\"");
  EXPECT_TRUE(app.window("overlay-main")->visible());
}

INSTANTIATE_TEST_SUITE_P(Actions, ShowOverlay,
                         testing::Values(OverlayAction::shutdown, OverlayAction::restart),
                         [](const auto& info) { return std::string(action_word(info.param)); });

TEST(CancelAndHide, HidesThenTellsThePageWithoutPayload) {
  FakeApp app;
  app.add_window("overlay-main");
  show_overlay(app, OverlayAction::shutdown);
  app.clear_calls();

  cancel_and_hide(app, *app.guard());

  const auto calls = app.calls();
  EXPECT_EQ(calls, hiding());
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(calls[1].payload.is_null());
  EXPECT_FALSE(app.window("overlay-main")->visible());
  EXPECT_TRUE(app.guard()->set.load());
}

enum class Op { show_shutdown, show_restart, cancel_and_hide, cancel_shutdown };

struct GuardCase {
  const char* name;
  bool shown_before;
  bool guard_before;
  Op op;
  bool shown_after;
  bool guard_after;
};

class OverlayGuard : public testing::TestWithParam<GuardCase> {};

TEST_P(OverlayGuard, FollowsTheShowingAndHiding) {
  const auto& c = GetParam();
  FakeApp app;
  auto window = app.add_window("overlay-main");
  if (c.shown_before) (void)window->show();
  app.guard()->set = c.guard_before;
  app.clear_calls();

  switch (c.op) {
    case Op::show_shutdown:
      show_overlay(app, OverlayAction::shutdown);
      EXPECT_EQ(app.calls(), showing("shutdown"));
      break;
    case Op::show_restart:
      show_overlay(app, OverlayAction::restart);
      EXPECT_EQ(app.calls(), showing("restart"));
      break;
    case Op::cancel_and_hide:
      cancel_and_hide(app, *app.guard());
      EXPECT_EQ(app.calls(), hiding());
      break;
    case Op::cancel_shutdown:
      cancel_shutdown(app, *app.guard());
      EXPECT_EQ(app.calls(), hiding());
      break;
  }
  EXPECT_EQ(window->visible(), c.shown_after);
  EXPECT_EQ(app.guard()->set.load(), c.guard_after);
  EXPECT_EQ(app.window_count(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Transitions, OverlayGuard,
    testing::Values(
        GuardCase{"HiddenShownForShutdown", false, false, Op::show_shutdown, true, false},
        GuardCase{"HiddenAfterCancelShownForRestart", false, true, Op::show_restart, true, false},
        GuardCase{"ShownAgainSameAction", true, false, Op::show_shutdown, true, false},
        GuardCase{"ShownAfterPowerActionSwitchesToRestart", true, true, Op::show_restart, true,
                  false},
        GuardCase{"ShownCancelled", true, false, Op::cancel_and_hide, false, true},
        GuardCase{"ShownCancelledAfterPowerAction", true, true, Op::cancel_and_hide, false, true},
        GuardCase{"HiddenCancelledAgain", false, true, Op::cancel_and_hide, false, true},
        GuardCase{"HiddenCancelledWithClearGuard", false, false, Op::cancel_and_hide, false, true},
        GuardCase{"CancelShutdownIsCancelAndHide", true, false, Op::cancel_shutdown, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OverlayControl, WithoutAWindowOnlyTheGuardAndTheEventChange) {
  FakeApp app;
  app.guard()->set = true;
  show_overlay(app, OverlayAction::restart);
  EXPECT_FALSE(app.guard()->set.load());
  EXPECT_EQ(app.calls(), std::vector{emit_call("start-countdown", "restart")});

  app.clear_calls();
  cancel_and_hide(app, *app.guard());
  EXPECT_TRUE(app.guard()->set.load());
  EXPECT_EQ(app.calls(), std::vector{emit_call("cancel-countdown", nullptr)});
  EXPECT_EQ(app.window_count(), 0u);
}

TEST(OverlayControl, WithoutARegisteredGuardShowingStillRuns) {
  FakeApp app(/*with_guard=*/false);
  app.add_window("overlay-main");
  show_overlay(app, OverlayAction::shutdown);
  EXPECT_EQ(app.calls(), showing("shutdown"));
}

TEST(OverlayControl, CancellingTwiceHidesTwiceAndTellsThePageTwice) {
  FakeApp app;
  app.add_window("overlay-main");
  show_overlay(app, OverlayAction::shutdown);
  app.clear_calls();

  cancel_and_hide(app, *app.guard());
  cancel_and_hide(app, *app.guard());

  auto expected = hiding();
  for (const auto& call : hiding()) expected.push_back(call);
  EXPECT_EQ(app.calls(), expected);
  EXPECT_FALSE(app.window("overlay-main")->visible());
  EXPECT_TRUE(app.guard()->set.load());
}

TEST(OverlayControl, ShowingTwiceRestartsOnTheSameWindow) {
  FakeApp app;
  app.add_window("overlay-main");
  show_overlay(app, OverlayAction::shutdown);
  show_overlay(app, OverlayAction::shutdown);

  auto expected = showing("shutdown");
  for (const auto& call : showing("shutdown")) expected.push_back(call);
  EXPECT_EQ(app.calls(), expected);
  EXPECT_EQ(app.window_count(), 1u);
}

TEST(OverlayControl, FailedStepsDoNotStopTheFollowingOnes) {
  FakeApp app;
  app.add_window("overlay-main");
  app.operations_fail = true;

  show_overlay(app, OverlayAction::restart);
  cancel_and_hide(app, *app.guard());

  auto expected = showing("restart");
  for (const auto& call : hiding()) expected.push_back(call);
  EXPECT_EQ(app.calls(), expected);
  EXPECT_TRUE(app.guard()->set.load());
}

// The hand-off calls show_overlay on its own thread; the result must be the same.
TEST(OverlayControl, ShowingFromAnotherThreadDoesTheSame) {
  FakeApp app;
  app.add_window("overlay-main");
  app.guard()->set = true;

  std::thread([&] { show_overlay(app, OverlayAction::shutdown); }).join();

  EXPECT_EQ(app.calls(), showing("shutdown"));
  EXPECT_FALSE(app.guard()->set.load());
  EXPECT_TRUE(app.window("overlay-main")->visible());
}

}  // namespace
}  // namespace dorvane
