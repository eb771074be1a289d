#pragma once
// The countdown's length: the usual one, and the bounds within which a launch (`--seconds`) or
// the setting may choose another. The usage text and the page take their numbers from here.

namespace dorvane::core {

inline constexpr int default_countdown_seconds = 15;
inline constexpr int min_countdown_seconds = 5;
inline constexpr int max_countdown_seconds = 300;

}  // namespace dorvane::core
