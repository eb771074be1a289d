#pragma once
// What the clean-up's notification says. Every word of it is here, so that it can be translated
// in one place.

#include <cstdint>
#include <string>

namespace dorvane::core {

// An amount of disk space in decimal units, as GNOME's file manager names them: "1 byte",
// "999 bytes", "1.0 kB", "99.9 MB", "312 MB", "1.5 GB". One decimal below 100 of a unit, none from
// there on, so the figure never has more than three digits.
std::string format_size(std::uint64_t bytes);

// The summary when the clean-up ends: "Freed 312 MB", or "Nothing to free" when no space came
// free.
std::string freed_summary(std::uint64_t bytes);

}  // namespace dorvane::core
