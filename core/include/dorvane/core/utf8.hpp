#pragma once
// UTF-8 of text from outside the program, judged strictly: no overlong forms, no surrogates,
// nothing above U+10FFFF. Repaired text is safe to carry as JSON and to show.

#include <string>
#include <string_view>

namespace dorvane::core {

bool is_valid_utf8(std::string_view bytes);

// The text with each maximal invalid sequence replaced by one U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

}  // namespace dorvane::core
