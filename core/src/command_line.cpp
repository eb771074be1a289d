#include "dorvane/core/command_line.hpp"

#include <algorithm>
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

// The argument as the user typed it, in quotes, with control characters written as escapes so
// that the message stays one line and cannot move the terminal's cursor.
std::string quoted(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      out += "\\x";
      out += hex[byte >> 4];
      out += hex[byte & 0xf];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Edits (insertions, deletions, substitutions, swaps of neighbours) from `a` to `b`, ignoring
// case; anything beyond `limit` counts as `limit + 1`.
std::size_t distance(std::string_view a, std::string_view b, std::size_t limit) {
  if (a.size() > b.size() + limit || b.size() > a.size() + limit) return limit + 1;
  const std::size_t width = b.size() + 1;
  std::vector<std::size_t> rows(3 * width);
  std::size_t *before = rows.data(), *previous = before + width, *current = previous + width;
  for (std::size_t j = 0; j < width; ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j < width; ++j) {
      const bool same = lower(a[i - 1]) == lower(b[j - 1]);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + !same});
      if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) &&
          lower(a[i - 2]) == lower(b[j - 1]))
        current[j] = std::min(current[j], before[j - 2] + 1);
    }
    std::swap(before, previous);
    std::swap(previous, current);
  }
  return std::min(previous[b.size()], limit + 1);
}

// The option a word names: "--in", or "-h" for the ones with a short name.
const OptionSpec* option_named(std::string_view arg) {
  for (const auto& option : options) {
    if (arg.starts_with("--") && arg.substr(2) == option.name) return &option;
    if (option.short_name && arg.size() == 2 && arg[0] == '-' && arg[1] == option.short_name)
      return &option;
  }
  return nullptr;
}

// The option that `word` (with or without dashes) most likely meant: its name, or a name one
// slip away (two for the longer names); short names must match exactly, since nearly any short
// word is one slip from "in" or "at".
std::optional<std::string_view> meant_option(std::string_view word) {
  while (word.starts_with('-')) word.remove_prefix(1);
  if (word.empty()) return std::nullopt;
  std::optional<std::string_view> best;
  std::size_t best_distance = 3;
  for (const auto& option : options) {
    const auto name = option.name;
    const std::size_t limit = name.size() >= 7 ? 2 : name.size() >= 4 ? 1 : 0;
    const auto d = distance(word, name, limit);
    if (d <= limit && d < best_distance) {
      best = name;
      best_distance = d;
    }
  }
  return best;
}

// A unit word as people write it, as the one letter a duration takes.
std::optional<char> unit_letter(std::string_view word) {
  static constexpr struct {
    std::string_view word;
    char letter;
  } units[] = {
      {"h", 'h'}, {"hr", 'h'},  {"hrs", 'h'},  {"hour", 'h'},   {"hours", 'h'},
      {"m", 'm'}, {"min", 'm'}, {"mins", 'm'}, {"minute", 'm'}, {"minutes", 'm'},
      {"s", 's'}, {"sec", 's'}, {"secs", 's'}, {"second", 's'}, {"seconds", 's'},
  };
  for (const auto& unit : units)
    if (distance(word, unit.word, 0) == 0) return unit.letter;  // the same, but for case
  return std::nullopt;
}

// A duration spelled out, numbers each followed by a unit word with or without a space
// ("2 hours", "1 hour 30 min", "2hours"), in the form a duration is written ("2h", "1h30m");
// nothing when the words are not all of that shape.
std::optional<std::string> spelled_duration(std::string_view text) {
  std::string written;
  bool any = false;
  std::size_t i = 0;
  const auto skip_blanks = [&] {
    while (i < text.size() && text[i] == ' ') ++i;
  };
  skip_blanks();
  while (i < text.size()) {
    const std::size_t digits = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == digits || i - digits > 12) return std::nullopt;
    const auto value = text.substr(digits, i - digits);
    skip_blanks();
    const std::size_t letters = i;
    while (i < text.size() && lower(text[i]) >= 'a' && lower(text[i]) <= 'z') ++i;
    const auto unit = unit_letter(text.substr(letters, i - letters));
    if (!unit) return std::nullopt;
    written += value;
    written += *unit;
    any = true;
    skip_blanks();
  }
  if (!any) return std::nullopt;
  return written;
}

