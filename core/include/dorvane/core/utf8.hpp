#pragma once
// Text from outside the program, made safe to carry as JSON and to show.

#include <string>
#include <string_view>

namespace dorvane::core {

// The bytes with each maximal invalid UTF-8 sequence replaced by one U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

}  // namespace dorvane::core
