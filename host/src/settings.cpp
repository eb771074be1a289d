#include "settings.hpp"

#include <cstdio>

#include "dorvane/core/autostart.hpp"
#include "dorvane/core/command_line.hpp"
#include "dorvane/core/overlay_state.hpp"
#include "dorvane/shell/settings_file.hpp"

namespace dorvane {

std::string settings_file() { return shell::user_config_folder() + "/dorvane-pc/settings.ini"; }

Settings read_settings() {
  Settings settings{core::overlay::default_countdown_seconds, std::nullopt};
  const auto file = settings_file();
  const auto read = shell::read_small_file(file, shell::settings_file_limit, /*follow_links=*/true);
  if (!read) {
    std::fprintf(stderr, "dorvane-pc: %s is left aside: %s\n", file.c_str(), read.error().c_str());
    return settings;
  }
  if (!read.value()) return settings;
  const std::string& text = *read.value();

  if (const auto value = shell::read_setting_from(text, settings_group, "countdown-seconds")) {
    if (const auto seconds = core::parse_countdown_seconds(*value))
      settings.countdown_seconds = *seconds;
    else
      std::fprintf(
          stderr, "dorvane-pc: %s: countdown-seconds \"%s\" is not a number from %d to %d\n",
          file.c_str(), value->c_str(), core::min_countdown_seconds, core::max_countdown_seconds);
  }
  if (const auto value = shell::read_setting_from(text, settings_group, "start-at-login")) {
    settings.start_at_login = core::parse_switch(*value);
    if (!settings.start_at_login)
      std::fprintf(stderr, "dorvane-pc: %s: start-at-login \"%s\" is neither true nor false\n",
                   file.c_str(), value->c_str());
  }
  return settings;
}

}  // namespace dorvane
