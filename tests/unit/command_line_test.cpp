// What a launch's arguments ask for, and the one-line refusal of what cannot be meant.

#include "dorvane/core/command_line.hpp"

#include <gtest/gtest.h>

namespace dorvane::core {
namespace {

using namespace std::chrono_literals;
using Args = std::vector<std::string>;

CommandLine asking(Ask ask) { return {ask, OverlayAction::shutdown, std::nullopt, std::nullopt}; }

CommandLine scheduled(When when, OverlayAction action = OverlayAction::shutdown) {
  return {Ask::schedule, action, when, std::nullopt};
}

TEST(CommandLine, ReadsWhatEachLaunchAsksFor) {
  const CommandLine show{};
  const CommandLine restart_now{Ask::show, OverlayAction::restart, std::nullopt, std::nullopt};
  const struct {
    Args args;
    CommandLine expected;
  } cases[] = {
      {{}, show},
      {{"--restart"}, restart_now},
      {{"--in", "20s"}, scheduled(AfterDelay{20s})},
      {{"--in=1h30m"}, scheduled(AfterDelay{90min})},
      {{"--in", "45"}, scheduled(AfterDelay{45min})},
      {{"--restart", "--in", "1h"}, scheduled(AfterDelay{1h}, OverlayAction::restart)},
      {{"--at", "23:30", "--restart"}, scheduled(AtClockTime{{23, 30}}, OverlayAction::restart)},
      {{"--at=7:05"}, scheduled(AtClockTime{{7, 5}})},
      {{"--when-done"}, scheduled(WhenDone{})},
      {{"--seconds", "30"}, {Ask::show, OverlayAction::shutdown, std::nullopt, 30}},
      {{"--in", "5m", "--seconds=60"},
       {Ask::schedule, OverlayAction::shutdown, AfterDelay{5min}, 60}},
      {{"--cancel"}, asking(Ask::cancel)},
      {{"--background"}, asking(Ask::background)},
      {{"--status"}, asking(Ask::status)},
      {{"--json", "--status"},
       {Ask::status, OverlayAction::shutdown, std::nullopt, std::nullopt, std::nullopt, true}},
      {{"--help"}, asking(Ask::help)},
      {{"-h"}, asking(Ask::help)},
      {{"--version"}, asking(Ask::version)},
      // "--" ends the options; with nothing after it, nothing is asked for.
      {{"--"}, show},
      {{"--restart", "--"}, restart_now},
  };
  for (const auto& c : cases) {
    const auto result = parse_command_line(c.args);
    ASSERT_TRUE(std::holds_alternative<CommandLine>(result))
        << testing::PrintToString(c.args) << ": " << std::get<CommandLineError>(result).message;
    EXPECT_EQ(std::get<CommandLine>(result), c.expected) << testing::PrintToString(c.args);
  }
}

TEST(CommandLine, RefusesWhatCannotBeMeantWithOneLine) {
  const struct {
    Args args;
    const char* says;
  } cases[] = {
      {{"--in", "banana"}, "--in: \"banana\" is not a duration"},
      {{"--in"}, "--in needs a value"},
      {{"--in", "0"}, "is not a duration"},
      {{"--in", "200h"}, "up to a week"},
      {{"--at", "25:00"}, "--at: \"25:00\" is not a time of day"},
      {{"--at", "12:60"}, "not a time of day"},
      {{"--at", "noon"}, "not a time of day"},
      {{"--in", "5m", "--at", "23:00"}, "--in and --at cannot be given together"},
      {{"--when-done", "--cancel"}, "cannot be given together"},
      {{"--in", "5m", "--in", "6m"}, "--in and --in cannot be given together"},
      {{"--status", "--restart"}, "--status cannot be given with --restart"},
      {{"--json"}, "--json goes with --status"},
      {{"--in", "5m", "--json"}, "--json goes with --status"},
      {{"--status", "--json", "--json"}, "--json is given twice"},
      {{"--background", "--in", "5m"}, "cannot be given together"},
      {{"--background", "--restart"}, "--background cannot be given with --restart"},
      {{"--cancel", "--seconds", "20"}, "--cancel cannot be given with --seconds"},
      {{"--restart", "--restart"}, "--restart is given twice"},
      {{"--seconds", "4"}, "from 5 to 300"},
      {{"--seconds", "301"}, "from 5 to 300"},
      {{"--seconds", "ten"}, "from 5 to 300"},
      {{"--cancle"}, "unknown option \"--cancle\""},
      {{"-x"}, "unknown option \"-x\""},
      {{"--cancel=now"}, "--cancel takes no value"},
      {{"--cancle=now"}, "unknown option \"--cancle\"; did you mean --cancel?"},
      {{"--stauts"}, "did you mean --status?"},
      {{"--whendone"}, "did you mean --when-done?"},
      {{"-cancel"}, "unknown option \"-cancel\"; did you mean --cancel?"},
      {{"--i", "5m"}, "unknown option \"--i\"; see --help"},
  };
  for (const auto& c : cases) {
    const auto result = parse_command_line(c.args);
    ASSERT_TRUE(std::holds_alternative<CommandLineError>(result)) << testing::PrintToString(c.args);
    const auto& message = std::get<CommandLineError>(result).message;
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
}

// What a launch waits for: each condition, several together, and `--in`/`--at` beside them as
// the latest moment.
TEST(CommandLine, ReadsTheConditionsToWaitFor) {
  using conditions::Conditions;
  using conditions::Process;
  const auto waiting = [](Conditions conditions, std::optional<When> when = std::nullopt,
                          OverlayAction action = OverlayAction::shutdown) {
    return CommandLine{Ask::schedule, action, when, std::nullopt, conditions};
  };
  const Process rsync{std::nullopt, "", 0, "rsync"};
  const Process pid{1234, "", 0, ""};
  const struct {
    Args args;
    CommandLine expected;
  } cases[] = {
      {{"--after", "rsync"}, waiting({{rsync}})},
      {{"--after=1234", "--after", "rsync"}, waiting({{pid, rsync}})},
      {{"--when-idle", "30m", "--restart"},
       waiting({{}, 30min}, std::nullopt, OverlayAction::restart)},
      {{"--after-playback"}, waiting({{}, std::nullopt, true})},
      {{"--when-quiet"}, waiting({{}, std::nullopt, false, 5min})},
      {{"--when-quiet", "10s"}, waiting({{}, std::nullopt, false, 10s})},
      {{"--when-quiet=1h"}, waiting({{}, std::nullopt, false, 1h})},
      // A following option is not the value of one that may go without.
      {{"--when-quiet", "--in", "3h"}, waiting({{}, std::nullopt, false, 5min}, AfterDelay{3h})},
      {{"--after", "rsync", "--in", "3h"}, waiting({{rsync}}, AfterDelay{3h})},
      {{"--at", "03:00", "--after", "rsync"}, waiting({{rsync}}, AtClockTime{{3, 0}})},
      {{"--when-done", "--after-playback"}, waiting({{}, std::nullopt, true}, WhenDone{})},
  };
  for (const auto& c : cases) {
    const auto result = parse_command_line(c.args);
    ASSERT_TRUE(std::holds_alternative<CommandLine>(result))
        << testing::PrintToString(c.args) << ": " << std::get<CommandLineError>(result).message;
    EXPECT_EQ(std::get<CommandLine>(result), c.expected) << testing::PrintToString(c.args);
  }

  const struct {
    Args args;
    const char* says;
  } refused[] = {
      {{"--after"}, "--after needs a value"},
      {{"--after", "/usr/bin/rsync"}, "--after: \"/usr/bin/rsync\" is neither a process ID"},
      {{"--when-idle"}, "--when-idle needs a value"},
      {{"--when-idle", "soon"}, "--when-idle: \"soon\" is not a duration"},
      {{"--when-idle", "30", "minutes"}, "after --when-idle 30; write --when-idle 30m"},
      {{"--when-quiet", "2", "hours"}, "write --when-quiet 2h"},
      {{"--when-idle", "5m", "--when-idle", "6m"}, "--when-idle is given twice"},
      {{"--after-playback", "--after-playback"}, "--after-playback is given twice"},
      {{"--after-playback=yes"}, "--after-playback takes no value"},
      {{"--when-quiet=loud"}, "--when-quiet: \"loud\" is not a duration"},
      {{"--cancel", "--after", "rsync"}, "--cancel cannot be given with --after"},
      {{"--status", "--when-quiet"}, "--status cannot be given with --when-quiet"},
      {{"--afterplayback"}, "did you mean --after-playback?"},
      {{"--when-idel", "5m"}, "did you mean --when-idle?"},
  };
  for (const auto& c : refused) {
    const auto result = parse_command_line(c.args);
    ASSERT_TRUE(std::holds_alternative<CommandLineError>(result)) << testing::PrintToString(c.args);
    const auto& message = std::get<CommandLineError>(result).message;
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
  }
}

// The help is made from the table of options: each one is there with its value, once.
TEST(CommandLine, TheHelpListsEveryOptionOfTheTable) {
  const auto help = usage_text("dorvane-pc");
  for (const auto& option : options) {
    std::string shown = "--" + std::string(option.name);
    if (option.value == OptionValue::required) shown += " " + std::string(option.value_name);
    if (option.value == OptionValue::optional) shown += " [" + std::string(option.value_name) + "]";
    const bool listed =
        help.find(shown + " ") != std::string::npos || help.find(shown + "\n") != std::string::npos;
    EXPECT_TRUE(listed) << shown << "\n" << help;
    EXPECT_EQ(help.find("{"), std::string::npos) << help;
  }
  EXPECT_NE(help.find("-h, --help"), std::string::npos) << help;
}

// Each word that is neither an option nor an option's value ends the launch, whatever came
// before it, and the line names it; where its meaning is plain, the line says how to write it.
TEST(CommandLine, RefusesStrayWordsAndSaysWhatWasMeant) {
  const struct {
    Args args;
    const char* says;
  } cases[] = {
      // What a launcher or a slip may add.
      {{"file:///home", "again"}, "unexpected argument \"file:///home\"; see --help"},
      {{"--restart", "now"}, "unexpected argument \"now\"; see --help"},
      {{"-"}, "unexpected argument \"-\""},
      {{""}, "unexpected argument \"\""},
      // An option's name without its dashes, or one slip from it.
      {{"cancel"}, "unexpected argument \"cancel\"; did you mean --cancel?"},
      {{"status"}, "did you mean --status?"},
      {{"STATUS"}, "did you mean --status?"},
      {{"restart"}, "did you mean --restart?"},
      {{"in", "30m"}, "unexpected argument \"in\"; did you mean --in?"},
      {{"cancle"}, "did you mean --cancel?"},
      {{"verison"}, "did you mean --version?"},
      {{"when_done"}, "did you mean --when-done?"},
      {{"scheduled"}, "unexpected argument \"scheduled\"; see --help"},
      {{"on"}, "unexpected argument \"on\"; see --help"},
      // A value cut short at a space, or spelled out.
      {{"--in", "2", "hours"}, "unexpected argument \"hours\" after --in 2; write --in 2h"},
      {{"--in", "1", "hour", "30", "minutes"},
       "unexpected argument \"hour\" after --in 1; write --in 1h30m"},
      {{"--in", "1h", "30m"}, "unexpected argument \"30m\" after --in 1h; write --in 1h30m"},
      {{"--in", "90", "sec", "--restart"}, "write --in 90s"},
      {{"--restart", "--in", "5", "Min"}, "write --in 5m"},
      {{"--in", "200", "hours"}, "after --in 200; see --help for how --in is written"},
      {{"--in", "2hours"}, "--in: \"2hours\" is not a duration; write --in 2h"},
      {{"--in=2 hours"}, "--in: \"2 hours\" is not a duration; write --in 2h"},
      {{"--in", "1hour", "30mins"}, "write --in 1h30m"},
      {{"--seconds", "30", "seconds"},
       "unexpected argument \"seconds\" after --seconds 30; write --seconds 30"},
      {{"--seconds", "2", "minutes"}, "write --seconds 120"},
      {{"--seconds", "30s"}, "from 5 to 300; write --seconds 30"},
      {{"--seconds", "10", "hours"}, "after --seconds 10; see --help for how --seconds is written"},
      {{"--at", "23:30", "tonight"}, "unexpected argument \"tonight\"; see --help"},
      // A value without its option.
      {{"30m"}, "unexpected argument \"30m\"; did you mean --in 30m?"},
      {{"2", "hours"}, "unexpected argument \"2\"; did you mean --in 2h?"},
      {{"23:30"}, "unexpected argument \"23:30\"; did you mean --at 23:30?"},
      // After "--" nothing is an option, and nothing is taken.
      {{"--", "--in"}, "unexpected argument \"--in\"; see --help"},
      {{"--", "file:///home"}, "unexpected argument \"file:///home\""},
      // The first problem is the one told.
      {{"cancel", "--bogus"}, "did you mean --cancel?"},
      {{"--in", "banana", "cancel"}, "\"banana\" is not a duration"},
  };
  for (const auto& c : cases) {
    const auto result = parse_command_line(c.args);
    ASSERT_TRUE(std::holds_alternative<CommandLineError>(result)) << testing::PrintToString(c.args);
    const auto& message = std::get<CommandLineError>(result).message;
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
  }
}

// Whatever the user typed, the refusal is one line that cannot move the terminal's cursor.
TEST(CommandLine, WritesWhatWasTypedAsOneLine) {
  const struct {
    Args args;
    const char* says;
  } cases[] = {
      {{"two\nlines"}, "unexpected argument \"two\\nlines\""},
      {{"--in", "5\n"}, "--in: \"5\\n\" is not a duration"},
      {{"--at", "\x1b[2J"}, "--at: \"\\x1b[2J\""},
      {{"--bo\tgus"}, "unknown option \"--bo\\tgus\""},
      {{"say \"hi\""}, "unexpected argument \"say \\\"hi\\\"\""},
      {{"f\xc3\xbcnf"}, "unexpected argument \"f\xc3\xbcnf\""},
  };
  for (const auto& c : cases) {
    const auto result = parse_command_line(c.args);
    ASSERT_TRUE(std::holds_alternative<CommandLineError>(result)) << testing::PrintToString(c.args);
    const auto& message = std::get<CommandLineError>(result).message;
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
    for (const char ch : message) EXPECT_FALSE(ch >= 0 && ch < 0x20) << message;
  }
}

TEST(CommandLine, ReadsDurations) {
  const struct {
    const char* text;
    std::optional<std::chrono::seconds> expected;
  } cases[] = {
      {"90s", 90s},
      {"30m", 30min},
      {"1h", 1h},
      {"1h30m", 90min},
      {"2h15s", 2h + 15s},
      {"1h30m20s", 1h + 30min + 20s},
      {"15", 15min},
      {"168h", 168h},
      {"10080", 168h},
      {"168h1s", std::nullopt},
      {"", std::nullopt},
      {"m", std::nullopt},
      {"30", 30min},
      {"30x", std::nullopt},
      {"1m1h", std::nullopt},  // units in falling order
      {"1h1h", std::nullopt},
      {"0s", std::nullopt},
      {"-5", std::nullopt},
      {"1.5h", std::nullopt},
      {" 5", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_duration(c.text), c.expected) << c.text;
}

TEST(CommandLine, ReadsTimesOfDay) {
  const struct {
    const char* text;
    std::optional<ClockTime> expected;
  } cases[] = {
      {"23:30", ClockTime{23, 30}}, {"00:00", ClockTime{0, 0}}, {"7:05", ClockTime{7, 5}},
      {"24:00", std::nullopt},      {"23:5", std::nullopt},     {"123:00", std::nullopt},
      {":30", std::nullopt},        {"23:30:00", std::nullopt}, {"2330", std::nullopt},
      {"23:3x", std::nullopt},      {"-1:30", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_clock_time(c.text), c.expected) << c.text;
}

// Words after "--" are the command of `--run` and nobody else's.
TEST(CommandLine, RunTakesTheWordsAfterTheDoubleDash) {
  const auto run = parse_command_line({"--run", "--", "sh", "-c", "exit 3", "--cancel"});
  ASSERT_TRUE(std::holds_alternative<CommandLine>(run));
  EXPECT_EQ(std::get<CommandLine>(run).ask, Ask::run);
  EXPECT_EQ(std::get<CommandLine>(run).command,
            (std::vector<std::string>{"sh", "-c", "exit 3", "--cancel"}));
  for (const auto& [args, message] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--run"}, "--run needs a command after --: dorvane-pc --run -- CMD [ARGS...]"},
           {{"--run", "--"}, "--run needs a command after --: dorvane-pc --run -- CMD [ARGS...]"},
           {{"--run=make", "--", "make"},
            "--run takes its command after --: dorvane-pc --run -- CMD [ARGS...]"},
           {{"--run", "--cancel", "--", "ls"}, "--run and --cancel cannot be given together"},
           {{"--run", "--in", "1h", "--", "ls"}, "--run and --in cannot be given together"},
           {{"--", "ls"}, "unexpected argument \"ls\"; see --help"},
       }) {
    const auto parsed = parse_command_line(args);
    ASSERT_TRUE(std::holds_alternative<CommandLineError>(parsed)) << args.front();
    EXPECT_EQ(std::get<CommandLineError>(parsed).message, message);
  }
}

}  // namespace
}  // namespace dorvane::core
