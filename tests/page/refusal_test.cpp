// A refused power request in the real page: the host's call of showRefusal puts the reason under
// the hint, which stays as cancelling still matters there, as an alert a screen reader reads
// out, without touching the countdown; the heading says what could not be done.

#include <gtest/gtest.h>

#include "harness.hpp"

namespace dorvane::page_test {
namespace {

const std::string inhibited =
    "Operation inhibited by \"Backup\" (user alice), reason is \"Copying files\".";

constexpr const char* read_page = R"js(
const hint = document.getElementById('hint');
const refusal = document.getElementById('refusal');
const shown = (el) => !el.hidden && el.getClientRects().length > 0;
return {
  hint: shown(hint) ? hint.textContent : null,
  refusal: shown(refusal) ? refusal.textContent : null,
  role: refusal.getAttribute('role'),
  markup: refusal.children.length,
  anyway: shown(document.getElementById('anyway')) ?
      document.getElementById('anyway').textContent : null,
  items: [...refusal.querySelectorAll('li')].map((li) => li.textContent),
  badge: document.getElementById('count').textContent,
  state: intervalId !== null ? 'counting' : 'stopped',
  title: document.getElementById('title').textContent,
  line: document.getElementById('status').textContent,
};
)js";

class Refusal : public CountingOverlay {
 protected:
  nlohmann::json page() { return Harness::get().value(*Harness::get().overlay(), read_page); }
  // As the host calls it: the payload as JSON, whatever it holds.
  void tell(const nlohmann::json& payload) {
    Harness::get().overlay()->eval("showRefusal(" + payload.dump(-1, ' ', true) + ")");
  }
};

TEST_F(Refusal, ShowsUnderTheHintAndInTheHeadingUntilTheNextCountdown) {
  auto before = page();
  EXPECT_EQ(before["hint"], "press Esc to cancel");
  EXPECT_TRUE(before["refusal"].is_null());

  user("document.querySelector('.avatar').click();");
  // Asked for, nothing is left to cancel by Esc but the request: the hint goes.
  EXPECT_TRUE(page()["hint"].is_null());
  EXPECT_EQ(page()["title"], "Shutting down\u2026");
  tell({{"action", "shutdown"}, {"reason", inhibited}});
  auto refused = page();
  EXPECT_EQ(refused["hint"], "press Esc to cancel");
  EXPECT_EQ(refused["title"], "Could not shut down");
  EXPECT_EQ(refused["line"], "Nothing has been done");
  EXPECT_EQ(refused["refusal"], "Could not shut down: " + inhibited);
  EXPECT_EQ(refused["role"], "alert");
  EXPECT_EQ(refused["badge"], "0");
  EXPECT_EQ(refused["state"], "stopped");

  // Esc still cancels; the hidden page keeps the reason until it is shown again.
  user(
      "document.getElementById('hibernate').dispatchEvent("
      "new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));");
  ASSERT_TRUE(Harness::get().settle(*Harness::get().overlay()));
  EXPECT_EQ(Harness::get().recorder().names(),
            (std::vector<std::string>{"confirm_shutdown", "cancel_shutdown"}));

  Harness::get().overlay()->eval("startCountdown('shutdown')");
  auto again = page();
  EXPECT_EQ(again["hint"], "press Esc to cancel");
  EXPECT_TRUE(again["refusal"].is_null());
  EXPECT_EQ(again["state"], "counting");
}

TEST_F(Refusal, LeavesARunningCountdownAlone) {
  user("__clock.advance(3000);");
  tell({{"action", "hibernate"}, {"reason", "Access denied"}});
  auto refused = page();
  EXPECT_EQ(refused["refusal"], "Could not hibernate: Access denied");
  EXPECT_EQ(refused["state"], "counting");
  EXPECT_EQ(refused["badge"], "12");
}

// The reason is text from another program: shown as it is, never read as markup.
TEST_F(Refusal, ShowsEachPayloadAsPlainText) {
  struct Case {
    nlohmann::json payload;
    std::string text;
  };
  for (const Case& c : {
           Case{{{"action", "restart"}, {"reason", "exit status 1"}},
                "Could not restart: exit status 1"},
           Case{{{"action", "shutdown"}, {"reason", "<b>bold</b> & <i>more"}},
                "Could not shut down: <b>bold</b> & <i>more"},
           Case{{{"action", "shutdown"}}, "Could not shut down"},
           Case{{{"action", "other"}, {"reason", "why"}}, "The request was refused: why"},
           Case{nullptr, "The request was refused"},
           Case{"a bare string", "The request was refused"},
       }) {
    tell(c.payload);
    auto refused = page();
    EXPECT_EQ(refused["refusal"], c.text) << c.payload.dump();
    EXPECT_EQ(refused["markup"], 0) << c.payload.dump();
    EXPECT_EQ(refused["hint"], "press Esc to cancel") << c.payload.dump();
  }
}

// What went past the session manager can be made anyway, for the action it was; the offer goes
// with the refusal, and only a power-off or a restart is offered.
TEST_F(Refusal, OffersAnywayOnlyWhereTheHostSaysSo) {
  struct Case {
    nlohmann::json payload;
    nlohmann::json anyway;
  };
  for (const Case& c : {
           Case{{{"action", "shutdown"}, {"reason", "busy"}, {"anyway", true}}, "Shut down anyway"},
           Case{{{"action", "restart"}, {"reason", "busy"}, {"anyway", true}}, "Restart anyway"},
           Case{{{"action", "shutdown"}, {"reason", "busy"}}, nullptr},
           Case{{{"action", "hibernate"}, {"reason", "busy"}, {"anyway", true}}, nullptr},
           Case{{{"action", "shutdown"}, {"reason", "busy"}, {"anyway", "yes"}}, nullptr},
       }) {
    tell(c.payload);
    EXPECT_EQ(page()["anyway"], c.anyway) << c.payload.dump();
  }
}

TEST_F(Refusal, UnsavedWorkStopsAtZeroNamesTheApplicationsAndGoesOnAnyway) {
  const nlohmann::json lines = {"Text Editor \u2014 Unsaved document", "<b>Draw</b>"};
  Harness::get().overlay()->eval(
      "showUnsaved(" + nlohmann::json{{"action", "restart"}, {"lines", lines}}.dump() + ")");
  auto held = page();
  EXPECT_EQ(held["items"], lines);
  EXPECT_EQ(held["markup"], 2) << "a line and a list, the lines as text";
  EXPECT_EQ(held["anyway"], "Restart anyway");
  EXPECT_EQ(held["badge"], "0");
  EXPECT_EQ(held["state"], "stopped");
  EXPECT_EQ(held["hint"], "press Esc to cancel");
  EXPECT_EQ(held["title"], "Held for unsaved work");
  EXPECT_EQ(held["line"], "Save your work, then try again");

  user("document.getElementById('anyway').click();");
  ASSERT_TRUE(Harness::get().settle(*Harness::get().overlay()));
  EXPECT_EQ(Harness::get().recorder().names(), std::vector<std::string>{"confirm_anyway"});
  auto going = page();
  EXPECT_TRUE(going["hint"].is_null());
  EXPECT_EQ(going["title"], "Restarting\u2026");
  EXPECT_TRUE(going["anyway"].is_null());
  EXPECT_TRUE(going["refusal"].is_null());

  // The next countdown has nothing of it.
  Harness::get().overlay()->eval(
      "showUnsaved(" + nlohmann::json{{"action", "shutdown"}, {"lines", lines}}.dump() + ")");
  Harness::get().overlay()->eval("startCountdown('shutdown')");
  auto again = page();
  EXPECT_TRUE(again["anyway"].is_null());
  EXPECT_TRUE(again["refusal"].is_null());
  EXPECT_EQ(again["state"], "counting");
}

}  // namespace
}  // namespace dorvane::page_test
