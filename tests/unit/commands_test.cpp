#include "dorvane/core/commands.hpp"

#include <gtest/gtest.h>

namespace dorvane::core {
namespace {

TEST(CommandFromName, KnowsEveryCommand) {
  struct Case {
    std::string_view name;
    Command command;
  };
  for (const Case& c : {
           Case{"confirm_shutdown", Command::confirm_shutdown},
           Case{"confirm_restart", Command::confirm_restart},
           Case{"confirm_hibernate", Command::confirm_hibernate},
           Case{"confirm_suspend", Command::confirm_suspend},
           Case{"cancel_shutdown", Command::cancel_shutdown},
           Case{"trigger_overlay", Command::trigger_overlay},
           Case{"free_up_space", Command::free_up_space},
           Case{"close_all_open_windows", Command::close_all_open_windows},
           Case{"later_15", Command::later_15},
           Case{"later_30", Command::later_30},
           Case{"later_60", Command::later_60},
           Case{"later_when_done", Command::later_when_done},
       }) {
    EXPECT_EQ(command_from_name(c.name), c.command) << c.name;
  }
}

TEST(CommandFromName, MatchesByteForByteOnly) {
  for (std::string_view name : std::initializer_list<std::string_view>{
           "Confirm_shutdown", "CONFIRM_SHUTDOWN", "confirm_shutdown ", " confirm_shutdown",
           "confirm_shutdown\n", "confirm-shutdown", "confirm_shutdow", "confirm_shutdownx",
           "plugin:confirm_shutdown", "", "shutdown", std::string_view("cancel_shutdown\0", 16)}) {
    EXPECT_EQ(command_from_name(name), std::nullopt) << '"' << name << '"';
  }
}

TEST(ShowingArgument, TakesExactlyOneShowingNumber) {
  struct Case {
    const char* args;
    std::optional<std::uint64_t> showing;
  };
  for (const Case& c : {
           Case{R"({"showing": 1})", 1},
           Case{R"({"showing": 18446744073709551615})", 18446744073709551615u},
           Case{R"({"showing": 0})", std::nullopt},
           Case{R"({"showing": -1})", std::nullopt},
           Case{R"({"showing": 1.5})", std::nullopt},
           Case{R"({"showing": 2.0})", std::nullopt},
           Case{R"({"showing": "1"})", std::nullopt},
           Case{R"({"showing": true})", std::nullopt},
           Case{R"({"showing": null})", std::nullopt},
           Case{R"({"showing": 1, "action": "restart"})", std::nullopt},
           Case{R"({"Showing": 1})", std::nullopt},
           Case{R"({})", std::nullopt},
           Case{R"([1])", std::nullopt},
           Case{R"(1)", std::nullopt},
           Case{R"(null)", std::nullopt},
       }) {
    EXPECT_EQ(showing_argument(nlohmann::json::parse(c.args)), c.showing) << c.args;
  }
}

}  // namespace
}  // namespace dorvane::core
