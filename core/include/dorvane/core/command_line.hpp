#pragma once
// What a launch asks for, read from its command line. Every launch's arguments are read the
// same way, by the launch itself (so bad input ends it before it hands over) and by the running
// process that it hands them to.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "dorvane/core/countdown.hpp"
#include "dorvane/core/overlay_action.hpp"

namespace dorvane::core {

// A time of day on the local clock, 24-hour.
struct ClockTime {
  int hour = 0;
  int minute = 0;
  bool operator==(const ClockTime&) const = default;
};

// When a scheduled power-off comes.
struct AfterDelay {
  std::chrono::seconds delay;
  bool operator==(const AfterDelay&) const = default;
};
struct AtClockTime {
  ClockTime time;
  bool operator==(const AtClockTime&) const = default;
};
// As soon as nothing holds the power-off back.
struct WhenDone {
  bool operator==(const WhenDone&) const = default;
};
using When = std::variant<AfterDelay, AtClockTime, WhenDone>;

enum class Ask {
  show,        // the overlay now (a plain launch)
  schedule,    // later, by `when`
  cancel,      // what is scheduled
  background,  // start in the tray without the overlay (at login, or by the bus's activation)
  status,      // print what is scheduled
  help,
  version,
};

struct CommandLine {
  Ask ask = Ask::show;
  OverlayAction action = OverlayAction::shutdown;
  std::optional<When> when;    // for `schedule`
  std::optional<int> seconds;  // the countdown's length for this showing
  bool operator==(const CommandLine&) const = default;
};

// Further off than this is taken as a mistake.
inline constexpr std::chrono::hours max_delay{24 * 7};

// The arguments after the program's name. Whatever is neither an option the program knows nor
// an option's value is refused, words after "--" too: a word left alone could only change what
// the user meant ("--in 2 hours", "cancel"). The error is one line saying what is wrong, with the
// likeliest meaning where there is one ("did you mean --cancel?", "write --in 2h").
struct CommandLineError {
  std::string message;
};
std::variant<CommandLine, CommandLineError> parse_command_line(
    const std::vector<std::string>& args);

// "90s", "30m", "1h", "1h30m", "1h30m20s", or a bare number of minutes; more than zero.
std::optional<std::chrono::seconds> parse_duration(std::string_view text);
// A countdown's length in whole seconds, within the bounds above.
std::optional<int> parse_countdown_seconds(std::string_view text);
// "HH:MM" or "H:MM", 24-hour.
std::optional<ClockTime> parse_clock_time(std::string_view text);

// What `--help` prints.
std::string usage_text(std::string_view program);

}  // namespace dorvane::core
