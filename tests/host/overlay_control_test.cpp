// The overlay's state as the host wires it: what the window reports goes in, and what comes out
// reaches the window and its page in order. Which effects answer which event is the state
// machine's own test; here each path between it and the shell is checked once.

#include <gtest/gtest.h>

#include "fake_app.hpp"
#include "overlay.hpp"

namespace dorvane {
namespace {

using namespace std::chrono_literals;
using test::Call;
using test::FakeApp;
using test::hiding;
using test::showing;
using test::starting;
using test::window_call;

const Call load = window_call("overlay-main", "load");
const Call end_page = window_call("overlay-main", "end");

std::vector<Call> join(std::vector<Call> a, const std::vector<Call>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The program as start-up leaves it: the overlay built, its page loaded, nothing shown yet.
class Overlay : public testing::Test {
 protected:
  void SetUp() override {
    create_overlay_windows(app);
    ASSERT_EQ(app.built().size(), 1u);
    app.page_ready();
    ASSERT_TRUE(app.calls().empty());
  }

  shell::WindowSettings settings() { return app.built().front(); }

  FakeApp app;
};

class ShowOverlay : public Overlay, public testing::WithParamInterface<OverlayAction> {};

TEST_P(ShowOverlay, ShowsThenStartsOneCountdownOnceTheWindowIsOnScreen) {
  const std::string word(core::action_word(GetParam()));
  show_overlay(app, GetParam());
  EXPECT_EQ(app.calls(), showing());
  EXPECT_TRUE(app.window("overlay-main")->visible());

  app.window_shown();
  app.window_shown();
  EXPECT_EQ(app.calls(), join(showing(), {starting(word)}));
}

INSTANTIATE_TEST_SUITE_P(Actions, ShowOverlay,
                         testing::Values(OverlayAction::shutdown, OverlayAction::restart),
                         [](const auto& info) { return std::string(action_word(info.param)); });

TEST_F(Overlay, CancelHidesAndResetsThePage) {
  show_overlay(app, OverlayAction::shutdown);
  app.window_shown();
  app.clear_calls();

  cancel_shutdown(app, 1);
  EXPECT_EQ(app.calls(), hiding());
  EXPECT_FALSE(app.window("overlay-main")->visible());
}

// The length a showing asks for reaches the page, and a showing that asks for none has the
// setting's.
TEST_F(Overlay, TheCountdownIsTheShowingsLengthOrTheSettings) {
  set_usual_countdown(app, 30);
  show_overlay(app, OverlayAction::shutdown, 90);
  app.window_shown();
  EXPECT_EQ(app.calls(), join(showing(), {starting("shutdown", 1, 90)}));
  app.clear_calls();
  show_overlay(app, OverlayAction::restart);
  app.window_shown();
  EXPECT_EQ(app.calls(), join(showing(), {starting("restart", 2, 30)}));
}

TEST_F(Overlay, TheWindowsReportsReachTheState) {
  show_overlay(app, OverlayAction::restart);
  app.window_shown();
  app.clear_calls();

  // Esc taken by the window.
  settings().on_escape();
  EXPECT_EQ(app.calls(), hiding());

  // A close asked for by the desktop is a cancel too; the window stays, hidden.
  show_overlay(app, OverlayAction::restart);
  app.window_shown();
  app.clear_calls();
  ASSERT_TRUE(settings().on_close_request);
  settings().on_close_request();
  EXPECT_EQ(app.calls(), hiding());
  EXPECT_EQ(app.window_count(), 1u);

  // A page lost while shown is loaded again and counts once it is ready.
  show_overlay(app, OverlayAction::shutdown);
  app.window_shown();
  app.clear_calls();
  app.page_lost();
  app.page_ready();
  EXPECT_EQ(app.calls(), (std::vector{load, starting("shutdown", 3)}));

  // A page that stops answering is ended after a moment.
  app.clear_calls();
  settings().on_responsive(false);
  ASSERT_TRUE(app.fire_timer(1000ms));
  EXPECT_EQ(app.calls(), std::vector{end_page});

  // The compositor took the surface away: shown again, where a monitor is left.
  app.clear_calls();
  settings().on_surface_closed();
  EXPECT_EQ(app.calls(), join({window_call("overlay-main", "hide")}, showing()));
  app.monitors = std::vector<core::Monitor>{};
  app.clear_calls();
  settings().on_surface_closed();
  EXPECT_EQ(app.calls(), hiding());
  EXPECT_FALSE(app.window("overlay-main")->visible());
}

// Hidden long enough, the window and its page are put to rest; the next showing builds them
// afresh, and their page, loaded by the new window, counts once.
TEST_F(Overlay, AWindowHiddenLongIsPutToRestAndBuiltAfreshForTheNextShowing) {
  show_overlay(app, OverlayAction::shutdown);
  app.window_shown();
  cancel_and_hide(app);
  app.clear_calls();
  ASSERT_TRUE(app.fire_timer(60000ms));
  EXPECT_EQ(app.calls(), std::vector{window_call("overlay-main", "rest")});
  EXPECT_EQ(app.window_count(), 0u);

  app.clear_calls();
  show_overlay(app, OverlayAction::shutdown);
  EXPECT_EQ(app.built().size(), 2u);
  app.window_shown();
  app.page_ready();
  EXPECT_EQ(app.calls(), join(showing(), {starting("shutdown", 2)}));
  EXPECT_TRUE(app.window("overlay-main")->visible());
}

TEST(OverlayControl, WithoutItsStateNothingHappens) {
  FakeApp app(/*with_overlay_control=*/false);
  app.add_window("overlay-main");
  show_overlay(app, OverlayAction::shutdown);
  cancel_and_hide(app);
  EXPECT_TRUE(app.calls().empty());
}

}  // namespace
}  // namespace dorvane
