// What the system says, as the host carries it to the overlay: read at each showing, its answers
// turned into page calls and into the overlay's state, the holders read again every second while
// shown, and whatever arrives for a showing that has ended dropped.

#include "system_watch.hpp"

#include <gtest/gtest.h>

#include "fake_app.hpp"
#include "overlay.hpp"
#include "support.hpp"

namespace dorvane {
namespace {

using test::Call;
using test::FakeApp;
using test::window_call;

Call eval(std::string script) { return window_call("overlay-main", "eval", std::move(script)); }

shell::PowerInfo answers(shell::PowerAbilities abilities,
                         std::vector<core::PowerHolder> holders = {}) {
  return {std::move(abilities), std::move(holders)};
}

const shell::PowerAbilities everything{"yes", "yes", "yes", "yes"};

class SystemWatchTest : public testing::Test {
 protected:
  void SetUp() override {
    create_overlay_windows(app);
    app.page_ready();
    show_overlay(app, OverlayAction::shutdown);
    app.window_shown();
    ASSERT_EQ(app.readings.size(), 1u);
    ASSERT_TRUE(app.readings[0].with_abilities);
    app.clear_calls();
  }

  void answer(std::size_t reading, shell::PowerInfo info) {
    auto done = std::move(app.readings.at(reading).answer);
    done(std::move(info));
  }

  FakeApp app;
};

TEST_F(SystemWatchTest, OffersAndHoldersReachThePageAsJson) {
  answer(0, answers({"yes", "challenge", "na", "yes"},
                    {{"shutdown", "<b>Backup</b>", "Copying \"files\"", "block"},
                     {"idle", "Player", "Film", "block"}}));
  EXPECT_EQ(
      app.calls(),
      (std::vector<Call>{
          eval(R"(setOffers({"restart":"challenge","shutdown":"yes",)"
               R"("sleep":{"action":"suspend","challenge":false}}))"),
          eval(
              R"(setHolders({"delay":[false],"held":true,"lines":["<b>Backup</b> \u2014 Copying \"files\""],"more":0,"moreText":""}))"),
      }));
}

TEST_F(SystemWatchTest, ASystemThatForbidsTheCountedActionStopsTheCountAtOnce) {
  answer(0, answers({"no", "yes", "yes", "yes"}));
  const auto calls = app.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1], eval(R"(showNotAllowed("shutdown", 1))"));
  EXPECT_EQ(app.overlay().phase, core::overlay::Phase::stopped);
}

TEST_F(SystemWatchTest, HoldersAreReadEverySecondWhileShownAndPageCallsOnlyOnChange) {
  answer(0, answers(everything));
  ASSERT_TRUE(app.fire_timer(holders_poll));
  ASSERT_EQ(app.readings.size(), 2u);
  EXPECT_FALSE(app.readings[1].with_abilities);
  app.clear_calls();
  answer(1, {std::nullopt, std::vector<core::PowerHolder>{}});
  EXPECT_TRUE(app.calls().empty()) << "the same empty list again";

  ASSERT_TRUE(app.fire_timer(holders_poll));
  answer(2, {std::nullopt, std::vector<core::PowerHolder>{{"sleep", "Disc", "Burning", "block"}}});
  EXPECT_EQ(
      app.calls(),
      (std::vector<Call>{eval(
          R"(setHolders({"delay":[false],"held":false,"lines":["Disc \u2014 Burning"],"more":0,"moreText":""}))")}));
}

TEST_F(SystemWatchTest, HidingStopsTheReadingAndTheNextShowingChangesOnlyWhatChanged) {
  answer(0, answers(everything, {{"shutdown", "Backup", "Copying", "block"}}));
  cancel_and_hide(app);
  EXPECT_FALSE(app.fire_timer(holders_poll)) << "still reading while hidden";

  show_overlay(app, OverlayAction::shutdown);
  app.clear_calls();
  answer(1, answers(everything, {{"shutdown", "Backup", "Copying", "block"}}));
  EXPECT_TRUE(app.calls().empty()) << "the same offers and list again";
  ASSERT_TRUE(app.fire_timer(holders_poll));
  answer(2, {std::nullopt, std::vector<core::PowerHolder>{}});
  EXPECT_EQ(app.calls(),
            (std::vector<Call>{eval(
                R"(setHolders({"delay":[],"held":false,"lines":[],"more":0,"moreText":""}))")}));
}

TEST_F(SystemWatchTest, AnswersForAShowingThatEndedAreDropped) {
  cancel_and_hide(app);
  show_overlay(app, OverlayAction::shutdown);
  app.window_shown();
  ASSERT_EQ(app.readings.size(), 2u);
  app.clear_calls();

  answer(0, answers({"no", "no", "no", "no"}, {{"shutdown", "Old", "gone", "block"}}));
  EXPECT_TRUE(app.calls().empty());
  EXPECT_EQ(app.overlay().phase, core::overlay::Phase::counting);
  EXPECT_FALSE(app.fire_timer(holders_poll));
}

// A refused hibernation shows the same showing again. A reading still on its way from before the
// hibernation hid it must not start a second chain of readings beside the new one's.
TEST_F(SystemWatchTest, AShowingHiddenAndShownAgainIsReadByOneChain) {
  answer(0, answers(everything, {{"shutdown", "Backup", "Copying", "block"}}));
  ASSERT_TRUE(app.fire_timer(holders_poll));
  ASSERT_EQ(app.readings.size(), 2u);

  test::FakeSystemctl systemctl;
  systemctl.install();
  const auto showing = app.overlay().showing;
  overlay_event(app, core::overlay::PowerRequested{PowerAction::hibernate, showing});
  ASSERT_FALSE(app.overlay().shown);
  // The program's first request.
  overlay_event(app, core::overlay::RequestEnded{1, core::overlay::Outcome::refused, "no"});
  ASSERT_TRUE(app.overlay().shown);
  ASSERT_EQ(app.overlay().showing, showing);
  ASSERT_EQ(app.readings.size(), 3u);

  answer(1, {std::nullopt, std::vector<core::PowerHolder>{}});
  answer(2, answers(everything));
  EXPECT_EQ(app.pending_timers(holders_poll), 1u);
  ASSERT_TRUE(test::settle());
}

TEST_F(SystemWatchTest, WithoutTheBusesNothingChangesAndNothingIsReadAgain) {
  answer(0, shell::PowerInfo{});
  EXPECT_TRUE(app.calls().empty());
  EXPECT_EQ(app.overlay().phase, core::overlay::Phase::counting);
  EXPECT_FALSE(app.fire_timer(holders_poll));
}

TEST_F(SystemWatchTest, AReloadedPageIsToldAgain) {
  answer(0, answers({"yes", "yes", "na", "na"}, {{"shutdown", "Backup", "Copying", "block"}}));
  const auto told = app.calls();
  app.clear_calls();
  app.page_lost();
  app.page_ready();
  const auto calls = app.calls();
  for (const auto& call : told)
    EXPECT_NE(std::find(calls.begin(), calls.end(), call), calls.end()) << call;
}

}  // namespace
}  // namespace dorvane
