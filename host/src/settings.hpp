#pragma once
// The user's settings: $XDG_CONFIG_HOME/dorvane-pc/settings.ini.

namespace dorvane {

inline constexpr const char* settings_group = "Dorvane";

// `countdown-seconds`, from 5 to 300; 15 without it. A value out of bounds or not a number is
// said in one line on the error output and left aside.
int countdown_seconds_setting();

}  // namespace dorvane
