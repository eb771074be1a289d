// What the page offers beyond the pointer and the English reader: its texts from the program,
// the seconds left said to a screen reader, no focus when a countdown starts, and no animation
// when the desktop asks for reduced motion.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "harness.hpp"

namespace dorvane::page_test {
namespace {

using nlohmann::json;

shell::Window& fresh_page() {
  auto& harness = Harness::get();
  auto& window = *harness.overlay();
  EXPECT_TRUE(harness.reload(window));
  return window;
}

TEST(PageText, EveryTextThePageShowsComesFromTheProgram) {
  auto& harness = Harness::get();
  auto& window = fresh_page();
  const auto missing = harness.value(window, R"js(
    const strings = window.dorvaneText.strings;
    const keys = [...document.querySelectorAll('[data-text], [data-label], [data-alt]')]
        .map((el) => el.dataset.text || el.dataset.label || el.dataset.alt);
    // The texts the script sets itself.
    keys.push('document-title', 'title-shutdown', 'title-restart', 'toggle-restart',
              'toggle-shutdown', 'refused-shutdown', 'refused-restart', 'refused-hibernate',
              'refused-other');
    return keys.filter((key) => typeof strings[key] !== 'string' || strings[key] === '');
  )js");
  EXPECT_EQ(missing, json::array());
  // A text for every second of the longest countdown there can be.
  EXPECT_EQ(harness.value(window, "return window.dorvaneText.secondsLeft.length;"), 301);
  // A page script cannot change what the program gave it.
  EXPECT_EQ(harness.value(window, R"js(
    try { window.dorvaneText = null; } catch (e) {}
    return window.dorvaneText !== null && Object.isFrozen(window.dorvaneText);
  )js"),
            true);
}

// Every announcement the live region makes, in order: the text of each node put into it.
constexpr const char* record_announcements = R"js(
  window.__said = [];
  const region = document.getElementById('announce');
  new MutationObserver((records) => {
    for (const record of records)
      for (const node of record.addedNodes)
        if (node.textContent.trim()) window.__said.push(node.textContent);
  }).observe(region, { childList: true, characterData: true, subtree: true });
  return [region.getAttribute('aria-live'), region.getAttribute('aria-atomic'),
          region.getBoundingClientRect().width <= 1];
)js";

TEST(LiveRegion, SaysTheSecondsLeftAtTheStartAtTenAndAtFiveOnly) {
  auto& harness = Harness::get();
  auto& window = fresh_page();
  EXPECT_EQ(harness.value(window, record_announcements), json::array({"polite", "true", true}));

  window.eval("startCountdown('shutdown')");
  for (int second = 0; second < 16; ++second)
    harness.value(window, "await Promise.resolve(__clock.advance(1000));");
  EXPECT_EQ(harness.value(window, "return window.__said;"),
            json::array({"15 seconds left", "10 seconds left", "5 seconds left"}));

  // A pause holds the count without a word; a new showing starts over.
  harness.value(window, "window.__said = [];");
  window.eval("startCountdown('restart')");
  harness.value(window, "await Promise.resolve(__clock.advance(3000));");
  harness.value(window, "document.getElementById('close-windows').click();");
  harness.value(window, "await Promise.resolve(__clock.advance(4000));");
  window.eval("resetCountdown()");
  window.eval("startCountdown('shutdown')");
  harness.value(window, "await Promise.resolve(__clock.advance(1000));");
  EXPECT_EQ(harness.value(window, "return window.__said;"),
            json::array({"15 seconds left", "10 seconds left", "15 seconds left"}));
}

TEST(Focus, EachCountdownStartsWithNothingFocused) {
  auto& harness = Harness::get();
  auto& window = fresh_page();
  EXPECT_EQ(harness.value(window, R"js(
    document.getElementById('hibernate').focus();
    return document.activeElement.id;
  )js"),
            "hibernate");
  window.eval("startCountdown('shutdown')");
  EXPECT_EQ(harness.value(window, "return document.activeElement === document.body;"), true);
  // The picture is a button of its own, named by its image.
  EXPECT_EQ(harness.value(window, R"js(
    const picture = document.getElementById('power-now');
    return [picture.tagName, picture.querySelector('img').alt];
  )js"),
            json::array({"BUTTON", "Shut down now"}));
}

// How the ring and a button move, as the page's style has it now: whether the ring, half a
// second after a tick, is still on its way to where it is heading.
constexpr const char* motion = R"js(
  const transition = (selector) => getComputedStyle(document.querySelector(selector))
      .transitionDuration.split(',').map((d) => parseFloat(d)).some((d) => d > 0);
  startCountdown('shutdown');
  await Promise.resolve(__clock.advance(1500));
  const ring = document.getElementById('ring');
  const sliding = Math.abs(parseFloat(ring.style.strokeDashoffset) - ringTarget) > 1;
  return [matchMedia('(prefers-reduced-motion: reduce)').matches, sliding,
          transition('#power-now'), transition('#hibernate'), transition('#close-windows'),
          document.getElementById('count').textContent];
)js";

TEST(ReducedMotion, StopsTheRingsAndTheButtonsAnimations) {
  auto& harness = Harness::get();
  auto& window = fresh_page();
  EXPECT_EQ(harness.value(window, motion), json::array({false, true, true, true, true, "14"}));

  // WebKitGTK answers the media query from the desktop's setting. The number still changes.
  GtkSettings* settings = gtk_settings_get_default();
  g_object_set(settings, "gtk-enable-animations", FALSE, nullptr);
  ASSERT_TRUE(harness.reload(window));
  EXPECT_EQ(harness.value(window, motion), json::array({true, false, false, false, false, "14"}));

  g_object_set(settings, "gtk-enable-animations", TRUE, nullptr);
  ASSERT_TRUE(harness.reload(window));
}

}  // namespace
}  // namespace dorvane::page_test
