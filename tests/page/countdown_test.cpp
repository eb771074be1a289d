// The countdown page in the real web view: its count, its ring, its buttons, Esc, the host's
// calls of its functions, and the commands it sends, in order. The page's clock is moved on
// by hand, so a 15-second countdown takes milliseconds.
//
// Every case runs twice: with a host that answers each command with null, and with one that
// answers each with an error. The page ignores answers, so both runs must see the same page.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <sstream>

#include "harness.hpp"

namespace dorvane::page_test {
namespace {

constexpr double circumference = 2 * std::numbers::pi * 70;

// What the page should show after a step. Unset fields are not looked at.
struct Expect {
  std::optional<std::string> badge;
  std::optional<int> remaining;
  std::optional<int> ring;           // fifteenths of the circle still drawn
  std::optional<std::string> state;  // "counting", "paused" or "stopped"
  std::optional<std::string> title;
  std::optional<std::string> toggle;
  // The ring as drawn now, not where its animation is heading: a new count's full ring must not
  // slide there from the last count's place.
  std::optional<int> drawn;
  int of = 15;  // the countdown's length, in which `ring` and `drawn` are counted
  std::optional<std::string> line;  // the line under the heading
  std::optional<bool> hint;         // whether "press Esc to cancel" is shown
  std::optional<bool> later_open;
  std::optional<std::vector<std::string>> later_choices;  // the texts of those offered
};

struct Step {
  enum class Kind { wait, page_script, host_script, expect, sent } kind;
  int ms = 0;
  std::string text;  // the script
  Expect expect;
  std::vector<std::string> calls;
};

// Moves the page's clock on.
Step wait(int ms) { return {Step::Kind::wait, ms}; }
// Something the user does, as a script in the page.
Step user(std::string script) { return {Step::Kind::page_script, 0, std::move(script)}; }
Step click(const std::string& selector) {
  return user("document.querySelector('" + selector + "').click();");
}
// A key pressed while a control inside the page has the event's target: "anywhere in the page".
Step key(const std::string& name) {
  return user(
      "document.getElementById('hibernate').dispatchEvent("
      "new KeyboardEvent('keydown', { key: '" +
      name + "', bubbles: true }));");
}
// The host evaluates a script in the window, as the overlay's effects do.
Step host_script(std::string script) { return {Step::Kind::host_script, 0, std::move(script)}; }
// Every command the page has sent since it loaded, in arrival order.
Step sent(std::vector<std::string> calls) {
  Step step{Step::Kind::sent};
  step.calls = std::move(calls);
  return step;
}

Step shows(Expect expect) {
  Step step{Step::Kind::expect};
  step.expect = std::move(expect);
  return step;
}
Step counting(int n) { return shows({std::to_string(n), n, n, "counting"}); }
Step paused(int n) { return shows({std::to_string(n), n, n, "paused"}); }
Step stopped(std::string badge, int ring, std::optional<int> remaining = std::nullopt) {
  return shows({std::move(badge), remaining, ring, "stopped"});
}
Step drawn_whole() { return shows({.drawn = 15}); }
Step counting_of(int n, int length) {
  return shows({std::to_string(n), n, n, "counting", {}, {}, {}, length});
}
// The power-off or restart asked for: the heading says it is under way, and the hint has gone.
Step asked(const std::string& action) {
  if (action == "restart")
    return shows({.title = "Restarting\u2026",
                  .toggle = "Shut down",
                  .line = "Waiting for the system",
                  .hint = false});
  return shows({.title = "Shutting down\u2026",
                .toggle = "Restart",
                .line = "Waiting for the system",
                .hint = false});
}
Step says(std::string title, std::string line) {
  return shows({.title = std::move(title), .line = std::move(line)});
}
Step held_for_later(std::string line) {
  return shows({.state = "stopped",
                .title = "Your PC is shutting down",
                .line = std::move(line),
                .hint = true,
                .later_open = true});
}
Step titled(const std::string& action) {
  if (action == "restart") return shows({.title = "Your PC is restarting", .toggle = "Shut down"});
  return shows({.title = "Your PC is shutting down", .toggle = "Restart"});
}

struct Case {
  std::string name;
  std::vector<Step> steps;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

std::vector<Step> runs_out_from_15() {
  std::vector<Step> steps = {counting(15), titled("shutdown"), wait(999), counting(15)};
  for (int n = 14; n >= 1; --n) {
    steps.push_back(wait(n == 14 ? 1 : 1000));
    steps.push_back(counting(n));
  }
  steps.push_back(sent({}));
  steps.push_back(wait(1000));
  steps.push_back(stopped("0", 1, 0));
  steps.push_back(sent({"confirm_shutdown"}));
  steps.push_back(wait(30000));
  steps.push_back(stopped("0", 1, 0));
  steps.push_back(sent({"confirm_shutdown"}));
  return steps;
}

const std::vector<Case> cases = {
    {"RunsOutAndPowersOffAtFifteenSeconds", runs_out_from_15()},
    {"EscAtSevenSecondsLeftResetsAndCancelsOnce",
     {wait(8000), counting(7), key("Enter"), counting(7), sent({}), key("Escape"),
      stopped("15", 15, 15), drawn_whole(), sent({"cancel_shutdown"}), wait(30000),
      stopped("15", 15, 15), sent({"cancel_shutdown"})}},
    {"CloseAllWindowsHoldsTheCountTwoSeconds",
     {wait(6000), counting(9), click("#close-windows"), paused(9), sent({"close_all_open_windows"}),
      wait(1999), paused(9), wait(1), counting(9), wait(999), counting(9), wait(1), counting(8),
      wait(8000), stopped("0", 1, 0), sent({"close_all_open_windows", "confirm_shutdown"})}},
    {"SecondCloseAllWindowsDoesNotLengthenThePause",
     {wait(6000), click("#close-windows"), wait(1000), paused(9), click("#close-windows"),
      paused(9), sent({"close_all_open_windows", "close_all_open_windows"}), wait(1000),
      counting(9), wait(1000), counting(8)}},
    {"EscDuringThePauseNeverResumes",
     {wait(6000), click("#close-windows"), wait(500), key("Escape"), stopped("15", 15, 15),
      wait(30000), stopped("15", 15, 15), sent({"close_all_open_windows", "cancel_shutdown"})}},
    {"CloseAllWindowsAfterTheEndDoesNotRestart",
     {wait(15000), stopped("0", 1, 0), click("#close-windows"), stopped("0", 1, 0), wait(30000),
      stopped("0", 1, 0), sent({"confirm_shutdown", "close_all_open_windows"})}},
    {"ToggleDuringPowerOffRestartsAtOnce",
     {wait(3000), counting(12), click("#toggle-action"), asked("restart"), stopped("0", 12, 12),
      sent({"confirm_restart"}), wait(30000), stopped("0", 12), sent({"confirm_restart"})}},
    {"ToggleDuringRestartPowersOffAtOnce",
     {host_script("startCountdown('restart')"), wait(1000), click("#toggle-action"),
      asked("shutdown"), stopped("0", 14), sent({"confirm_shutdown"})}},
    {"PictureDuringPowerOffPowersOff",
     {wait(1000), click(".avatar"), asked("shutdown"), stopped("0", 14, 14),
      sent({"confirm_shutdown"})}},
    // The heading says what the picture asked for: a power-off, whatever the countdown was.
    {"PictureDuringRestartStillPowersOff",
     {host_script("startCountdown('restart')"), wait(2000), counting(13), titled("restart"),
      click(".avatar"), asked("shutdown"), stopped("0", 13, 13), sent({"confirm_shutdown"}),
      wait(30000), sent({"confirm_shutdown"})}},
    {"StartScriptForRestartStartsOver",
     {wait(5000), counting(10), host_script("startCountdown('restart')"), counting(15),
      drawn_whole(), titled("restart"), wait(14000), counting(1), wait(1000), stopped("0", 1, 0),
      sent({"confirm_restart"})}},
    {"StartCountdownArgumentsOtherThanRestart",
     {host_script("startCountdown('restart')"), wait(3000), host_script("startCountdown('')"),
      counting(15), titled("restart"), wait(3000), host_script("startCountdown(null)"),
      counting(15), titled("restart"), wait(3000), host_script("startCountdown('reboot')"),
      counting(15), titled("shutdown"), wait(15000), sent({"confirm_shutdown"})}},
    // The host gives each showing its length; the ring and the badge follow it, and a showing
    // without one, or with one out of bounds, counts the usual 15.
    {"ALengthFromTheHostIsCountedWholeWithItsOwnRing",
     {host_script("startCountdown('shutdown', 1, 40)"), counting_of(40, 40), wait(30000),
      counting_of(10, 40), sent({}), wait(9000), counting_of(1, 40), wait(1000),
      shows({"0", 0, 1, "stopped", {}, {}, {}, 40}), sent({"confirm_shutdown"}),
      host_script("startCountdown('shutdown')"), counting(15), host_script("resetCountdown()"),
      stopped("15", 15, 15)}},
    {"LengthsOutOfBoundsCountTheUsualFifteen",
     {host_script("startCountdown('shutdown', 1, 4)"), counting(15),
      host_script("startCountdown('shutdown', 1, 301)"), counting(15),
      host_script("startCountdown('shutdown', 1, '30')"), counting(15),
      host_script("startCountdown('shutdown', 1, 5)"), counting_of(5, 5), wait(5000),
      sent({"confirm_shutdown"})}},
    {"ShowingAgainAfterEscStartsFromFifteen",
     {wait(2000), key("Escape"), host_script("startCountdown('shutdown')"), counting(15),
      wait(15000), stopped("0", 1, 0), sent({"cancel_shutdown", "confirm_shutdown"})}},
    {"ResetCountdownStopsAtTheStartAndSendsNothing",
     {wait(4000), counting(11), host_script("resetCountdown()"), stopped("15", 15, 15),
      drawn_whole(), wait(30000), stopped("15", 15, 15), sent({})}},
    {"ResetCountdownDuringThePauseNeverResumes",
     {wait(6000), click("#close-windows"), host_script("resetCountdown()"), stopped("15", 15, 15),
      wait(30000), stopped("15", 15, 15), sent({"close_all_open_windows"})}},
    {"ShowRequestStopsAtZeroForTheActionAsked",
     {wait(4000), host_script("showRequest('restart')"), stopped("0", 11), asked("restart"),
      wait(30000), stopped("0", 11), sent({})}},

    // The line under the heading says how long is left, in seconds up to a minute and in
    // minutes and seconds past it; a schedule's countdown names its time in the heading.
    {"TheLineSaysHowLongIsLeft",
     {says("Your PC is shutting down", "Shutting down in 15 seconds"), shows({.hint = true}),
      wait(14000), says("Your PC is shutting down", "Shutting down in 1 second"), wait(1000),
      asked("shutdown"), host_script("startCountdown('restart', 1, 125)"),
      says("Your PC is restarting", "Restarting in 2:05"), wait(64000),
      says("Your PC is restarting", "Restarting in 1:01"), wait(1000),
      says("Your PC is restarting", "Restarting in 60 seconds")}},
    {"AScheduleNamesItsTimeInTheHeadingOfItsShowingOnly",
     {host_script("startCountdown('shutdown', 2, 15, 'Shutting down at 23:30')"),
      says("Shutting down at 23:30", "Shutting down in 15 seconds"), wait(3000),
      says("Shutting down at 23:30", "Shutting down in 12 seconds"),
      host_script("startCountdown('shutdown', 3, 15)"),
      says("Your PC is shutting down", "Shutting down in 15 seconds")}},
    {"CloseAllWindowsSaysTheCountIsPaused",
     {wait(6000), click("#close-windows"),
      says("Countdown paused", "Windows are closing; the countdown goes on in a moment"),
      wait(2000), says("Your PC is shutting down", "Shutting down in 9 seconds")}},
    // Later's choices hold the count and say for how long; left open, they close by themselves
    // after 30 seconds and the count goes on where it stood.
    {"LaterHoldsTheCountForHalfAMinuteAndSaysSo",
     {wait(3000), click("#later"),
      held_for_later("Choose a time, or the countdown goes on in 30 seconds"), wait(29000),
      held_for_later("Choose a time, or the countdown goes on in 1 second"),
      shows({.remaining = 12}), sent({}), wait(1000),
      shows({"12", 12, 12, "counting", "Your PC is shutting down"}),
      shows({.line = "Shutting down in 12 seconds", .later_open = false}), wait(12000),
      stopped("0", 1, 0), sent({"confirm_shutdown"})}},
    {"LaterClosedAgainGoesOnAtOnce",
     {wait(3000), click("#later"), wait(5000), click("#later"), counting(12),
      shows({.title = "Your PC is shutting down", .later_open = false}), wait(30000),
      sent({"confirm_shutdown"})}},
    // Four choices in two rows: the delays and, while nothing is busy, leaving the computer
    // alone; while programs are busy, their being done takes its place.
    {"LaterOffersIdleUnlessProgramsAreBusy",
     {wait(2000), click("#later"),
      shows({.later_choices = std::vector<std::string>{"15 minutes", "30 minutes", "1 hour",
                                                       "When idle for 30 minutes"}}),
      click("#later-menu [data-later=\"when-idle\"]"), sent({"later_when_idle"}),
      host_script("startCountdown('shutdown', 2, 15); setHolders({held: true, lines: ['backup']})"),
      click("#later"),
      shows({.later_choices = std::vector<std::string>{"15 minutes", "30 minutes", "1 hour",
                                                       "When they are done"}}),
      click("#later-menu [data-later=\"when-done\"]"),
      sent({"later_when_idle", "later_when_done"})}},
    {"CancelCancelsAsEscDoes",
     {wait(4000), click("#cancel"), stopped("15", 15, 15), sent({"cancel_shutdown"}), wait(30000),
      sent({"cancel_shutdown"})}},
    {"CancelWhileLaterIsOpenCancels",
     {wait(4000), click("#later"), click("#cancel"), stopped("15", 15, 15),
      shows({.later_open = false}), wait(60000), sent({"cancel_shutdown"})}},

    {"FreeUpDiskSpaceCancelsThenCleansUp",
     {wait(3000), click("#free-space"), stopped("15", 15, 15),
      sent({"cancel_shutdown", "free_up_space"}), wait(30000), stopped("15", 15, 15),
      sent({"cancel_shutdown", "free_up_space"})}},
    {"HibernateStopsAndKeepsTheNumber",
     {wait(4000), counting(11), click("#hibernate"), stopped("11", 11, 11),
      sent({"confirm_hibernate"}), wait(30000), stopped("11", 11, 11),
      sent({"confirm_hibernate"})}},
};

std::string describe(const std::vector<std::string>& names) {
  std::ostringstream out;
  out << "[";
  for (std::size_t i = 0; i < names.size(); ++i) out << (i ? ", " : "") << names[i];
  out << "]";
  return out.str();
}

constexpr const char* read_page = R"js(
const ring = document.getElementById('ring');
return {
  badge: document.getElementById('count').textContent,
  remaining,
  offset: ringTarget,
  drawn: parseFloat(ring.style.strokeDashoffset),
  dash: parseFloat(ring.style.strokeDasharray),
  state: intervalId !== null ? 'counting' : pauseTimeoutId !== null ? 'paused' : 'stopped',
  title: document.getElementById('title').textContent,
  toggle: document.querySelector('#toggle-action .toggle-label').textContent,
  line: document.getElementById('status').textContent,
  hint: !document.getElementById('hint').hidden,
  laterOpen: !document.getElementById('later-menu').hidden,
  laterChoices: [...document.querySelectorAll('#later-menu [data-later]')]
    .filter((b) => !b.hidden).map((b) => b.textContent),
};
)js";

class CountdownPage : public ::testing::TestWithParam<std::tuple<Case, bool>> {
 protected:
  void SetUp() override {
    auto& h = Harness::get();
    ASSERT_TRUE(h.reload(*h.overlay())) << "the overlay page did not load again";
    // The host starts the countdown of each showing; the page never starts one itself.
    h.overlay()->eval("startCountdown('shutdown')");
    h.recorder().clear();
    h.recorder().fail_all(std::get<1>(GetParam()));
  }
  void TearDown() override { Harness::get().recorder().fail_all(false); }

