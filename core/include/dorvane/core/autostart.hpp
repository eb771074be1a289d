#pragma once
// Start at login: the desktop entry put in the user's autostart folder, and the setting that
// asks for it.

#include <optional>
#include <string>
#include <string_view>

namespace dorvane::core {

// $XDG_CONFIG_HOME/autostart/<this>.
inline constexpr std::string_view autostart_file_name = "com.halvik.dorvane-pc.desktop";

// The entry that starts `program` (its full path) in the tray without the countdown. The path
// is quoted as desktop entries' Exec keys want it where it needs to be.
std::string autostart_entry(std::string_view program);

// `start-at-login`: "true" or "false"; nothing for anything else.
std::optional<bool> parse_switch(std::string_view value);

}  // namespace dorvane::core
