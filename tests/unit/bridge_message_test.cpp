#include "dorvane/core/bridge_message.hpp"

#include <gtest/gtest.h>

#include "support.hpp"

namespace dorvane::core {
namespace {

struct MessageCase {
  std::string_view name;
  std::string_view text;
  bool well_formed;
};

void PrintTo(const MessageCase& c, std::ostream* os) { *os << c.name; }

class ParseBridgeMessage : public ::testing::TestWithParam<MessageCase> {};

TEST_P(ParseBridgeMessage, TakesOnlyTheBridgesShape) {
  const MessageCase& c = GetParam();
  const auto call = parse_bridge_message(c.text);
  EXPECT_EQ(call.has_value(), c.well_formed);
  if (call) EXPECT_TRUE(call->args.is_object());
}

INSTANTIATE_TEST_SUITE_P(
    Messages, ParseBridgeMessage,
    ::testing::Values(MessageCase{"command_and_args", R"({"command":"x","args":{"a":1}})", true},
                      MessageCase{"no_args", R"({"command":"x"})", true},
                      MessageCase{"extra_field", R"({"command":"x","id":3})", true},
                      MessageCase{"empty", "", false}, MessageCase{"not_json", "{command}", false},
                      MessageCase{"array", R"(["command","x"])", false},
                      MessageCase{"no_command", R"({"args":{}})", false},
                      MessageCase{"command_not_string", R"({"command":1})", false},
                      MessageCase{"args_array", R"({"command":"x","args":[]})", false},
                      MessageCase{"args_null", R"({"command":"x","args":null})", false},
                      MessageCase{"trailing_text", R"({"command":"x"} {})", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseBridgeMessage, KeepsTheNameAndArguments) {
  const auto call = parse_bridge_message(R"({"command":"plugin:a|b","args":{"k":[1,"\u00e9"]}})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->command, "plugin:a|b");
  EXPECT_EQ(call->args, nlohmann::json::parse(R"({"k":[1,"é"]})"));
  EXPECT_EQ(parse_bridge_message(R"({"command":"x"})")->args, nlohmann::json::object());
}

TEST(RefuseCall, OnlyOwnPagesWithAGrantGetThrough) {
  const std::string capability = test::read_file(DORVANE_CAPABILITY_FILE);
  const std::string sets = test::read_file(DORVANE_PERMISSION_SETS_FILE);
  const PermissionTable table = build_permission_table({capability}, sets);
  struct Case {
    std::string_view command, window;
    bool local;
    std::optional<std::string> refusal;
  };
  for (const Case& c : {
           Case{"confirm_shutdown", "overlay-main", true, std::nullopt},
           Case{"confirm_shutdown", "overlay-main", false,
                "Command confirm_shutdown not allowed by ACL"},
           Case{"plugin:event|listen", "overlay-main", true, std::nullopt},
           Case{"plugin:event|listen", "overlay-main", false,
                "Command plugin:event|listen not allowed by ACL"},
           Case{"plugin:event|listen", "other", true,
                "Command plugin:event|listen not allowed by ACL"},
           Case{"plugin:fs|read", "overlay-main", true,
                "Command plugin:fs|read not allowed by ACL"},
       }) {
    EXPECT_EQ(refuse_call(table, {c.command, c.window, c.window, c.local}), c.refusal)
        << c.command << " from " << c.window << (c.local ? " (local)" : " (remote)");
  }
}

}  // namespace
}  // namespace dorvane::core
