/*
 * Looks up translations in the program's gettext catalogue and works out which language that
 * catalogue is written in. The language comes from the catalogue's own header, not from the
 * locale, so the tag and the text direction describe the text that is really shown. A header whose
 * language is absent or malformed counts as English, left to right.
 */
#include "dorvane/core/i18n.hpp"

#include <libintl.h>

#include <algorithm>
#include <array>
#include <clocale>

namespace dorvane::core {
namespace {

// Languages written from right to left, by their primary subtag.
constexpr std::array<std::string_view, 10> right_to_left = {"ar", "ckb", "dv", "fa", "he",
                                                            "ps", "sd",  "ug", "ur", "yi"};

std::string_view header_field(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    const auto end = header.find('\n');
    const auto line = header.substr(0, end);
    // The colon must follow the name at once, or "Language-Team:" would answer for "Language".
    if (line.starts_with(name) && line.substr(name.size()).starts_with(':')) {
      auto value = line.substr(name.size() + 1);
      const auto first = value.find_first_not_of(' ');
      if (first == std::string_view::npos) return {};
      value.remove_prefix(first);
      // If only "\r" is left, the search gives npos, and npos + 1 wraps to 0, so the value is
      // empty.
      return value.substr(0, value.find_last_not_of(" \r") + 1);
    }
    if (end == std::string_view::npos) break;
    header.remove_prefix(end + 1);
  }
  return {};
}

}  // namespace

void use_translations(const std::string& locale_dir) {
  std::setlocale(LC_ALL, "");
  bindtextdomain(text_domain, locale_dir.c_str());
  bind_textdomain_codeset(text_domain, "UTF-8");
}

std::string tr(const char* text) { return dgettext(text_domain, text); }

std::string tr_plural(const char* one, const char* many, unsigned long n) {
  return dngettext(text_domain, one, many, n);
}

// Replaces the first occurrence only and does not scan the inserted value, so a user name
// containing "%s" stays as it is.
std::string filled(std::string text, std::string_view placeholder, std::string_view value) {
  if (const auto at = text.find(placeholder); at != std::string::npos)
    text.replace(at, placeholder.size(), value);
  return text;
}

Language language_of_catalogue(std::string_view header) {
  // "pt_BR", "sr@latin", "zh_CN.UTF-8": the language and its region, with a hyphen.
  auto value = header_field(header, "Language");
  value = value.substr(0, value.find_first_of(".@"));
  std::string tag;
  for (char c : value) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (c == '_' || c == '-')
      tag += '-';
    else if (ok)
      tag += c;
    else
      return {"en", false};
  }
  if (tag.empty() || tag.front() == '-') return {"en", false};
  // "ar_EG.UTF-8" has become "ar-EG" here, so "ar" is looked up and found.
  const auto primary = std::string_view(tag).substr(0, tag.find('-'));
  const bool rtl =
      std::find(right_to_left.begin(), right_to_left.end(), primary) != right_to_left.end();
  return {tag, rtl};
}

Language current_language() { return language_of_catalogue(dgettext(text_domain, "")); }

}  // namespace dorvane::core
