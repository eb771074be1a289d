#include "dorvane/core/power_refusal.hpp"

#include <cstring>

#include "dorvane/core/i18n.hpp"
#include "dorvane/core/utf8.hpp"

namespace dorvane::core {
namespace {

constexpr std::string_view blanks = " \t\r\f\v";

std::string_view trimmed(std::string_view line) {
  const auto first = line.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return line.substr(first, line.find_last_not_of(blanks) - first + 1);
}

std::string_view first_line(std::string_view text) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    const auto line = trimmed(text.substr(0, end));
    if (!line.empty()) return line;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return {};
}

// Never cuts inside a character.
std::string shortened(std::string_view line) {
  if (line.size() <= refusal_reason_limit) return std::string(line);
  std::size_t cut = refusal_reason_limit;
  while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
  return std::string(line.substr(0, cut)) + "\u2026";
}

}  // namespace

std::optional<std::string> refusal_reason(bool exited, int code, std::string_view error_output) {
  if (!exited || code == 0) return std::nullopt;
  auto text = refusal_text(error_output);
  // TRANSLATORS: why a power request failed when the service manager said nothing.
  if (text.empty()) return filled(tr("exit status %d"), "%d", std::to_string(code));
  return text;
}

std::string refusal_text(std::string_view message) {
  return shortened(to_valid_utf8(first_line(message)));
}

std::string signal_reason(int signal) {
  const char* name = sigabbrev_np(signal);
  // TRANSLATORS: why a power request failed when its program was ended by a signal; %s is its
  // name, such as SIGKILL.
  return filled(tr("ended by signal %s"), "%s",
                name ? "SIG" + std::string(name) : std::to_string(signal));
}

}  // namespace dorvane::core
