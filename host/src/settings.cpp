#include "settings.hpp"

#include <cstdio>

#include "dorvane/core/command_line.hpp"
#include "dorvane/core/overlay_state.hpp"
#include "dorvane/shell/settings_file.hpp"

namespace dorvane {

int countdown_seconds_setting() {
  const auto file = shell::user_config_folder() + "/dorvane-pc/settings.ini";
  const auto read = shell::read_setting(file, settings_group, "countdown-seconds");
  if (!read) {
    std::fprintf(stderr, "dorvane-pc: %s is left aside: %s\n", file.c_str(), read.error().c_str());
    return core::overlay::default_countdown_seconds;
  }
  const auto& value = read.value();
  if (!value) return core::overlay::default_countdown_seconds;
  if (const auto seconds = core::parse_countdown_seconds(*value)) return *seconds;
  std::fprintf(stderr, "dorvane-pc: %s: countdown-seconds \"%s\" is not a number from %d to %d\n",
               file.c_str(), value->c_str(), core::min_countdown_seconds,
               core::max_countdown_seconds);
  return core::overlay::default_countdown_seconds;
}

}  // namespace dorvane
