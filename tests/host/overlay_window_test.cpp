// Creating the overlay window: its settings, the monitor it covers, and what happens when
// there is no monitor or the window cannot be built.

#include <gtest/gtest.h>

#include "fake_app.hpp"
#include "overlay.hpp"

namespace dorvane {
namespace {

using test::FakeApp;

TEST(CreateOverlayWindows, BuildsOneHiddenBorderlessTopmostWindowOverThePage) {
  FakeApp app;
  create_overlay_windows(app);

  const auto built = app.built();
  ASSERT_EQ(built.size(), 1u);
  const auto& s = built.front();
  EXPECT_EQ(s.label, "overlay-main");
  EXPECT_EQ(s.page, "overlay.html");
  EXPECT_EQ(s.title, "Shutdown");
  EXPECT_EQ(s.x, 0.0);
  EXPECT_EQ(s.y, 0.0);
  EXPECT_EQ(s.width, 1920.0);
  EXPECT_EQ(s.height, 1080.0);
  EXPECT_FALSE(s.visible);
  EXPECT_FALSE(s.decorations);
  EXPECT_TRUE(s.transparent);
  EXPECT_TRUE(s.always_on_top);
  EXPECT_TRUE(s.skip_taskbar);
  EXPECT_FALSE(s.resizable);
  EXPECT_FALSE(s.focused);
  // The page is loaded again into a fresh process a few seconds after each hiding.
  // Everything the window reports reaches the overlay's state.
  EXPECT_TRUE(s.on_page_ready && s.on_page_lost && s.on_responsive && s.on_shown && s.on_escape &&
              s.on_surface_closed);
  EXPECT_TRUE(s.cover_monitor);

  // Creating shows nothing, evaluates nothing and tells the page nothing.
  EXPECT_TRUE(app.calls().empty());
  ASSERT_NE(app.window("overlay-main"), nullptr);
  EXPECT_FALSE(app.window("overlay-main")->visible());
}

TEST(CreateOverlayWindows, IsIdempotent) {
  FakeApp app;
  create_overlay_windows(app);
  create_overlay_windows(app);
  EXPECT_EQ(app.build_attempts(), 1);
  EXPECT_EQ(app.window_count(), 1u);

  // A window that already carries the label is never replaced either.
  FakeApp existing;
  auto window = existing.add_window("overlay-main");
  create_overlay_windows(existing);
  EXPECT_EQ(existing.build_attempts(), 0);
  EXPECT_EQ(existing.window("overlay-main"), window);
}

struct MonitorCase {
  const char* name;
  std::optional<core::Monitor> primary;
  bool primary_fails;
  std::optional<std::vector<core::Monitor>> monitors;
  // Logical x, y, width, height of the window, or nothing when no window may be built.
  std::optional<std::array<double, 4>> area;
};

class CreateOverlayWindowsOn : public testing::TestWithParam<MonitorCase> {};

TEST_P(CreateOverlayWindowsOn, CoversTheChosenMonitorInLogicalUnits) {
  const auto& c = GetParam();
  FakeApp app;
  app.primary = c.primary;
  app.primary_fails = c.primary_fails;
  app.monitors = c.monitors;

  create_overlay_windows(app);

  const auto built = app.built();
  if (!c.area) {
    EXPECT_EQ(app.build_attempts(), 0);
    EXPECT_EQ(app.get_window("overlay-main"), nullptr);
    EXPECT_TRUE(app.calls().empty());
    return;
  }
  ASSERT_EQ(built.size(), 1u);
  EXPECT_EQ(built[0].x, (*c.area)[0]);
  EXPECT_EQ(built[0].y, (*c.area)[1]);
  EXPECT_EQ(built[0].width, (*c.area)[2]);
  EXPECT_EQ(built[0].height, (*c.area)[3]);
}

const core::Monitor left{-1920, -200, 1920, 1080, 1.0};
const core::Monitor right{1920, 0, 2880, 1800, 1.5};
const core::Monitor hidpi{0, 0, 3840, 2160, 2.0};

INSTANTIATE_TEST_SUITE_P(
    Monitors, CreateOverlayWindowsOn,
    testing::Values(
        MonitorCase{"PrimaryWinsOverTheList", right, false, std::vector{left, hidpi},
                    std::array{1280.0, 0.0, 1920.0, 1200.0}},
        MonitorCase{"PrimaryWhenTheListFails", hidpi, false, std::nullopt,
                    std::array{0.0, 0.0, 1920.0, 1080.0}},
        MonitorCase{"NoPrimaryTakesTheFirstListed", std::nullopt, false, std::vector{right, left},
                    std::array{1280.0, 0.0, 1920.0, 1200.0}},
        MonitorCase{"FailedPrimaryTakesTheFirstListed", hidpi, true, std::vector{left, hidpi},
                    std::array{-1920.0, -200.0, 1920.0, 1080.0}},
        MonitorCase{"NegativePositionStaysNegative", left, false, std::vector{left},
                    std::array{-1920.0, -200.0, 1920.0, 1080.0}},
        MonitorCase{"NoPrimaryAndEmptyList", std::nullopt, false, std::vector<core::Monitor>{},
                    std::nullopt},
        MonitorCase{"NoPrimaryAndFailedList", std::nullopt, false, std::nullopt, std::nullopt},
        MonitorCase{"BothQueriesFail", hidpi, true, std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// With no monitor at start, a showing finds none either and the overlay waits hidden, reading
// nothing; the first showing that finds a monitor makes the window and shows it.
TEST(CreateOverlayWindows, WithoutAMonitorTheWindowIsMadeAtTheNextShowingThatFindsOne) {
  FakeApp app;
  app.primary = std::nullopt;
  app.monitors = std::vector<core::Monitor>{};
  create_overlay_windows(app);
  ASSERT_EQ(app.window_count(), 0u);

  show_overlay(app, OverlayAction::shutdown);
  EXPECT_TRUE(app.calls().empty());
  EXPECT_FALSE(app.overlay().shown);
  EXPECT_TRUE(app.readings.empty()) << "the system is read for an overlay nobody sees";
  cancel_and_hide(app);
  EXPECT_TRUE(app.calls().empty());

  app.monitors = std::vector<core::Monitor>{{0, 0, 1280, 1024, 1.0}};
  show_overlay(app, OverlayAction::shutdown);
  ASSERT_EQ(app.window_count(), 1u);
  EXPECT_EQ(app.calls(), test::showing());
  EXPECT_TRUE(app.window("overlay-main")->visible());
  EXPECT_TRUE(app.overlay().shown);

  app.page_ready();
  app.window_shown();
  EXPECT_EQ(app.calls().back(), test::starting("shutdown", 2));
}

// Nothing on screen says why no overlay came: the error output does.
TEST(CreateOverlayWindows, ABuildFailureIsSaidAndLeavesNoWindow) {
  FakeApp app;
  app.build_fails = true;
  testing::internal::CaptureStderr();
  create_overlay_windows(app);
  const auto said = testing::internal::GetCapturedStderr();

  EXPECT_EQ(app.build_attempts(), 1);
  EXPECT_EQ(app.get_window("overlay-main"), nullptr);
  EXPECT_TRUE(app.calls().empty());
  EXPECT_NE(said.find("the overlay could not be made: the window cannot be built"),
            std::string::npos)
      << said;
}

}  // namespace
}  // namespace dorvane