// The spelled-out duration that starts with `value` and goes on into the words from
// `args[next]`, taking at least `at_least` of them and as many more as fit; with the seconds it
// stands for.
struct Spelled {
  std::string written;
  std::chrono::seconds length;
};
std::optional<Spelled> spelled_from(std::string_view value, const std::vector<std::string>& args,
                                    std::size_t next, std::size_t at_least) {
  // "1 hour 30 minutes" is four words; nobody spells out more than seconds besides.
  constexpr std::size_t most_words = 5;
  const std::size_t available = next < args.size() ? args.size() - next : 0;
  for (std::size_t taken = std::min(available, most_words) + 1; taken-- > at_least;) {
    std::string text(value);
    for (std::size_t k = next; k < next + taken; ++k) text += " " + args[k];
    if (const auto written = spelled_duration(text))
      if (const auto length = parse_duration(*written)) return Spelled{*written, *length};
  }
  return std::nullopt;
}

// What to write instead, for a spelled-out value of a value-taking option.
std::optional<std::string> rewritten(std::string_view option, const Spelled& spelled) {
  if (option == "--in" || option == "--when-idle" || option == "--when-quiet")
    return std::string(option) + " " + spelled.written;
  if (option == "--seconds" && parse_countdown_seconds(std::to_string(spelled.length.count())))
    return "--seconds " + std::to_string(spelled.length.count());
  return std::nullopt;
}

// The line for a word that is neither an option nor an option's value, with the likeliest
// meaning where there is one. `option` and `value_at` are the last option that took a value
// given as the next word, and where that value stood.
std::string stray_word(const std::vector<std::string>& args, std::size_t at,
                       std::string_view option, std::optional<std::size_t> value_at) {
  const std::string_view word = args[at];
  std::string message = "unexpected argument " + quoted(word);
  // "--in 2 hours": the value was cut short at a space.
  if (value_at && *value_at + 1 == at) {
    // The value was read well, so it needs no quotes.
    const std::string after = " after " + std::string(option) + " " + args[*value_at];
    if (const auto spelled = spelled_from(args[*value_at], args, at, 1))
      if (const auto instead = rewritten(option, *spelled))
        return message + after + "; write " + *instead;
    if (unit_letter(word))
      return message + after + "; see --help for how " + std::string(option) + " is written";
  }
  if (const auto name = meant_option(word))
    return message + "; did you mean --" + std::string(*name) + "?";
  if (const auto spelled = spelled_from(word, args, at + 1, 0))
    return message + "; did you mean --in " + spelled->written + "?";
  if (parse_clock_time(word)) return message + "; did you mean --at " + std::string(word) + "?";
  return message + "; see --help";
}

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
  std::string first_condition;  // the first option that waits for something, for the refusals
  std::vector<std::string_view> commands;  // each of the options that say what to do
  auto fail = [](std::string message) { return CommandLineError{std::move(message)}; };

  // The last option whose value was the next word, and where that value stood.
  std::string_view value_option;
  std::optional<std::size_t> value_at;

  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == "--") {
      // Nothing after it is an option. Only `--run` takes what follows, as its command; else
      // nothing is read: no file or address is taken.
      const bool runs = std::find(commands.begin(), commands.end(), "--run") != commands.end();
      if (runs) {
        line.command.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      } else if (i + 1 < args.size()) {
        return fail("unexpected argument " + quoted(args[i + 1]) + "; see --help");
      }
      break;
    }
    if (arg.size() < 2 || arg[0] != '-') return fail(stray_word(args, i, value_option, value_at));
    // "--in=30m" and "--in 30m" alike.
    std::optional<std::string_view> value;
    if (const auto eq = arg.find('='); eq != std::string_view::npos && arg.starts_with("--")) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
    }
    const OptionSpec* option = option_named(arg);
    if (!option) {
      if (const auto name = meant_option(arg))
        return fail("unknown option " + quoted(arg) + "; did you mean --" + std::string(*name) +
                    "?");
      return fail("unknown option " + quoted(arg) + "; see --help");
    }
    if (option->value == OptionValue::required && !value) {
      if (i + 1 == args.size()) return fail(std::string(arg) + " needs a value");
      value = args[++i];
      value_option = arg;
      value_at = i;
    } else if (option->value == OptionValue::optional && !value) {
      // Only a word that is a value of its kind is taken: "--when-quiet --in 3h" has none.
      if (i + 1 < args.size() && parse_duration(args[i + 1])) {
        value = args[++i];
        value_option = arg;
        value_at = i;
      }
    } else if (option->value == OptionValue::none && value) {
      return fail(std::string(arg) + " takes no value");
    } else if (option->value == OptionValue::command && value) {
      // "--run=make" would be read as --run with its word dropped.
      return fail(std::string(arg) + " takes its command after --: dorvane-pc " + std::string(arg) +
                  " -- CMD [ARGS...]");
    }
    // A value that is spelled out in words ("2hours", "1hour 30min") gets its written form.
    const auto instead = [&]() -> std::string {
      if (const auto spelled = spelled_from(*value, args, i + 1, 0))
        if (const auto written = rewritten(arg, *spelled)) return "; write " + *written;
      return {};
    };

    if (arg == "--in") {
      const auto delay = parse_duration(*value);
      if (!delay) {
        const auto hint = instead();
        if (!hint.empty()) return fail("--in: " + quoted(*value) + " is not a duration" + hint);
        return fail("--in: " + quoted(*value) +
                    " is not a duration such as 90s, 30m, 1h, 1h30m or a number of minutes, up "
                    "to a week");
      }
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
                    std::to_string(max_countdown_seconds) + instead());
      if (line.seconds) return fail("--seconds is given twice");
      line.seconds = *seconds;
      continue;
    } else if (arg == "--restart") {
      if (restart) return fail("--restart is given twice");
      restart = true;
      continue;
    } else if (arg == "--after") {
      auto process = conditions::parse_process(*value);
      if (!process)
        return fail("--after: " + quoted(*value) +
                    " is neither a process ID nor a program's name such as rsync");
      auto& waited = line.conditions ? *line.conditions : line.conditions.emplace();
      if (waited.processes.size() == max_awaited_processes)
        return fail("--after is given more than " + std::to_string(max_awaited_processes) +
                    " times");
      waited.processes.push_back(std::move(*process));
      first_condition = first_condition.empty() ? std::string(arg) : first_condition;
      continue;
    } else if (arg == "--when-idle" || arg == "--when-quiet") {
      const auto length = value ? parse_duration(*value) : conditions::default_quiet;
      if (!length) {
        const auto hint = instead();
        return fail(std::string(arg) + ": " + quoted(*value) + " is not a duration" +
                    (hint.empty() ? " such as 90s, 30m, 1h, 1h30m or a number of minutes, up "
                                    "to a week"
                                  : hint));
      }
      auto& waited = line.conditions ? *line.conditions : line.conditions.emplace();
      auto& kept = arg == "--when-idle" ? waited.idle : waited.quiet;
      if (kept) return fail(std::string(arg) + " is given twice");
      kept = *length;
      first_condition = first_condition.empty() ? std::string(arg) : first_condition;
      continue;
    } else if (arg == "--json") {
      if (line.json) return fail("--json is given twice");
      line.json = true;
      continue;
    } else if (arg == "--after-playback") {
      auto& waited = line.conditions ? *line.conditions : line.conditions.emplace();
      if (waited.no_playback) return fail("--after-playback is given twice");
      waited.no_playback = true;
      first_condition = first_condition.empty() ? std::string(arg) : first_condition;
      continue;
    }
    // The rest say what to do; only the kind of thing asked for counts below.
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
  else if (command == "--background")
    line.ask = Ask::background;
  else if (command == "--run")
    line.ask = Ask::run;
  else if (line.when || line.conditions)
    line.ask = Ask::schedule;

  const bool about_a_showing = line.ask == Ask::show || line.ask == Ask::schedule;
  if (!about_a_showing && line.conditions)
    return fail(std::string(command) + " cannot be given with " + first_condition);
  if (!about_a_showing && (restart || line.seconds))
    return fail(std::string(command) + " cannot be given with " +
                (restart ? "--restart" : "--seconds"));
  if (line.json && line.ask != Ask::status) return fail("--json goes with --status");
  if (line.ask == Ask::run && line.command.empty())
    return fail("--run needs a command after --: dorvane-pc --run -- CMD [ARGS...]");
  if (restart) line.action = OverlayAction::restart;
  return line;
}

