// settings.ini as the user may have written it, any bytes, read through GLib's key file as the
// program reads it at start. Properties: no crash; a value found is one line, and the countdown's
// length taken from it is in range or left aside.

#include <cstdint>
#include <string>

#include "check.hpp"
#include "dorvane/core/command_line.hpp"
#include "dorvane/shell/settings_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using dorvane::fuzz::check;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto value = dorvane::shell::read_setting_from(text, "Dorvane", "countdown-seconds");
  if (!value) return 0;
  check(value->find('\n') == std::string::npos, "a value runs over more than one line");
  if (const auto seconds = dorvane::core::parse_countdown_seconds(*value))
    check(*seconds >= dorvane::core::min_countdown_seconds &&
              *seconds <= dorvane::core::max_countdown_seconds,
          "the countdown's length is out of range");
  return 0;
}
