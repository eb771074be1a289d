// The overlay's page loaded again into a fresh web process, and the overlay taken down when its
// page cannot answer: what the window's callbacks do to the window, the page and the guard.

#include <gtest/gtest.h>

#include "fake_app.hpp"
#include "overlay.hpp"

namespace dorvane {
namespace {

using test::Call;
using test::FakeApp;
using test::hiding;
using test::window_call;

enum class Before { never_shown, shown_for_shutdown, shown_for_restart, power_started, cancelled };
enum class Event { page_ready, dismissed };

struct Case {
  const char* name;
  Before before;
  Event event;
  std::vector<Call> calls;
  bool visible_after;
  bool guard_after;
};

class OverlayPageCallbacks : public testing::TestWithParam<Case> {};

TEST_P(OverlayPageCallbacks, RestartTheCountdownOrTakeTheOverlayDown) {
  const Case& c = GetParam();
  FakeApp app;
  app.states().emplace<ShownAction>();
  create_overlay_windows(app);
  ASSERT_EQ(app.built().size(), 1u);
  const auto settings = app.built().front();
  ASSERT_TRUE(settings.on_page_ready && settings.on_dismiss);

  switch (c.before) {
    case Before::never_shown:
      break;
    case Before::shown_for_shutdown:
      show_overlay(app, OverlayAction::shutdown);
      break;
    case Before::shown_for_restart:
      show_overlay(app, OverlayAction::restart);
      break;
    case Before::power_started:
      show_overlay(app, OverlayAction::shutdown);
      app.guard()->swap(true);  // as confirm_shutdown does
      break;
    case Before::cancelled:
      show_overlay(app, OverlayAction::restart);
      cancel_shutdown(app, *app.guard());
      break;
  }
  app.clear_calls();

  if (c.event == Event::page_ready)
    settings.on_page_ready();
  else
    settings.on_dismiss();

  EXPECT_EQ(app.calls(), c.calls);
  EXPECT_EQ(app.window("overlay-main")->visible(), c.visible_after);
  EXPECT_EQ(app.guard()->set.load(), c.guard_after);
}

const auto restart_shutdown = window_call("overlay-main", "eval", "startCountdown('shutdown')");
const auto restart_restart = window_call("overlay-main", "eval", "startCountdown('restart')");

INSTANTIATE_TEST_SUITE_P(
    , OverlayPageCallbacks,
    testing::Values(
        // A page loaded while the overlay is up counts again, for the same action.
        Case{"ReadyWhileShownForShutdown",
             Before::shown_for_shutdown,
             Event::page_ready,
             {restart_shutdown},
             true,
             false},
        Case{"ReadyWhileShownForRestart",
             Before::shown_for_restart,
             Event::page_ready,
             {restart_restart},
             true,
             false},
        // The guard stays set, so the new countdown cannot start a second power-off.
        Case{"ReadyAfterThePowerActionStarted",
             Before::power_started,
             Event::page_ready,
             {restart_shutdown},
             true,
             true},
        // A page loaded while the overlay is hidden is left alone.
        Case{"ReadyBeforeAnyShowing", Before::never_shown, Event::page_ready, {}, false, false},
        Case{"ReadyAfterACancel", Before::cancelled, Event::page_ready, {}, false, true},
        // Taken down without the page: the same as a cancel.
        Case{"DismissedWhileShown", Before::shown_for_shutdown, Event::dismissed, hiding(), false,
             true},
        Case{"DismissedWhileHidden", Before::cancelled, Event::dismissed, hiding(), false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OverlayPageReload, AfterADismissalAReloadedPageStaysStill) {
  FakeApp app;
  app.states().emplace<ShownAction>();
  create_overlay_windows(app);
  const auto settings = app.built().front();
  show_overlay(app, OverlayAction::restart);
  settings.on_dismiss();
  app.clear_calls();

  settings.on_page_ready();
  EXPECT_TRUE(app.calls().empty());

  // The next showing is counted again when its page reloads.
  show_overlay(app, OverlayAction::shutdown);
  app.clear_calls();
  settings.on_page_ready();
  EXPECT_EQ(app.calls(), std::vector{restart_shutdown});
}

}  // namespace
}  // namespace dorvane