std::string usage_text(std::string_view program) {
  // Each option in a column of its own, its help beside it where it fits.
  constexpr std::size_t help_column = 22;
  std::string out = "Usage: " + std::string(program) +
                    " [OPTION]...\n"
                    "Powers the computer off after a countdown on screen that can be cancelled.\n"
                    "\n";
  for (const auto& option : options) {
    std::string left = option.short_name ? std::string("  -") + option.short_name + ", " : "      ";
    left += "--" + std::string(option.name);
    if (option.value == OptionValue::required) left += " " + std::string(option.value_name);
    if (option.value == OptionValue::optional) left += " [" + std::string(option.value_name) + "]";
    if (option.value == OptionValue::command) left += " -- " + std::string(option.value_name);
    left += left.size() + 2 <= help_column ? std::string(help_column - left.size(), ' ')
                                           : "\n" + std::string(help_column, ' ');
    out += left + option_help(option) + "\n";
  }
  return out +
         "\n"
         "Without an option the countdown starts now. A new schedule replaces the old one.\n"
         "What waits for something (--after, --when-idle, --after-playback, --when-quiet) can be\n"
         "combined: all must hold. --in or --at given with them is the latest moment.\n"
         "Nothing but these options and their values is taken.\n";
}

}  // namespace dorvane::core
