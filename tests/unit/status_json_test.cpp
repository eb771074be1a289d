/*
 * Runs status_json on hand-made status dictionaries and parses the text it returns back into JSON,
 * so the checks compare values and do not depend on spacing or key order. One test compares whole
 * documents for an empty, a full and a mistyped status. The other feeds bytes that are not UTF-8
 * and needs the result to parse.
 */
#include "dorvane/core/status_json.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace dorvane::core {
namespace {

namespace sb = scheduler_bus;

// The shape scripts rely on: every key present with its type, whatever the Status lacked.
TEST(StatusJson, KeepsItsShapeWhateverTheStatusSays) {
  // Passes through sb::status to become the dictionary of the second case. The bool of each
  // condition comes out under its "holds" key, which is unrelated to the top-level "holds" list of
  // who and why.
  sb::StatusInput waiting;
  waiting.scheduled = "at";
  waiting.action = OverlayAction::restart;
  waiting.moment = 1700000000;
  waiting.text = "Restarting at 23:30";
  waiting.conditions = {{"rsync has ended", false}, {"my-backup is done", true}};
  waiting.holds = {{"my-backup", "copying \"files\""}};
  const struct {
    const char* name;
    sb::Dict status;
    bool running;
    std::optional<LogindStatus> logind;
    nlohmann::json expected;
  } cases[] = {
      {"nothing, nothing running",
       {},
       false,
       std::nullopt,
       {{"running", false},
        {"scheduled", "none"},
        {"action", "poweroff"},
        {"moment", nullptr},
        {"text", ""},
        {"conditions", nlohmann::json::array()},
        {"holds", nlohmann::json::array()},
        {"logind", nullptr}}},
      {"a restart that waits, with a hold and logind's own",
       sb::status(waiting),
       true,
       LogindStatus{"poweroff", 1700003600},
       {{"running", true},
        {"scheduled", "at"},
        {"action", "restart"},
        {"moment", 1700000000},
        {"text", "Restarting at 23:30"},
        {"conditions",
         {{{"clause", "rsync has ended"}, {"holds", false}},
          {{"clause", "my-backup is done"}, {"holds", true}}}},
        {"holds", {{{"who", "my-backup"}, {"why", "copying \"files\""}}}},
        {"logind", {{"type", "poweroff"}, {"moment", 1700003600}}}}},
      // A key of another type than documented is left at its default rather than passed on.
      {"a key of the wrong type",
       {{"scheduled", std::uint32_t{3}}, {"moment", std::string("soon")}},
       true,
       std::nullopt,
       {{"running", true},
        {"scheduled", "none"},
        {"action", "poweroff"},
        {"moment", nullptr},
        {"text", ""},
        {"conditions", nlohmann::json::array()},
        {"holds", nlohmann::json::array()},
        {"logind", nullptr}}},
  };
  for (const auto& c : cases) {
    const auto text = status_json(c.status, c.running, c.logind);
    // Has to be an ASSERT: back() on an empty string is undefined, so the test must stop here.
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n') << c.name;
    // parse throws on malformed text, which fails the test too; the final newline counts as
    // whitespace.
    EXPECT_EQ(nlohmann::json::parse(text), c.expected) << c.name;
  }
}

// A hold's texts are whatever a program gave; bytes that are not UTF-8 still make valid JSON.
TEST(StatusJson, MakesValidJsonOfAnyBytes) {
  // 0xff occurs nowhere in UTF-8, and 0xc3 opens a two-byte sequence that ends too early. 0x01 is
  // valid UTF-8, but JSON allows it only escaped.
  sb::Dict status{{"holds", sb::Pairs{{"bad\xff", "why\xc3"}}}, {"text", std::string("\x01")}};
  const auto parsed = nlohmann::json::parse(status_json(status, true, std::nullopt));
  // Only the count is checked, which leaves open what stands in for the bad bytes.
  EXPECT_EQ(parsed["holds"].size(), 1u);
  EXPECT_EQ(parsed["text"], "\x01");
}

}  // namespace
}  // namespace dorvane::core
