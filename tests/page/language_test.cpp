// The page in the language that the environment asks for (LANGUAGE; run once per language
// shipped), in the overlay window at the size of the monitor it covers: the language and
// writing direction it declares, and no text that overflows its box or is cut, in every state
// the page shows.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "dorvane/core/logged_in.hpp"
#include "dorvane/core/power_offers.hpp"
#include "harness.hpp"

namespace dorvane::page_test {
namespace {

using nlohmann::json;

std::string asked_language() {
  const char* language = std::getenv("LANGUAGE");
  std::string tag = language && *language ? language : "en";
  for (char& c : tag)
    if (c == '_') c = '-';
  return tag;
}

// Every text of the card that sticks out of the element holding it, or out of the box that
// frames it (the nearest one with a border or padding: a button, the card), and every element
// holding text whose content is larger than its box; and the card leaving the window, whose
// web view follows the card's size up to the monitor's. A glyph
// may reach above or below its own line (the icons have a line height of 1), but not out of
// its frame.
constexpr const char* find_cut_text = R"js(
  const problems = [];
  const card = document.querySelector('.card');
  const rect = (el) => el.getBoundingClientRect();
  const across = (r, o) => r.left >= o.left - 1 && r.right <= o.right + 1;
  const inside = (r, o) => across(r, o) && r.top >= o.top - 1 && r.bottom <= o.bottom + 1;
  const name = (el) => el.id ? '#' + el.id : el.tagName.toLowerCase() + '.' + el.className;
  const skipped = (el) => el.closest('svg, .visually-hidden');
  const framed = (el) => {
    const style = getComputedStyle(el);
    return ['Top', 'Right', 'Bottom', 'Left'].some((side) =>
        parseFloat(style['padding' + side]) > 0 || parseFloat(style['border' + side + 'Width']) > 0);
  };
  const cardRect = rect(card);
  // What the system says scrolls inside the card where the screen is low: each of its lines must
  // come into view there.
  const scroller = card.querySelector('.details');
  if (!inside(cardRect, { left: 0, top: 0, right: innerWidth, bottom: innerHeight }))
    problems.push('the card leaves the window');
  const walker = document.createTreeWalker(card, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (!node.data.trim() || skipped(node.parentElement)) continue;
    const text = JSON.stringify(node.data.trim());
    let holder = node.parentElement;
    while (getComputedStyle(holder).display === 'inline') holder = holder.parentElement;
    let frame = holder;
    while (frame !== card && !framed(frame)) frame = frame.parentElement;
    if (holder.scrollWidth > holder.clientWidth + 1 || holder.scrollHeight > holder.clientHeight + 1)
      problems.push(name(holder) + ' overflows with ' + text + ': ' + holder.scrollWidth + 'x' +
                    holder.scrollHeight + ' in ' + holder.clientWidth + 'x' + holder.clientHeight);
    const scrolled = scroller.contains(holder);
    if (scrolled) holder.scrollIntoView({ block: 'nearest' });
    const range = document.createRange();
    range.selectNodeContents(node);
    for (const r of range.getClientRects()) {
      // A block taller than the place it scrolls in shows each of its lines in turn.
      const taller = rect(holder).height > rect(scroller).height;
      if (scrolled && !taller && !inside(r, rect(scroller)))
        problems.push(text + ' cannot be scrolled into view');
      if (!across(r, rect(holder))) problems.push(text + ' is cut by ' + name(holder));
      else if (!inside(r, rect(frame))) problems.push(text + ' leaves ' + name(frame));
      else if (!inside(r, cardRect)) problems.push(text + ' leaves the card');
    }
  }
  scroller.scrollTop = 0;
  return problems;
)js";

// Every text of the card whose colour, laid over what lies behind it, stands at less than 4.5:1
// against it. The page's backgrounds are a colour with tints laid over it as gradients of one
// colour, each element's over its parent's.
constexpr const char* find_low_contrast = R"js(
  const parse = (text) => {
    const m = text.match(/rgba?\(([^)]+)\)/);
    if (!m) return null;
    const [r, g, b, a] = m[1].split(/[ ,\/]+/).filter(Boolean).map(Number);
    return [r, g, b, a === undefined ? 1 : a];
  };
  const over = (top, below) => top.slice(0, 3).map((c, i) => c * top[3] + below[i] * (1 - top[3]));
  const behind = (el) => {
    const chain = [];
    for (let e = el; e; e = e.parentElement) chain.unshift(e);
    let colour = [0, 0, 0];
    for (const e of chain) {
      const style = getComputedStyle(e);
      const base = parse(style.backgroundColor);
      if (base) colour = over(base, colour);
      const tint = parse(style.backgroundImage);
      if (tint && style.backgroundImage.startsWith('linear-gradient')) colour = over(tint, colour);
    }
    return colour;
  };
  const luminance = (c) => {
    const [r, g, b] = c.map((v) => {
      v /= 255;
      return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4);
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const problems = [];
  const card = document.querySelector('.card');
  const walker = document.createTreeWalker(card, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const el = node.parentElement;
    if (!node.data.trim() || el.closest('svg, .visually-hidden, .icon') || !el.getClientRects().length)
      continue;
    const back = behind(el);
    const fore = over(parse(getComputedStyle(el).color), back);
    const [light, dark] = [luminance(fore), luminance(back)].sort((x, y) => y - x);
    const ratio = (light + 0.05) / (dark + 0.05);
    if (ratio < 4.5) problems.push(JSON.stringify(node.data.trim()) + ' at ' + ratio.toFixed(2) + ':1');
  }
  return problems;
)js";

struct State {
  const char* name;
  std::string script;  // evaluated by the host, as the overlay's effects are
};

// A reason as long as the program lets one be (240 bytes), in words of a usual length.
const std::string long_reason = [] {
  std::string reason;
  while (reason.size() < 230) reason += "Operation inhibited by \"Backup\" ";
  return reason.substr(0, 240);
}();

std::string refusal(const char* action, const std::string& reason) {
  return "showRefusal(" + json({{"action", action}, {"reason", reason}}).dump() + ")";
}

std::string offers(const json& payload) { return "setOffers(" + payload.dump() + ")"; }

// As many holders as are shown, with others left out: the count's words come from the program.
std::string holders() {
  core::HolderLines lines;
  for (int i = 0; i < 5; ++i)
    lines.lines.push_back("Backup \u2014 Copying files to the external disk, " + std::to_string(i));
  lines.more = 3;
  return "setHolders(" + core::page_holders(lines).dump() + ")";
}

// Two applications with unsaved work, each with a usual name and what it says.
std::string unsaved(const char* action) {
  return "showUnsaved(" +
         json({{"action", action},
               {"lines", {"Text Editor \u2014 Unsaved document", "Spreadsheet \u2014 budget.ods"}}})
             .dump() +
         ")";
}

// As many people as are named, and more: the words come from the program.
std::string others() {
  std::vector<core::LoginSession> sessions;
  for (const char* user : {"alexandra", "bartholomew", "christopher", "dominique"})
    sessions.push_back({2000, user, true, "user", "online"});
  for (unsigned i = 0; i < sessions.size(); ++i) sessions[i].uid += i;
  return "setOthers(" + json(core::others_line(sessions, 1000)).dump() + ")";
}

// Every line the card can show at once: the password line, the prepared updates on a low
// battery, other people, the busy list, and Later's choices open over a running count.
std::string every_line() {
  return offers(
             {{"shutdown", "challenge"}, {"sleep", {{"action", "suspend"}, {"challenge", true}}}}) +
         "; setUpdates({\"offered\": true, \"lowBattery\": true}); " + others() + "; " + holders() +
         "; startCountdown('shutdown', 1, 15); document.getElementById('later').click()";
}

TEST(Language, ThePageDeclaresTheLanguageItIsIn) {
  auto& harness = Harness::get();
  auto& window = *harness.overlay();
  ASSERT_TRUE(harness.reload(window));
  const auto tag = asked_language();
  EXPECT_EQ(harness.value(window, "return document.documentElement.lang;"), tag);
  EXPECT_EQ(harness.value(window, "return document.documentElement.dir;"),
            tag == "ar" ? "rtl" : "ltr");
  const auto title = harness.value(window, "return document.getElementById('title').textContent;");
  if (tag == "en")
    EXPECT_EQ(title, "Your PC is shutting down");
  else
    EXPECT_NE(title, "Your PC is shutting down") << "the title is not translated";
}

TEST(Language, NoTextOverflowsOrIsCutInAnyState) {
  auto& harness = Harness::get();
  auto& window = *harness.overlay();
  const State states[] = {
      {"power-off countdown", "startCountdown(\"shutdown\")"},
      {"restart countdown", "startCountdown(\"restart\")"},
      {"power-off asked for", "showRequest(\"shutdown\")"},
      {"power-off refused", refusal("shutdown", long_reason)},
      {"restart refused", refusal("restart", "exit status 1")},
      {"hibernation refused", refusal("hibernate", long_reason)},
      {"refused without a reason", "showRefusal({})"},
      {"sleep in place of hibernation, with a password",
       offers(
           {{"shutdown", "challenge"}, {"sleep", {{"action", "suspend"}, {"challenge", true}}}})},
      {"neither hibernation nor sleep", offers({{"sleep", {{"action", nullptr}}}})},
      {"power-off not allowed", "showNotAllowed(\"shutdown\")"},
      {"restart not allowed", "startCountdown(\"restart\"); showNotAllowed(\"restart\")"},
      {"programs still busy", holders()},
      {"sleep refused", refusal("suspend", long_reason)},
      {"unsaved work holds the power-off", unsaved("shutdown")},
      {"unsaved work holds the restart", unsaved("restart")},
      {"the session manager refused",
       "showRefusal(" +
           json({{"action", "restart"}, {"reason", long_reason}, {"anyway", true}}).dump() + ")"},
      {"other people logged in", others()},
      {"updates prepared, on a low battery",
       "setUpdates({\"offered\": true, \"lowBattery\": true})"},
      {"Later open", "startCountdown('shutdown', 1, 15); document.getElementById('later').click()"},
      {"every line at once, Later open", every_line()},
      {"every line at once, refused", every_line() + "; " + refusal("shutdown", long_reason)},
      {"every line at once, unsaved work", every_line() + "; " + unsaved("restart")},
      {"a schedule's countdown", "startCountdown('restart', 1, 300, 'Restarting at 23:30')"},
      {"paused",
       "startCountdown('shutdown', 1, 15); document.getElementById('close-windows').click()"},
  };
  for (const auto& state : states) {
    SCOPED_TRACE(state.name);
    ASSERT_TRUE(harness.reload(window));
    window.eval(state.script);
    EXPECT_TRUE(harness.fitted(window));
    EXPECT_EQ(harness.value(window, find_cut_text), json::array());
    EXPECT_EQ(harness.value(window, find_low_contrast), json::array());
  }
}

// Opening Later's choices moves nothing: the card keeps its size, and with it its place.
TEST(Language, LatersChoicesOpenWithoutMovingTheCard) {
  auto& harness = Harness::get();
  auto& window = *harness.overlay();
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "with the busy list's fourth choice" : "with the idle choice");
    ASSERT_TRUE(harness.reload(window));
    window.eval("startCountdown('shutdown', 1, 15)" + std::string(held ? "; " + holders() : ""));
    ASSERT_TRUE(harness.fitted(window));
    const auto closed =
        harness.value(window,
                      "const b = document.querySelector('.card').getBoundingClientRect(); return "
                      "[b.width, b.height];");
    window.eval("document.getElementById('later').click()");
    ASSERT_TRUE(harness.fitted(window));
    EXPECT_EQ(harness.value(window,
                            "const b = document.querySelector('.card').getBoundingClientRect(); "
                            "return [b.width, b.height];"),
              closed);
    // No choice is left alone on a row.
    EXPECT_EQ(harness.value(window,
                            "const tops = [...document.querySelectorAll('#later-menu button')]"
                            ".filter((b) => !b.hidden).map((b) => b.getBoundingClientRect().top);"
                            "const rows = new Set(tops); return [...rows].every((t) => "
                            "tops.filter((x) => x === t).length > 1);"),
              true);
  }
}

// The check itself sees a cut: a label with no place to break in a column too narrow for it.
TEST(Language, TheCheckSeesATextThatDoesNotFit) {
  auto& harness = Harness::get();
  auto& window = *harness.overlay();
  ASSERT_TRUE(harness.reload(window));
  harness.value(window,
                "document.querySelector('.toggle-label').textContent = "
                "'Herunterfahrenundneustartenundruhezustand';");
  EXPECT_NE(harness.value(window, find_cut_text), json::array());
  ASSERT_TRUE(harness.reload(window));
}

}  // namespace
}  // namespace dorvane::page_test
