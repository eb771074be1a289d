#pragma once
// The user's settings: $XDG_CONFIG_HOME/dorvane-pc/settings.ini, read once at start.

#include <optional>
#include <string>

namespace dorvane {

inline constexpr const char* settings_group = "Dorvane";

struct Settings {
  // `countdown-seconds`, from 5 to 300; 15 without it.
  int countdown_seconds;
  // `start-at-login`, true or false; unset without it.
  std::optional<bool> start_at_login;
};

// A file that cannot be read, and a value out of bounds or of another kind, is said in one line
// on the error output and left aside.
Settings read_settings();

// Where the settings are kept.
std::string settings_file();

}  // namespace dorvane
