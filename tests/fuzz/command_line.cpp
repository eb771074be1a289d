// Any command line after the program's name, as the kernel keeps it (arguments ended by NULs).
// Properties: a refusal is one non-empty line with no control characters, valid UTF-8 when the
// arguments were; a line that is read holds together (a schedule has a moment, the countdown's
// length is within its bounds, a restart or a length only with a showing), reads the same when
// written back as options, reads the same in the running program after the hand-off, and makes
// a plan whose moment is after now and that the schedule file keeps unchanged.

#include "dorvane/core/command_line.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/hand_off.hpp"
#include "check.hpp"
#include "dorvane/core/schedule.hpp"
#include "dorvane/core/utf8.hpp"

namespace {

namespace core = dorvane::core;
namespace sc = dorvane::core::schedule;
using dorvane::fuzz::check;

// Noon on a day without a change of the clocks, in UTC.
class FixedClock final : public sc::Clock {
 public:
  std::int64_t wall() const override { return 1781870400; }  // 2026-06-19 12:00:00
  std::int64_t boot() const override { return 3600; }
  std::string boot_id() const override { return "0123456789abcdef0123456789abcdef"; }
  std::int64_t utc_offset(std::int64_t) const override { return 0; }
};

struct Owned {
  GVariant* value;
  explicit Owned(GVariant* v) : value(v ? g_variant_ref_sink(v) : nullptr) {}
  ~Owned() {
    if (value) g_variant_unref(value);
  }
};

std::string two_digits(int n) { return std::string(1, char('0' + n / 10)) + char('0' + n % 10); }

// The line written back as options, one way of many.
std::vector<std::string> as_options(const core::CommandLine& line) {
  std::vector<std::string> args;
  switch (line.ask) {
    case core::Ask::help:
      return {"--help"};
    case core::Ask::version:
      return {"--version"};
    case core::Ask::cancel:
      return {"--cancel"};
    case core::Ask::status:
      if (line.json) return {"--status", "--json"};
      return {"--status"};
    case core::Ask::background:
      return {"--background"};
    case core::Ask::run:
      args = {"--run", "--"};
      args.insert(args.end(), line.command.begin(), line.command.end());
      return args;
    case core::Ask::show:
      break;
    case core::Ask::schedule:
      if (!line.when) break;
      if (const auto* delay = std::get_if<core::AfterDelay>(&*line.when))
        args = {"--in", std::to_string(delay->delay.count()) + "s"};
      else if (const auto* at = std::get_if<core::AtClockTime>(&*line.when))
        args = {"--at", two_digits(at->time.hour) + ":" + two_digits(at->time.minute)};
      else
        args = {"--when-done"};
      break;
  }
  if (line.conditions) {
    const auto& waited = *line.conditions;
    for (const auto& process : waited.processes)
      args.push_back("--after=" + (process.pid ? std::to_string(*process.pid) : process.name));
    if (waited.idle) args.push_back("--when-idle=" + std::to_string(waited.idle->count()) + "s");
    if (waited.no_playback) args.push_back("--after-playback");
    if (waited.quiet) args.push_back("--when-quiet=" + std::to_string(waited.quiet->count()) + "s");
  }
  if (line.action == core::OverlayAction::restart) args.push_back("--restart");
  if (line.seconds) args.insert(args.end(), {"--seconds", std::to_string(*line.seconds)});
  return args;
}

void check_refusal(const std::vector<std::string>& args, const std::string& message) {
  check(!message.empty(), "a refusal says nothing");
  for (const char c : message) {
    const auto byte = static_cast<unsigned char>(c);
    check(byte >= 0x20 && byte != 0x7f, "a refusal holds a control character or a line break");
  }
  bool all_valid = true;
  for (const auto& arg : args) all_valid = all_valid && core::is_valid_utf8(arg);
  if (all_valid) check(core::is_valid_utf8(message), "a refusal of UTF-8 is not UTF-8");
}

void check_plan(const core::CommandLine& line) {
  const FixedClock clock;
  const auto plan = sc::make_plan(line, clock);
  check(plan.action == line.action && plan.seconds == line.seconds,
        "the plan lost the action or the countdown's length");
  if (const auto* delay = std::get_if<core::AfterDelay>(&*line.when)) {
    check(plan.kind == sc::Kind::in, "a delay is planned as something else");
    check(plan.due_boot == clock.boot() + delay->delay.count(), "a delay is planned off");
  } else if (std::get_if<core::AtClockTime>(&*line.when)) {
    check(plan.kind == sc::Kind::at, "a time of day is planned as something else");
    const auto due = sc::due_wall(plan, clock);
    check(due && *due > clock.wall() && *due <= clock.wall() + 24 * 3600,
          "a time of day is not within the next day");
  } else {
    check(plan.kind == sc::Kind::when_done, "when done is planned as something else");
  }
  check(sc::read_plan(sc::write_plan(plan)) == plan, "the schedule file changes the plan");
}

void check_line(const std::vector<std::string>& args, const core::CommandLine& line) {
  const bool showing = line.ask == core::Ask::show || line.ask == core::Ask::schedule;
  check((line.when.has_value() || line.conditions.has_value()) == (line.ask == core::Ask::schedule),
        "a schedule without a moment or a condition, or one of them without a schedule");
  if (line.conditions) check(!line.conditions->empty(), "conditions read that wait for nothing");
  check(!line.json || line.ask == core::Ask::status, "JSON for what prints no status");
  check(showing || (line.action == core::OverlayAction::shutdown && !line.seconds),
        "a restart or a length with what shows nothing");
  if (line.seconds)
    check(*line.seconds >= core::min_countdown_seconds &&
              *line.seconds <= core::max_countdown_seconds,
          "a countdown's length out of bounds");
  if (line.when) {
    if (const auto* delay = std::get_if<core::AfterDelay>(&*line.when))
      check(delay->delay.count() > 0 && delay->delay <= core::max_delay, "a delay out of bounds");
    if (const auto* at = std::get_if<core::AtClockTime>(&*line.when))
      check(
          at->time.hour >= 0 && at->time.hour < 24 && at->time.minute >= 0 && at->time.minute < 60,
          "a time of day out of bounds");
    // With conditions the moment is the latest one; the plan's kinds are read the same way.
    if (!line.conditions) check_plan(line);
  }
  // Only options and their values are read: text without control characters (a process's name
  // may be in any script).
  for (const auto& arg : args) {
    // What follows `--run --` is the command's, as it stands.
    if (arg == "--" && line.ask == core::Ask::run) break;
    check(core::is_valid_utf8(arg), "a line was read from an argument that is not text");
    for (const char c : arg)
      check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f,
            "a line was read from an argument with a control character");
  }

