// Any text the buses and `systemctl` hand back about a power request, as the page is shown it: a
// refusal's words (systemctl's error output, a session manager's error message, PackageKit's).
// What reaches the page is one trimmed line of valid UTF-8 of bounded length, carried as JSON
// that reads back the same. The inhibitors' texts have a target of their own (holders.cpp).

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "check.hpp"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte is systemctl's exit status, never 0; the rest is the text.
  const int code = data[0] == 0 ? 1 : data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  refusals(text, code);
  return 0;
}
