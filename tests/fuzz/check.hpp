#pragma once
// How a fuzz target reports a broken property: the message and an abort, which libFuzzer counts
// as a crash and saves the input for.

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace dorvane::fuzz {

[[noreturn]] inline void fail(std::string_view what) {
  std::fprintf(stderr, "property broken: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

inline void check(bool holds, std::string_view what) {
  if (!holds) fail(what);
}

// UTF-8 by GLib's reading, which stops at a NUL; the NUL itself is a valid character.
inline bool is_utf8(std::string_view text) {
  for (;;) {
    const auto nul = text.find('\0');
    const std::string_view piece = text.substr(0, nul);
    if (!g_utf8_validate(piece.data(), static_cast<gssize>(piece.size()), nullptr)) return false;
    if (nul == std::string_view::npos) return true;
    text.remove_prefix(nul + 1);
  }
}

// Splits off the text up to the first newline; the rest stays in `input`.
inline std::string_view take_line(std::string_view& input) {
  const auto end = input.find('\n');
  const std::string_view line = input.substr(0, end);
  input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
  return line;
}

}  // namespace dorvane::fuzz