  const auto again = core::parse_command_line(as_options(line));
  const auto* reread = std::get_if<core::CommandLine>(&again);
  check(reread && *reread == line, "the line written back as options reads differently");
}

// What the running program reads from the same arguments after a later launch handed them over.
std::variant<core::CommandLine, core::CommandLineError> handed_over(
    const std::vector<std::string>& args) {
  std::vector<std::string> argv{"dorvane-pc"};
  argv.insert(argv.end(), args.begin(), args.end());
  const Owned parameters(dorvane::shell::hand_off_parameters(argv, "/"));
  check(parameters.value != nullptr, "the parameters are not built");
  const auto received = dorvane::shell::read_hand_off(parameters.value);
  check(received.has_value() && !received->argv.empty(), "the parameters are not read back");
  return core::parse_command_line({received->argv.begin() + 1, received->argv.end()});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> args = dorvane::shell::split_command_line(raw);

  const auto parsed = core::parse_command_line(args);
  const auto there = handed_over(args);
  // Only text travels on the bus, whose strings are UTF-8: bytes that are not text are mended on
  // the way (U+FFFD) into other words, which the running program judges as the words they
  // became. No launch hands such a line over: it refuses it, or runs `--run`'s command itself.
  const bool all_text = std::all_of(
      args.begin(), args.end(), [](const std::string& arg) { return core::is_valid_utf8(arg); });
  if (const auto* error = std::get_if<core::CommandLineError>(&parsed)) {
    check_refusal(args, error->message);
    if (all_text)
      check(std::holds_alternative<core::CommandLineError>(there),
            "the running program reads what the launch refused");
    return 0;
  }
  const auto& line = std::get<core::CommandLine>(parsed);
  check_line(args, line);
  if (!all_text) return 0;
  const auto* line_there = std::get_if<core::CommandLine>(&there);
  check(line_there && *line_there == line, "the running program reads another line");
  return 0;
}