  void check(const Expect& want, const std::string& where) {
    auto& h = Harness::get();
    const auto page = h.value(*h.overlay(), read_page);
    ASSERT_TRUE(page.is_object()) << where;
    EXPECT_NEAR(page["dash"].get<double>(), circumference, 1e-3) << where;
    if (want.badge) {
      EXPECT_EQ(page["badge"], *want.badge) << where;
    }
    if (want.remaining) {
      EXPECT_EQ(page["remaining"], *want.remaining) << where;
    }
    if (want.ring) {
      EXPECT_NEAR(page["offset"].get<double>(), circumference * (want.of - *want.ring) / want.of,
                  1e-3)
          << where << ": the ring should show " << *want.ring << "/" << want.of;
    }
    if (want.drawn) {
      EXPECT_NEAR(page["drawn"].get<double>(), circumference * (want.of - *want.drawn) / want.of,
                  1e-3)
          << where << ": the ring should be drawn at " << *want.drawn << "/" << want.of
          << " already";
    }
    if (want.state) {
      EXPECT_EQ(page["state"], *want.state) << where;
    }
    if (want.title) {
      EXPECT_EQ(page["title"], *want.title) << where;
    }
    if (want.toggle) {
      EXPECT_EQ(page["toggle"], *want.toggle) << where;
    }
    if (want.line) {
      EXPECT_EQ(page["line"], *want.line) << where;
    }
    if (want.hint) {
      EXPECT_EQ(page["hint"], *want.hint) << where;
    }
    if (want.later_open) {
      EXPECT_EQ(page["laterOpen"], *want.later_open) << where;
    }
    if (want.later_choices) {
      EXPECT_EQ(page["laterChoices"], nlohmann::json(*want.later_choices)) << where;
    }
  }
};

TEST_P(CountdownPage, FollowsItsInputs) {
  auto& h = Harness::get();
  auto& window = *h.overlay();
  const auto& steps = std::get<0>(GetParam()).steps;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    const std::string where = "step " + std::to_string(i + 1);
    switch (step.kind) {
      case Step::Kind::wait:
        ASSERT_TRUE(h.js(window, "__clock.advance(" + std::to_string(step.ms) + ");").ok) << where;
        break;
      case Step::Kind::page_script: {
        const auto answer = h.js(window, step.text);
        ASSERT_TRUE(answer.ok) << where << ": " << answer.error;
        break;
      }
      case Step::Kind::host_script:
        window.eval(step.text);
        break;
      case Step::Kind::expect:
        check(step.expect, where);
        break;
      case Step::Kind::sent: {
        ASSERT_TRUE(h.settle(window)) << where;
        EXPECT_EQ(describe(h.recorder().names()), describe(step.calls)) << where;
        for (const auto& call : h.recorder().calls()) EXPECT_EQ(call.window, "overlay-main");
        break;
      }
    }
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(, CountdownPage,
                         ::testing::Combine(::testing::ValuesIn(cases), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<CountdownPage::ParamType>& info) {
                           return std::get<0>(info.param).name +
                                  (std::get<1>(info.param) ? "_CommandsFail" : "_CommandsSucceed");
                         });

// A page loaded afresh (at start-up, or again after its process was lost) stays still until the
// host starts its countdown: a countdown nobody can see must not run.
TEST(LoadedPage, WaitsForTheHostToStartItsCountdown) {
  auto& h = Harness::get();
  ASSERT_TRUE(h.reload(*h.overlay()));
  h.recorder().clear();
  ASSERT_TRUE(h.js(*h.overlay(), "__clock.advance(30000);").ok);
  EXPECT_EQ(h.value(*h.overlay(),
                    "return [document.getElementById('count').textContent, intervalId === null];"),
            nlohmann::json({"15", true}));
  ASSERT_TRUE(h.settle(*h.overlay()));
  EXPECT_TRUE(h.recorder().names().empty());
}

// Every request names the showing the host last put the page in, whichever call put it there,
// so that the host can tell a zero or a cancel of an earlier showing from the current one's.
// The other commands carry nothing.
TEST(LoadedPage, NamesTheShowingInEachRequest) {
  auto& h = Harness::get();
  auto& window = *h.overlay();
  struct Case {
    const char* host;  // what puts the page in showing 7
    const char* user;
    const char* command;
  };
  const Case cases[] = {
      {"startCountdown('shutdown', 7)", "__clock.advance(15000);", "confirm_shutdown"},
      {"startCountdown('restart', 7)", "__clock.advance(15000);", "confirm_restart"},
      {"startCountdown('shutdown', 7)", "document.querySelector('.avatar').click();",
       "confirm_shutdown"},
      {"startCountdown('shutdown', 7)", "document.getElementById('toggle-action').click();",
       "confirm_restart"},
      {"startCountdown('shutdown', 7)", "document.getElementById('hibernate').click();",
       "confirm_hibernate"},
      {"startCountdown('shutdown', 7)",
       "document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));",
       "cancel_shutdown"},
      {"showRequest('shutdown', 7)", "document.getElementById('toggle-action').click();",
       "confirm_restart"},
      {"showRefusal({action: 'shutdown', reason: 'no'}, 7)",
       "document.querySelector('.avatar').click();", "confirm_shutdown"},
      {"showNotAllowed('shutdown', 7)", "document.getElementById('toggle-action').click();",
       "confirm_restart"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.host) + " then " + c.user);
    ASSERT_TRUE(h.reload(window));
    window.eval("startCountdown('shutdown', 3)");
    window.eval(c.host);
    h.recorder().clear();
    ASSERT_TRUE(h.js(window, c.user).ok);
    ASSERT_TRUE(h.settle(window));
    const auto calls = h.recorder().calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].command, c.command);
    EXPECT_EQ(calls[0].args, (nlohmann::json{{"showing", 7}}));
  }

  h.recorder().clear();
  ASSERT_TRUE(h.js(window, "document.getElementById('free-space').click();").ok);
  ASSERT_TRUE(h.settle(window));
  const auto calls = h.recorder().calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].command, "free_up_space");
  EXPECT_EQ(calls[1].args, nlohmann::json::object());
}

}  // namespace
}  // namespace dorvane::page_test
