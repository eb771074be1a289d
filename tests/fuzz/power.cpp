// Any text the buses and `systemctl` hand back about a power request, as the page is shown it: a
// refusal's words (systemctl's error output, a session manager's error message, PackageKit's),
// and gnome-session's inhibitors (application and reason), line by line. What reaches the page
// is one trimmed line of valid UTF-8 of bounded length, carried as JSON that reads back the same;
// the busy list names each holder once and never more than it shows.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "check.hpp"
#include "dorvane/core/power_offers.hpp"
#include "dorvane/core/power_refusal.hpp"
#include "dorvane/core/utf8.hpp"

namespace {

using dorvane::fuzz::check;
using dorvane::fuzz::is_utf8;
namespace core = dorvane::core;

constexpr std::string_view blanks = " \t\r\f\v";
// The ellipsis that ends a line cut short.
constexpr std::size_t ellipsis_bytes = 3;

bool has_words(std::string_view text) {
  return text.find_first_not_of(std::string(blanks) + "\n") != std::string_view::npos;
}

// As the host sends it: JSON in ASCII, which the page reads back as the same text.
void check_carried(const nlohmann::json& value) {
  const auto dumped = value.dump(-1, ' ', /*ensure_ascii=*/true);
  for (const unsigned char c : dumped) check(c < 0x80, "JSON for the page is not ASCII");
  check(nlohmann::json::parse(dumped) == value, "JSON for the page reads back otherwise");
}

void check_shown_line(const std::string& text) {
  check(core::is_valid_utf8(text) && is_utf8(text), "a refusal is not valid UTF-8");
  check(text.find('\n') == std::string::npos, "a refusal runs over more than one line");
  check(text.size() <= core::refusal_reason_limit + ellipsis_bytes, "a refusal is too long");
  if (text.empty()) return;
  check(blanks.find(text.front()) == std::string_view::npos &&
            blanks.find(text.back()) == std::string_view::npos,
        "a refusal is not trimmed");
  check_carried({{"action", "shutdown"}, {"reason", text}, {"anyway", true}});
}

void refusals(std::string_view text, int code) {
  const auto message = core::refusal_text(text);
  check_shown_line(message);
  check(message.empty() != has_words(text), "a refusal's words are lost or made up");

  const auto reason = core::refusal_reason(/*exited=*/true, code, text);
  check(reason.has_value(), "a failed systemctl is not a refusal");
  check_shown_line(*reason);
  check(!reason->empty(), "a refusal says nothing");
  check(!core::refusal_reason(/*exited=*/true, 0, text), "a systemctl that succeeded refused");
  check(!core::refusal_reason(/*exited=*/false, code, text), "a signal's end reads as words");
}

// Each pair of lines is one inhibitor's application and reason; its mode and what it holds off
// follow from the pair's place.
void holders(std::string_view text) {
  static const char* whats[] = {"shutdown", "sleep", "shutdown:sleep", "idle", ""};
  static const char* modes[] = {"block", "delay", ""};
  std::vector<core::PowerHolder> list;
  for (std::size_t i = 0; !text.empty() && i < 64; ++i) {
    const auto who = dorvane::fuzz::take_line(text);
    const auto why = dorvane::fuzz::take_line(text);
    list.push_back({whats[i % std::size(whats)], std::string(who), std::string(why),
                    modes[i % std::size(modes)]});
  }
  const auto lines = core::holder_lines(list);
  check(lines.lines.size() <= core::holders_shown, "the busy list shows too many");
  check(lines.more == 0 || lines.lines.size() == core::holders_shown,
        "holders left out while there was room");
  check(lines.lines.size() + lines.more <= list.size(), "the busy list names more than there are");
  for (std::size_t i = 0; i < lines.lines.size(); ++i) {
    check(!lines.lines[i].empty(), "an empty line in the busy list");
    check(core::is_valid_utf8(lines.lines[i]), "a busy line is not valid UTF-8");
    for (std::size_t j = 0; j < i; ++j)
      check(lines.lines[i] != lines.lines[j], "a holder is named twice");
  }
  check_carried(core::page_holders(lines));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte is systemctl's exit status, never 0; the rest is the text.
  const int code = data[0] == 0 ? 1 : data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  refusals(text, code);
  holders(text);
  return 0;
}
