// What the system offers and who holds a power-off off, in the real page: the third button as the
// host's setOffers makes it, the command each of its forms calls, the password note, a power-off
// the system forbids, and the list of holders as plain text that a screen reader hears once.

#include <gtest/gtest.h>

#include <cstdlib>

#include "harness.hpp"

namespace dorvane::page_test {
namespace {

using nlohmann::json;

constexpr const char* read_page = R"js(
const button = document.getElementById('hibernate');
const note = document.getElementById('note');
const refusal = document.getElementById('refusal');
const holders = document.getElementById('holders');
const card = document.querySelector('.card').getBoundingClientRect();
const shown = (el) => !el.hidden && el.getClientRects().length > 0;
return {
  button: button.textContent.replace(/\s+/g, ' ').trim(),
  disabled: button.disabled,
  description: button.getAttribute('aria-description'),
  note: shown(note) ? note.textContent : null,
  refusal: shown(refusal) ? refusal.textContent : null,
  state: intervalId !== null ? 'counting' : 'stopped',
  items: [...holders.querySelectorAll('li')].map((li) => li.textContent),
  markup: holders.querySelectorAll('li *').length,
  heading: holders.querySelector('h2') ? holders.querySelector('h2').textContent : null,
  live: holders.getAttribute('aria-live'),
  whenDone: !document.querySelector('[data-later="when-done"]').hidden,
  fits: card.top >= 0 && card.bottom <= window.innerHeight &&
        [...holders.querySelectorAll('li')].every((li) => li.getBoundingClientRect().right <= card.right),
};
)js";

class Offers : public CountingOverlay {
 protected:
  json page() { return Harness::get().value(*Harness::get().overlay(), read_page); }
  // As the host calls them: the payload as JSON in ASCII.
  void call(const std::string& function, const json& payload) {
    Harness::get().overlay()->eval(function + "(" + payload.dump(-1, ' ', true) + ")");
  }
  std::vector<std::string> sent() {
    EXPECT_TRUE(Harness::get().settle(*Harness::get().overlay()));
    return Harness::get().recorder().names();
  }
};

json offers(const char* shutdown, json sleep_action, bool challenge = false) {
  return {{"shutdown", shutdown},
          {"restart", "yes"},
          {"sleep", {{"action", sleep_action}, {"challenge", challenge}}}};
}

TEST_F(Offers, TheThirdButtonAndWhatItCalls) {
  struct Case {
    json offers;
    std::string button;
    bool disabled;
    json description;
    std::vector<std::string> sent;
  };
  for (const Case& c : {
           Case{offers("yes", "hibernate"),
                "\u2744 Hibernate",
                false,
                nullptr,
                {"confirm_hibernate"}},
           Case{offers("yes", "suspend"), "\u263e Sleep", false, nullptr, {"confirm_suspend"}},
           Case{offers("yes", "suspend", true),
                "\u263e Sleep",
                false,
                "A password will be asked",
                {"confirm_suspend"}},
           Case{offers("yes", nullptr),
                "\u263e Sleep is not available on this computer",
                true,
                nullptr,
                {}},
           // Whatever else comes is the offer as it was before anything was asked.
           Case{"nonsense", "\u2744 Hibernate", false, nullptr, {"confirm_hibernate"}},
       }) {
    Harness::get().overlay()->eval("startCountdown('shutdown')");
    Harness::get().recorder().clear();
    call("setOffers", c.offers);
    auto shown = page();
    EXPECT_EQ(shown["button"], c.button) << c.offers.dump();
    EXPECT_EQ(shown["disabled"], c.disabled) << c.offers.dump();
    EXPECT_EQ(shown["description"], c.description) << c.offers.dump();

    user("document.getElementById('hibernate').click();");
    EXPECT_EQ(sent(), c.sent) << c.offers.dump();
    // A disabled button leaves the countdown running.
    EXPECT_EQ(page()["state"], c.disabled ? "counting" : "stopped") << c.offers.dump();
  }
}

TEST_F(Offers, ThePasswordNoteFollowsTheCountdownsAction) {
  call("setOffers", offers("challenge", "hibernate"));
  EXPECT_EQ(page()["note"], "A password will be asked");
  Harness::get().overlay()->eval("startCountdown('restart')");
  EXPECT_TRUE(page()["note"].is_null());
}

TEST_F(Offers, APowerOffNotAllowedIsSaidAtOnceAndStopsTheCount) {
  Harness::get().overlay()->eval(R"(showNotAllowed("shutdown"))");
  auto shown = page();
  EXPECT_EQ(shown["refusal"], "This computer does not allow you to shut it down");
  EXPECT_EQ(shown["state"], "stopped");
  user("__clock.advance(20000);");
  EXPECT_EQ(sent(), std::vector<std::string>{});
  Harness::get().overlay()->eval(R"(showNotAllowed("restart"))");
  EXPECT_EQ(page()["refusal"], "This computer does not allow you to restart it");
}

TEST_F(Offers, HoldersAreTextAnnouncedOnceAndFitTheCard) {
  EXPECT_EQ(page()["live"], "polite");
  const std::string long_line =
      "Software Updates \u2014 Installing updates, do not switch off the computer now, it "
      "will take a while longer than you think";
  call("setHolders",
       {{"lines", {"<b>Backup</b> \u2014 Copying <i>files</i>", long_line, "C", "D", "E"}},
        {"more", 3}});
  EXPECT_TRUE(Harness::get().fitted(*Harness::get().overlay()));
  auto shown = page();
  EXPECT_EQ(shown["heading"], "Still busy:");
  EXPECT_EQ(shown["items"], (json{"<b>Backup</b> \u2014 Copying <i>files</i>", long_line, "C", "D",
                                  "E", "and 3 more"}));
  EXPECT_EQ(shown["markup"], 0);
  EXPECT_EQ(shown["fits"], true);
  EXPECT_EQ(shown["live"], "polite") << "switched off before the first list was announced";

  // Once announced, the updates every second are not read out again.
  user("__clock.advance(1000);");
  EXPECT_EQ(page()["live"], "off");
  call("setHolders", {{"lines", {"C"}}, {"more", 1}});
  EXPECT_EQ(page()["items"], (json{"C", "and 1 more"}));
  EXPECT_EQ(page()["live"], "off");

  // Gone, the list is empty and the next one is announced again.
  call("setHolders", {{"lines", json::array()}, {"more", 0}});
  EXPECT_EQ(page()["items"], json::array());
  EXPECT_EQ(page()["live"], "polite");
  EXPECT_EQ(page()["state"], "counting") << "the countdown goes on whatever holds it off";

  // A hidden page keeps its list; at the next showing a change to it is heard once more.
  call("setHolders", {{"lines", {"X"}}, {"more", 0}});
  user("__clock.advance(1000);");
  Harness::get().overlay()->eval("resetCountdown()");
  EXPECT_EQ(page()["items"], json{"X"});
  EXPECT_EQ(page()["live"], "polite");
}

// The busy list by keyboard, with real key presses through the X server: one stop of Tab after
// Cancel, its lines reached with the arrow keys, Home and End, each focused line's whole text
// there to be read, and the line kept through the reading every second.
TEST_F(Offers, TheBusyListIsOneStopOfTabAndItsLinesAreReachedWithTheArrows) {
  auto& harness = Harness::get();
  auto& overlay = *harness.overlay();
  const json lines = {"Backup \u2014 Copying",
                      "Software Updates \u2014 Installing updates, do not "
                      "switch off the computer now",
                      "C", "D", "E"};
  call("setHolders", {{"lines", lines}, {"more", 3}});
  ASSERT_TRUE(harness.fitted(overlay));
  const auto focused = [&] {
    return harness.value(overlay,
                         "const el = document.activeElement;"
                         "const items = [...document.querySelectorAll('#holders li')];"
                         "return el.tagName === 'LI' ? [items.indexOf(el), el.textContent,"
                         "  el.title, el.matches(':focus-visible')] : el.id || el.tagName;");
  };
  const auto keys = [&](const std::string& names, const json& expected) {
    ASSERT_EQ(std::system(("xdotool key --delay 40 " + names).c_str()), 0);
    EXPECT_TRUE(harness.pump_until([&] { return focused() == expected; }))
        << names << ": " << focused().dump();
  };
  user("document.getElementById('cancel').focus();");
  const std::string software = lines[1];
  keys("Tab", json{0, lines[0], lines[0], true});
  keys("Down", json{1, software, software, true});
  keys("End", json{5, "and 3 more", "", true});
  keys("Up", json{4, "E", "E", true});
  // Out of the list in one Tab, whatever line had the focus, and back to that line.
  keys("Tab", "A");
  keys("shift+Tab", json{4, "E", "E", true});
  keys("Home", json{0, lines[0], lines[0], true});
  keys("Down Down Down Down", json{4, "E", "E", true});
  // The list read again, as every second: the focus stays on the line it was on.
  call("setHolders", {{"lines", lines}, {"more", 3}});
  EXPECT_EQ(focused(), (json{4, "E", "E", true}));
  call("setHolders", {{"lines", {"C"}}, {"more", 0}});
  EXPECT_EQ(focused(), (json{0, "C", "C", true})) << "the list grew shorter than the line";
  EXPECT_EQ(harness.value(overlay,
                          "return document.querySelectorAll('#holders [tabindex=\"0\"]')"
                          ".length;"),
            1);
  EXPECT_EQ(sent(), std::vector<std::string>{});
}

TEST_F(Offers, WhenTheyAreDoneOnlyWhileSomeoneHoldsThePowerOffBack) {
  call("setHolders",
       {{"lines", {"Unattended Upgrades (only delays briefly)"}}, {"more", 0}, {"held", false}});
  EXPECT_EQ(page()["items"], json{"Unattended Upgrades (only delays briefly)"});
  EXPECT_EQ(page()["whenDone"], false) << "nothing to wait for: it would come at once";
  call("setHolders",
       {{"lines", {"Backup \u2014 Copying", "Unattended Upgrades (only delays briefly)"}},
        {"more", 0},
        {"held", true}});
  EXPECT_EQ(page()["whenDone"], true);
  call("setHolders", {{"lines", json::array()}, {"more", 0}, {"held", false}});
  EXPECT_EQ(page()["whenDone"], false);
}

}  // namespace
}  // namespace dorvane::page_test
