// The tray's two handlers: which menu choices and which icon events act, and what they do.

#include "tray.hpp"

#include <gtest/gtest.h>

#include "fake_app.hpp"
#include "overlay.hpp"

namespace dorvane {
namespace {

using test::Call;
using test::FakeApp;
using test::showing;
using test::window_call;

struct MenuCase {
  const char* id;
  std::vector<int> exit_codes;
  std::vector<Call> calls;
};

class MenuHandler : public testing::TestWithParam<MenuCase> {};

TEST_P(MenuHandler, ActsOnExactlyTheTwoItemIds) {
  const auto& c = GetParam();
  FakeApp app;
  app.add_window("overlay-main");

  on_menu_event(app, shell::MenuEvent{c.id});

  EXPECT_EQ(app.exit_codes(), c.exit_codes);
  EXPECT_EQ(app.calls(), c.calls);
  EXPECT_EQ(app.overlay().shown, !c.calls.empty());
  if (!c.calls.empty()) {
    EXPECT_EQ(app.overlay().action, OverlayAction::restart);
  }
}

INSTANTIATE_TEST_SUITE_P(Ids, MenuHandler,
                         testing::Values(MenuCase{"quit", {0}, {}},
                                         MenuCase{"restart", {}, showing()},
                                         MenuCase{"Quit", {}, {}}, MenuCase{"Restart", {}, {}},
                                         MenuCase{"quit ", {}, {}}, MenuCase{"other", {}, {}},
                                         MenuCase{"", {}, {}}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

struct IconCase {
  const char* name;
  shell::TrayIconEvent event;
  bool shows;
};

shell::TrayIconEvent icon_event(decltype(shell::TrayIconEvent::kind) kind) {
  shell::TrayIconEvent event;
  event.id = "tray";
  event.x = 10;
  event.y = 20;
  event.rect = {0, 0, 32, 32};
  event.kind = kind;
  return event;
}

class IconHandler : public testing::TestWithParam<IconCase> {};

TEST_P(IconHandler, OnlyTheReleaseOfALeftClickShowsThePowerOffCountdown) {
  const auto& c = GetParam();
  FakeApp app;
  app.add_window("overlay-main");

  on_tray_icon_event(app, c.event);

  EXPECT_EQ(app.calls(), c.shows ? showing() : std::vector<Call>{});
  EXPECT_EQ(app.overlay().shown, c.shows);
  EXPECT_EQ(app.overlay().action, OverlayAction::shutdown);
  EXPECT_TRUE(app.exit_codes().empty());
}

using shell::MouseButton;
using shell::MouseButtonState;

INSTANTIATE_TEST_SUITE_P(
    Events, IconHandler,
    testing::Values(
        IconCase{"LeftRelease",
                 icon_event(shell::TrayClick{MouseButton::left, MouseButtonState::up}), true},
        IconCase{"LeftPress",
                 icon_event(shell::TrayClick{MouseButton::left, MouseButtonState::down}), false},
        IconCase{"RightRelease",
                 icon_event(shell::TrayClick{MouseButton::right, MouseButtonState::up}), false},
        IconCase{"RightPress",
                 icon_event(shell::TrayClick{MouseButton::right, MouseButtonState::down}), false},
        IconCase{"MiddleRelease",
                 icon_event(shell::TrayClick{MouseButton::middle, MouseButtonState::up}), false},
        IconCase{"LeftDoubleClick", icon_event(shell::TrayDoubleClick{MouseButton::left}), false},
        IconCase{"RightDoubleClick", icon_event(shell::TrayDoubleClick{MouseButton::right}), false},
        IconCase{"Enter", icon_event(shell::TrayEnter{}), false},
        IconCase{"Move", icon_event(shell::TrayMove{}), false},
        IconCase{"Leave", icon_event(shell::TrayLeave{}), false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dorvane
