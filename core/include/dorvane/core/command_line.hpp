#pragma once
// What a launch asks for, read from its command line. Every launch's arguments are read the
// same way, by the launch itself (so bad input ends it before it hands over) and by the running
// process that it hands them to.

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "dorvane/core/conditions.hpp"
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
  run,         // run `command`, then the countdown unless it was cancelled meanwhile
  help,
  version,
};

struct CommandLine {
  Ask ask = Ask::show;
  OverlayAction action = OverlayAction::shutdown;
  // For `schedule`. With conditions, `AfterDelay` and `AtClockTime` are the latest moment and
  // `WhenDone` is one condition more; without any, the conditions alone decide.
  std::optional<When> when;
  std::optional<int> seconds;                        // the countdown's length for this showing
  std::optional<conditions::Conditions> conditions;  // `--after` and the like
  bool json = false;                                 // `--status` as JSON
  std::vector<std::string> command;                  // for `run`: the program and its arguments
  bool operator==(const CommandLine&) const = default;
};

// The options the program takes, in the order `--help` lists them: the one list that the
// reading of a command line, the help text and what is made from them (a manual page, shell
// completions) all follow.
enum class OptionValue {
  none,
  required,  // the next word, or after "="
  optional,  // after "=", or the next word where it is one (a duration for `--when-quiet`)
  command,   // every word after "--"
};
struct OptionSpec {
  std::string_view name;  // without its dashes
  char short_name;        // '\0' for none
  OptionValue value;
  std::string_view value_name;  // "DURATION"; empty without a value
  // In English, one line; "{min}" and "{max}" stand for the countdown's bounds.
  std::string_view help;
  bool operator==(const OptionSpec&) const = default;
};
inline constexpr std::array<OptionSpec, 16> options = {{
    {"in", '\0', OptionValue::required, "DURATION",
     "later: after 90s, 30m, 1h, 1h30m, or a number of minutes"},
    {"at", '\0', OptionValue::required, "HH:MM",
     "later: the next time the clock shows HH:MM (24-hour)"},
    {"when-done", '\0', OptionValue::none, "",
     "later: as soon as nothing holds the power-off back"},
    {"after", '\0', OptionValue::required, "PROCESS",
     "later: once that process (a PID) or every one of that name has ended"},
    {"when-idle", '\0', OptionValue::required, "DURATION",
     "later: once no key or pointer was used for that long"},
    {"after-playback", '\0', OptionValue::none, "", "later: once no media player is playing"},
    {"when-quiet", '\0', OptionValue::optional, "DURATION",
     "later: once processor, disks and network were quiet that long (5m)"},
    {"restart", '\0', OptionValue::none, "",
     "restart instead of powering off (now, or with the above)"},
    {"seconds", '\0', OptionValue::required, "N",
     "count down N seconds ({min} to {max}) this time"},
    {"cancel", '\0', OptionValue::none, "", "cancel what is scheduled"},
    {"run", '\0', OptionValue::command, "CMD",
     "run CMD with its arguments, then the countdown unless cancelled meanwhile"},
    {"status", '\0', OptionValue::none, "", "print what is scheduled and exit"},
    {"json", '\0', OptionValue::none, "", "with --status: print it as JSON"},
    {"background", '\0', OptionValue::none, "", "start in the tray without the countdown"},
    {"help", 'h', OptionValue::none, "", "print this help and exit"},
    {"version", '\0', OptionValue::none, "", "print the version and exit"},
}};

// An option's help line as `--help` and the manual page print it, its bounds filled in.
inline std::string option_help(const OptionSpec& option) {
  std::string help(option.help);
  for (const auto& [mark, number] : {std::pair{std::string_view("{min}"), min_countdown_seconds},
                                     std::pair{std::string_view("{max}"), max_countdown_seconds}})
    if (const auto at = help.find(mark); at != std::string::npos)
      help.replace(at, mark.size(), std::to_string(number));
  return help;
}

// As many `--after` as a schedule's file keeps.
inline constexpr std::size_t max_awaited_processes = 64;

// Further off than this is taken as a mistake.
inline constexpr std::chrono::hours max_delay{24 * 7};

// The arguments after the program's name. Whatever is neither an option the program knows nor
// an option's value is refused, words after "--" too but with `--run`, whose command they are: a
// word left alone could only change what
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
