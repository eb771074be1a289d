// The link opener in the real page: which clicks hand an address to the desktop's URL opener
// (a recording fake here), which never do, and that the page stays where it is either way.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>

#include "dorvane/shell/context.hpp"
#include "harness.hpp"

namespace dorvane::page_test {
namespace {

// Reads the whole log afresh on each call, one address a line in the order of the records. The log
// is not emptied between tests, so callers take a reading first and compare later ones with it. An
// unset variable gives an empty list, and so does a log that does not exist yet, since the first
// getline fails.
std::vector<std::string> opened_addresses() {
  const char* dir = std::getenv("DORVANE_RECORD_DIR");
  std::vector<std::string> lines;
  if (!dir) return lines;
  std::ifstream log(std::string(dir) + "/xdg-open.log");
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  return lines;
}

// A click on the element `selector` finds; `init` holds the MouseEvent's extra fields.
std::string click(const std::string& selector, const std::string& init = "") {
  // `init` comes after `button: 0` because the later of two equal keys wins in a JavaScript
  // object: with "button: 1" the event is a middle click. `selector` is pasted in unescaped, so it
  // must hold no single quote.
  return "document.querySelector('" + selector +
         "').dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, button: 0" +
         (init.empty() ? "" : ", " + init) + " }));";
}

// A link added to the card, then clicked.
std::string added_link(const std::string& href, const std::string& target,
                       const std::string& init = "") {
  // The braces keep `a` local to this piece of script. The address goes through JSON, which quotes
  // and escapes it, so the quotes in the script address cannot end the string early; `target` is
  // pasted as it is. An empty target sets no attribute at all.
  const std::string add =
      "{ const a = document.createElement('a'); a.className = 'added'; "
      "a.href = " +
      nlohmann::json(href).dump() + "; " + (target.empty() ? "" : "a.target = '" + target + "'; ") +
      "a.textContent = 'link'; document.querySelector('.card').append(a); }";
  // Links of earlier cases stay in the card, as the page is not loaded again between cases. A
  // plain "a.added" would find the oldest of them; the one just appended is the last.
  return add + click("a.added:last-of-type", init);
}

struct LinkCase {
  const char* name;
  std::string script;
  const char* opens;  // the address handed to the desktop, or null for none
};

// Runs all cases in one loaded page and counts openings cumulatively, so an address that a refused
// link opens late still upsets a later count or the final comparison.
TEST(LinkOpener, HandsOnlyWebMailAndPhoneLinksToTheDesktop) {
  const std::vector<LinkCase> cases = {
      {"credit link with Alt", click(".credit a", "altKey: true"), nullptr},
      {"credit link with Meta", click(".credit a", "metaKey: true"), nullptr},
      {"credit link with the middle button", click(".credit a", "button: 1"), nullptr},
      {"script address", added_link("javascript:document.title='x'", "_blank"), nullptr},
      {"file address", added_link("file:///etc/passwd", "_blank"), nullptr},
      {"data address", added_link("data:text/html,<p>x</p>", "_blank"), nullptr},
      {"link into the same view", added_link("https://example.com/same", ""), nullptr},
      {"credit link", click(".credit a"), "https://halvik.com/"},
      {"any link with Ctrl", added_link("https://example.com/ctrl", "", "ctrlKey: true"),
       "https://example.com/ctrl"},
      {"any link with Shift", added_link("http://example.com/shift", "", "shiftKey: true"),
       "http://example.com/shift"},
      {"mail address", added_link("mailto:someone@example.com", "_blank"),
       "mailto:someone@example.com"},
      {"phone number", added_link("tel:+4912345", "_blank"), "tel:+4912345"},
  };

  auto& h = Harness::get();
  auto& overlay = *h.overlay();
  // The fresh page gives the title and remaining count that are compared after each case.
  ASSERT_TRUE(h.reload(overlay));
  h.recorder().clear();
  const auto before = opened_addresses();
  const std::string page_uri = std::string(shell::app_origin) + "/overlay.html";

  // A multiset, since openers that run on their own may write their records in another order,
  // while an address opened twice must still count twice.
  std::multiset<std::string> expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(h.js(overlay, c.script).ok) << c.script;
    if (c.opens) {
      // Inserted before the wait, so that the size waited for includes this address: the credit
      // link, first to open, waits for one line more than `before`.
      expected.insert(c.opens);
      // The opener is started, not waited for: its record shows up a moment later.
      EXPECT_TRUE(
          h.pump_until([&] { return opened_addresses().size() == before.size() + expected.size(); },
                       std::chrono::seconds(5)));
    } else {
      // No record is expected, so there is no condition to wait for; the pause gives a wrongly
      // started opener time to write its line before the count.
      h.pump_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(opened_addresses().size(), before.size() + expected.size());
    const char* uri = webkit_web_view_get_uri(h.view(overlay));
    EXPECT_STREQ(uri, page_uri.c_str());
    // The script address would set the title to "x" if it ran, which the unchanged page address
    // alone would not show.
    EXPECT_EQ(h.value(overlay, "return [document.title, remaining];"),
              nlohmann::json({"Shutdown", 15}));
  }

  const auto after = opened_addresses();
  const std::multiset<std::string> opened(after.begin() + before.size(), after.end());
  EXPECT_EQ(opened, expected);
  ASSERT_TRUE(h.settle(overlay));
  EXPECT_TRUE(h.recorder().calls().empty());
}

// Asked directly, the opener refuses every address outside the four schemes, whatever the page
// says.
TEST(LinkOpener, RefusesOtherAddressesAskedForDirectly) {
  auto& h = Harness::get();
  auto& overlay = *h.overlay();
  ASSERT_TRUE(h.reload(overlay));
  const auto before = opened_addresses();
  // Arguments and the exact error text. The address with a leading space is refused rather than
  // trimmed, hence the two spaces in its message; a missing url and one that is a number get the
  // same answer.
  const std::vector<std::pair<nlohmann::json, std::string>> cases = {
      {{{"url", "file:///etc/passwd"}}, "Not allowed to open url file:///etc/passwd"},
      {{{"url", "javascript:alert(1)"}}, "Not allowed to open url javascript:alert(1)"},
      {{{"url", " https://example.com/"}}, "Not allowed to open url  https://example.com/"},
      {{{"url", "//example.com/"}}, "Not allowed to open url //example.com/"},
      {{{"url", "ftp://example.com/"}}, "Not allowed to open url ftp://example.com/"},
      {nlohmann::json::object(), "open_url takes a url string"},
      {{{"url", 7}}, "open_url takes a url string"},
  };
  for (const auto& [args, refusal] : cases) {
    SCOPED_TRACE(args.dump());
    // The await turns a rejected call into an exception, whose text is returned. A call that
    // succeeds returns "opened", which matches no expected text.
    const std::string script = "try { await window.dorvane.invoke('plugin:opener|open_url', " +
                               args.dump() +
                               "); return 'opened'; } catch (e) { return String(e); }";
    EXPECT_EQ(h.value(overlay, script), refusal);
  }
  h.pump_for(std::chrono::milliseconds(300));
  EXPECT_EQ(opened_addresses(), before);
}

}  // namespace
}  // namespace dorvane::page_test
