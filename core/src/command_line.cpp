#include "dorvane/core/command_line.hpp"

#include <cstdint>

namespace dorvane::core {
namespace {

// A run of ASCII digits as a number no larger than `limit`; nothing for anything else.
std::optional<std::int64_t> number(std::string_view text, std::int64_t limit) {
  if (text.empty() || text.size() > 12) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > limit) return std::nullopt;
  return value;
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

std::optional<std::chrono::seconds> parse_duration(std::string_view text) {
  const std::int64_t limit = std::chrono::seconds(max_delay).count();
  std::int64_t total = 0;
  if (const auto minutes = number(text, limit / 60)) {
    total = *minutes * 60;
  } else {
    // Units in falling order, each at most once: 1h30m, 90s, 2h15s.
    const std::string_view units = "hms";
    std::size_t next_unit = 0;
    while (!text.empty()) {
      std::size_t digits = 0;
      while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
      if (digits == text.size()) return std::nullopt;
      const auto unit = units.find(text[digits], next_unit);
      const auto value = number(text.substr(0, digits), limit);
      if (unit == std::string_view::npos || !value) return std::nullopt;
      total += *value * (unit == 0 ? 3600 : unit == 1 ? 60 : 1);
      if (total > limit) return std::nullopt;
      next_unit = unit + 1;
      text.remove_prefix(digits + 1);
    }
  }
  if (total <= 0 || total > limit) return std::nullopt;
  return std::chrono::seconds(total);
}

std::optional<int> parse_countdown_seconds(std::string_view text) {
  const auto seconds = number(text, max_countdown_seconds);
  if (!seconds || *seconds < min_countdown_seconds) return std::nullopt;
  return static_cast<int>(*seconds);
}

std::optional<ClockTime> parse_clock_time(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > 2) return std::nullopt;
  const auto minute_text = text.substr(colon + 1);
  if (minute_text.size() != 2) return std::nullopt;
  const auto hour = number(text.substr(0, colon), 23);
  const auto minute = number(minute_text, 59);
  if (!hour || !minute) return std::nullopt;
  return ClockTime{static_cast<int>(*hour), static_cast<int>(*minute)};
}

std::variant<CommandLine, CommandLineError> parse_command_line(
    const std::vector<std::string>& args) {
  CommandLine line;
  bool restart = false;
  std::vector<std::string_view> commands;  // each of the options that say what to do
  auto fail = [](std::string message) { return CommandLineError{std::move(message)}; };

  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') continue;
    if (arg == "--") break;
    // "--in=30m" and "--in 30m" alike.
    std::optional<std::string_view> value;
    if (const auto eq = arg.find('='); eq != std::string_view::npos && arg.starts_with("--")) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
    }
    const bool takes_value = arg == "--in" || arg == "--at" || arg == "--seconds";
    if (takes_value && !value) {
      if (i + 1 == args.size()) return fail(std::string(arg) + " needs a value");
      value = args[++i];
    } else if (!takes_value && value) {
      return fail(std::string(arg) + " takes no value");
    }

    if (arg == "--in") {
      const auto delay = parse_duration(*value);
      if (!delay)
        return fail("--in: " + quoted(*value) +
                    " is not a duration such as 90s, 30m, 1h, 1h30m or a number of minutes, up "
                    "to a week");
      line.when = AfterDelay{*delay};
    } else if (arg == "--at") {
      const auto time = parse_clock_time(*value);
      if (!time) return fail("--at: " + quoted(*value) + " is not a time of day such as 23:30");
      line.when = AtClockTime{*time};
    } else if (arg == "--when-done") {
      line.when = WhenDone{};
    } else if (arg == "--seconds") {
      const auto seconds = parse_countdown_seconds(*value);
      if (!seconds)
        return fail("--seconds: " + quoted(*value) + " is not a number of seconds from " +
                    std::to_string(min_countdown_seconds) + " to " +
                    std::to_string(max_countdown_seconds));
      if (line.seconds) return fail("--seconds is given twice");
      line.seconds = *seconds;
      continue;
    } else if (arg == "--restart") {
      if (restart) return fail("--restart is given twice");
      restart = true;
      continue;
    } else if (arg == "--cancel" || arg == "--status" || arg == "--help" || arg == "-h" ||
               arg == "--version") {
      // Only the kind of thing asked for counts below.
    } else {
      return fail("unknown option " + quoted(arg) + "; see --help");
    }
    commands.push_back(arg);
  }

  if (commands.size() > 1)
    return fail(std::string(commands[0]) + " and " + std::string(commands[1]) +
                " cannot be given together");
  const std::string_view command = commands.empty() ? std::string_view{} : commands[0];
  if (command == "--help" || command == "-h")
    line.ask = Ask::help;
  else if (command == "--version")
    line.ask = Ask::version;
  else if (command == "--cancel")
    line.ask = Ask::cancel;
  else if (command == "--status")
    line.ask = Ask::status;
  else if (line.when)
    line.ask = Ask::schedule;

  const bool about_a_showing = line.ask == Ask::show || line.ask == Ask::schedule;
  if (!about_a_showing && (restart || line.seconds))
    return fail(std::string(command) + " cannot be given with " +
                (restart ? "--restart" : "--seconds"));
  if (restart) line.action = OverlayAction::restart;
  return line;
}

std::string usage_text(std::string_view program) {
  std::string name(program);
  return "Usage: " + name +
         " [OPTION]\n"
         "Powers the computer off after a countdown on screen that can be cancelled.\n"
         "\n"
         "      --in DURATION   later: after 90s, 30m, 1h, 1h30m, or a number of minutes\n"
         "      --at HH:MM      later: the next time the clock shows HH:MM (24-hour)\n"
         "      --when-done     later: as soon as nothing holds the power-off back\n"
         "      --restart       restart instead of powering off (now, or with the above)\n"
         "      --seconds N     count down N seconds (5 to 300) this time\n"
         "      --cancel        cancel what is scheduled\n"
         "      --status        print what is scheduled and exit\n"
         "  -h, --help          print this help and exit\n"
         "      --version       print the version and exit\n"
         "\n"
         "Without an option the countdown starts now. A new schedule replaces the old one.\n";
}

}  // namespace dorvane::core
