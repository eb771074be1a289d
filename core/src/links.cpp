#include "dorvane/core/links.hpp"

#include <array>
#include <optional>

namespace dorvane::core {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char to_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_lower(a[i]) != to_lower(b[i])) return false;
  }
  return true;
}

// The scheme of an absolute URL: a letter, then letters, digits, "+", "-" or ".", ended by
// ":". Anything else (a relative or protocol-relative address, a leading blank) has none.
std::optional<std::string_view> scheme_of(std::string_view url) {
  if (url.empty() || !is_alpha(url[0])) return std::nullopt;
  for (std::size_t i = 1; i < url.size(); ++i) {
    char c = url[i];
    if (c == ':') return url.substr(0, i);
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return std::nullopt;
}

constexpr std::array<std::string_view, 4> external_schemes = {"http", "https", "mailto", "tel"};

}  // namespace

bool may_open_externally(std::string_view url) {
  std::optional<std::string_view> scheme = scheme_of(url);
  if (!scheme) return false;
  for (std::string_view allowed : external_schemes) {
    if (equals_ignoring_case(*scheme, allowed)) return true;
  }
  return false;
}

bool is_same_origin(std::string_view url, std::string_view origin) {
  if (url.size() < origin.size() || !equals_ignoring_case(url.substr(0, origin.size()), origin))
    return false;
  // The origin must end where the authority ends, or "dorvane://localhost.evil.com" would pass.
  if (url.size() == origin.size()) return true;
  char next = url[origin.size()];
  return next == '/' || next == '?' || next == '#';
}

}  // namespace dorvane::core
