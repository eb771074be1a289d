#include "dorvane/core/commands.hpp"

#include <gtest/gtest.h>

#include <set>

namespace dorvane::core {
namespace {

// Each command of the table is found by its name, and neither a name nor a command comes twice.
// With the table as long as the enumeration, every command has a name.
TEST(CommandFromName, KnowsEveryCommand) {
  std::set<std::string_view> names;
  std::set<Command> commands;
  for (const auto& [name, command] : command_names()) {
    EXPECT_EQ(command_from_name(name), command) << name;
    EXPECT_TRUE(names.insert(name).second) << name << " is given twice";
    EXPECT_TRUE(commands.insert(command).second) << name << " names a command named before";
  }
  // later_when_idle is the enumeration's last.
  EXPECT_EQ(command_names().size(), static_cast<std::size_t>(Command::later_when_idle) + 1);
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
