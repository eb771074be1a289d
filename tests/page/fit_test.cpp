// The overlay's web view in the real window: as large as the card and where the page would
// centre it, following the card as it grows and shrinks; around it the window's own dim, where
// a click takes the focus off the page's controls as a click beside the card always did.

#include <gtest/gtest.h>

#include <cstdlib>

#include "dorvane/core/holders.hpp"
#include "dorvane/core/logged_in.hpp"
#include "dorvane/shell/gtk_access.hpp"
#include "harness.hpp"

namespace dorvane::page_test {
namespace {

class Fit : public CountingOverlay {
 protected:
  // In the window's coordinates: the view lies on a surface of its own inside it.
  GtkAllocation view() {
    GtkWidget* web_view = GTK_WIDGET(Harness::get().view(*Harness::get().overlay()));
    GtkWidget* top = GTK_WIDGET(shell::gtk_window_of(*Harness::get().overlay()));
    GtkAllocation placed{};
    gtk_widget_get_allocation(web_view, &placed);
    int view_x = 0, view_y = 0, top_x = 0, top_y = 0;
    gdk_window_get_origin(gtk_widget_get_window(web_view), &view_x, &view_y);
    gdk_window_get_origin(gtk_widget_get_window(top), &top_x, &top_y);
    placed.x = view_x - top_x;
    placed.y = view_y - top_y;
    return placed;
  }
  GtkAllocation window() {
    GtkAllocation area{};
    gtk_widget_get_allocation(GTK_WIDGET(shell::gtk_window_of(*Harness::get().overlay())), &area);
    return area;
  }
  void eval(const std::string& script) {
    Harness::get().overlay()->eval(script);
    ASSERT_TRUE(Harness::get().fitted(*Harness::get().overlay())) << script;
  }
  // Centred on the window to the pixel, as the page centred the card on it.
  void expect_centred() {
    const GtkAllocation placed = view(), area = window();
    EXPECT_LE(std::abs(2 * placed.x + placed.width - area.width), 1);
    EXPECT_LE(std::abs(2 * placed.y + placed.height - area.height), 1);
  }
};

TEST_F(Fit, TheViewIsTheCardCentredAndFollowsItAsItGrowsAndShrinks) {
  auto& harness = Harness::get();
  ASSERT_TRUE(harness.fitted(*harness.overlay()));
  const GtkAllocation usual = view();
  EXPECT_EQ(usual.width, 380);
  EXPECT_LT(usual.height, window().height / 2 + 100);
  expect_centred();
  // The card fills the view from its top left corner.
  EXPECT_EQ(harness.value(*harness.overlay(),
                          "const box = document.querySelector('.card').getBoundingClientRect();"
                          "return [box.left, box.top];"),
            (nlohmann::json{0, 0}));

  std::string reason;
  while (reason.size() < 200) reason += "Operation inhibited by \"Backup\" ";
  eval("showRefusal(" + nlohmann::json({{"action", "shutdown"}, {"reason", reason}}).dump() + ")");
  EXPECT_GT(view().height, usual.height);
  EXPECT_EQ(view().width, usual.width);
  expect_centred();

  // The next countdown takes the refusal away, and the view shrinks back with the card.
  eval("startCountdown('shutdown')");
  EXPECT_EQ(view().height, usual.height);
  expect_centred();
}

TEST_F(Fit, AClickBesideTheCardTakesTheFocusOffThePageAndCallsNothing) {
  auto& harness = Harness::get();
  auto& overlay = *harness.overlay();
  ASSERT_TRUE(harness.fitted(overlay));
  ASSERT_EQ(harness.value(overlay,
                          "document.getElementById('later').focus();"
                          "return document.activeElement.id;"),
            "later");
  // Through the X server, like a mouse: GTK ignores events sent to one window.
  ASSERT_EQ(std::system("xdotool mousemove 40 40 click 1"), 0);
  EXPECT_TRUE(harness.pump_until([&] {
    return harness.value(overlay, "return document.activeElement === document.body;") == true;
  }));
  EXPECT_TRUE(harness.settle(overlay));
  EXPECT_TRUE(harness.recorder().names().empty());
}

// Cancel under a real pointer: the X server's click at the button's place on the screen, not
// the page's own click, so that what lies over the card and the window's dim around it are
// part of what is tested.
TEST_F(Fit, CancelIsPressedByAPointerClickOnTheScreen) {
  auto& harness = Harness::get();
  auto& overlay = *harness.overlay();
  ASSERT_TRUE(harness.fitted(overlay));
  const auto centre =
      harness.value(overlay,
                    "const b = document.getElementById('cancel').getBoundingClientRect();"
                    "return [Math.round(b.left + b.width / 2), Math.round(b.top + b.height / 2)];");
  GtkWidget* web_view = GTK_WIDGET(harness.view(overlay));
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(web_view), &x, &y);
  GtkAllocation placed{};
  gtk_widget_get_allocation(web_view, &placed);
  // The view's own window, or the top window with the view placed in it.
  if (gtk_widget_get_window(web_view) == gtk_widget_get_window(gtk_widget_get_toplevel(web_view))) {
    x += placed.x;
    y += placed.y;
  }
  const std::string click = "xdotool mousemove " + std::to_string(x + centre[0].get<int>()) + " " +
                            std::to_string(y + centre[1].get<int>()) + " click 1";
  ASSERT_EQ(std::system(click.c_str()), 0);
  EXPECT_TRUE(harness.pump_until([&] {
    harness.settle(overlay);
    return !harness.recorder().names().empty();
  }));
  EXPECT_EQ(harness.recorder().names(), std::vector<std::string>{"cancel_shutdown"});
  EXPECT_EQ(harness.value(overlay, "return intervalId === null && remaining === 15;"), true);
}

// Every line the card can show at once: the password line, prepared updates on a low battery,
// other people logged in, a full busy list, and Later's choices open over a running count.
std::string every_line() {
  core::HolderLines holders;
  for (int i = 0; i < 5; ++i)
    holders.lines.push_back("Software Updates \u2014 Installing updates, do not switch off " +
                            std::to_string(i));
  holders.more = 2;
  std::vector<core::LoginSession> sessions;
  for (const char* user : {"alexandra", "bartholomew", "christopher", "dominique"})
    sessions.push_back({2000, user, true, "user", "online"});
  for (unsigned i = 0; i < sessions.size(); ++i) sessions[i].uid += i;
  const nlohmann::json offers = {{"shutdown", "challenge"},
                                 {"sleep", {{"action", "suspend"}, {"challenge", true}}}};
  return "setOffers(" + offers.dump() + "); setUpdates({offered: true, lowBattery: true}); " +
         "setOthers(" + nlohmann::json(core::others_line(sessions, 1000)).dump() + "); " +
         "setHolders(" + core::page_holders(holders).dump() + "); " +
         "startCountdown('shutdown', 1, 15); document.getElementById('later').click()";
}

// Each line of the card, shown: those around the details whole in the window, those of the
// details whole in the window too or, where the screen is low, in the place they scroll in.
constexpr const char* lines_not_shown = R"js(
  const problems = [];
  const rect = (el) => el.getBoundingClientRect();
  const inside = (r, o) => r.left >= o.left - 1 && r.right <= o.right + 1 &&
                           r.top >= o.top - 1 && r.bottom <= o.bottom + 1;
  const screen = { left: 0, top: 0, right: innerWidth, bottom: innerHeight };
  const details = document.getElementById('details');
  const shown = (el) => el && !el.closest('[hidden]') && el.getClientRects().length > 0;
  const around = ['#title', '#status', '#ring', '#later-menu [data-later="15"]',
                  '#later-menu [data-later="60"]', '#later', '#cancel', '.credit a'];
  for (const selector of around) {
    const el = document.querySelector(selector);
    if (!shown(el)) problems.push(selector + ' is not shown');
    else if (!inside(rect(el), screen)) problems.push(selector + ' leaves the window');
  }
  const within = ['#install-updates', '#battery-low', '#note', '#others', '#holders h2',
                  '#holders li:first-of-type', '#holders li:last-of-type'];
  for (const selector of within) {
    const el = document.querySelector(selector);
    if (!shown(el)) { problems.push(selector + ' is not shown'); continue; }
    el.scrollIntoView({ block: 'nearest' });
    if (!inside(rect(el), screen) || !inside(rect(el), rect(details)))
      problems.push(selector + ' cannot be brought into view');
  }
  details.scrollTop = 0;
  return problems;
)js";

// A netbook's 1024x600 screen (the test is run on one as well as on the usual screen): with
// every line at once the card stays inside the window, heading and credit line included, and
// each line can be seen.
TEST_F(Fit, EveryLineAtOnceFitsTheScreenWithLatersChoicesOpen) {
  auto& harness = Harness::get();
  auto& overlay = *harness.overlay();
  const char* screen = std::getenv("DORVANE_SCREEN");
  if (screen && std::string(screen) == "1024x600") {
    EXPECT_EQ(window().width, 1024);
    EXPECT_EQ(window().height, 600);
  }
  eval(every_line());
  EXPECT_EQ(harness.value(overlay, "return heldForLater;"), true);
  const GtkAllocation placed = view(), area = window();
  EXPECT_GE(placed.x, 0);
  EXPECT_GE(placed.y, 0);
  EXPECT_LE(placed.x + placed.width, area.width);
  EXPECT_LE(placed.y + placed.height, area.height);
  expect_centred();
  EXPECT_EQ(harness.value(overlay, lines_not_shown), nlohmann::json::array());
}

}  // namespace
}  // namespace dorvane::page_test
