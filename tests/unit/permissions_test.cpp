/*
 * Checks who may call what: a table is built from capability documents and permission sets, and a
 * call is then decided by its operation, its window label and whether the page is local. The
 * parameterised cases and the walk over the table's entries use the program's real files through
 * real_table, so editing those files can change their outcome. Later tests build small tables from
 * inline JSON to pin down merging, defaults and the rejection of bad input. The last test
 * exercises label patterns on their own, without a table.
 */
#include "dorvane/core/permissions.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support.hpp"

namespace dorvane::core {
namespace {

// The table the program carries, built from the files it is built from.
PermissionTable real_table() {
  // Static text is read once per test process and lives until it ends, while the table is built
  // anew on each call.
  static const std::string capability = test::read_file(DORVANE_CAPABILITY_FILE);
  static const std::string sets = test::read_file(DORVANE_PERMISSION_SETS_FILE);
  return build_permission_table({capability}, sets);
}

// One call and its expected outcome. The views point at string literals in the case lists; a row
// built from a temporary string would dangle.
struct CallCase {
  std::string_view command;
  std::string_view window;
  bool local;
  bool allowed;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CallCase. Without it a failing row would be shown as raw bytes.
void PrintTo(const CallCase& c, std::ostream* os) {
  *os << c.command << " from \"" << c.window << "\"" << (c.local ? " (local)" : " (remote)");
}

class RealTable : public ::testing::TestWithParam<CallCase> {};

TEST_P(RealTable, DecidesTheCall) {
  const CallCase& c = GetParam();
  PermissionTable table = real_table();
  // The label fills both the second and the third field here. The "tool-7" check further down
  // leaves the third empty and is still allowed on the second.
  PermissionResult result = check_permission(table, {c.command, c.window, c.window, c.local});
  EXPECT_EQ(result.allowed, c.allowed);
  if (c.allowed) {
    EXPECT_TRUE(result.error.empty());
    // The prefix test is case-sensitive, so "Plugin:window|set_title" takes the else branch:
    // allowed, but with no grant to show for it. An allowed plugin call must instead name the one
    // grant that let it through.
    if (c.command.starts_with(plugin_prefix)) {
      // Asserting the size ends the test before grants[0] could index an empty list.
      ASSERT_EQ(result.grants.size(), 1u);
      EXPECT_EQ(result.grants[0]->capability, "overlay");
    } else {
      EXPECT_TRUE(result.grants.empty());
    }
  } else {
    // A refusal carries no grants, and its text repeats the command exactly as received, including
    // the trailing blank of "plugin:event|listen ".
    EXPECT_TRUE(result.grants.empty());
    EXPECT_EQ(result.error, "Command " + std::string(c.command) + " not allowed by ACL");
  }
}

// "no_such_command" passes too: being allowed here says nothing about whether the command exists.
// Names come from the index because GoogleTest does not accept characters such as ":" and "|" in
// them.
INSTANTIATE_TEST_SUITE_P(OwnCommands, RealTable,
                         ::testing::Values(
                             // Never checked, whoever calls: the command table decides.
                             CallCase{"confirm_shutdown", "overlay-main", true, true},
                             CallCase{"confirm_shutdown", "other", false, true},
                             CallCase{"cancel_shutdown", "", false, true},
                             CallCase{"free_up_space", "other", true, true},
                             CallCase{"no_such_command", "other", false, true},
                             CallCase{"Plugin:window|set_title", "other", false, true}),
                         [](const auto& info) { return "own_" + std::to_string(info.index); });

// A refused row departs from the allowed ones in label, origin or operation. "overlay-main-2"
// shows that the whole label has to match, "Overlay-main" that case counts. "plugin:" has the
// prefix with no operation after it, so it is refused rather than passed as an own command.
INSTANTIATE_TEST_SUITE_P(
    PluginOperations, RealTable,
    ::testing::Values(CallCase{"plugin:event|listen", "overlay-main", true, true},
                      CallCase{"plugin:event|unlisten", "overlay-main", true, true},
                      CallCase{"plugin:opener|open_url", "overlay-main", true, true},
                      CallCase{"plugin:window|primary_monitor", "overlay-main", true, true},
                      // Another window, or a page from elsewhere, gets nothing.
                      CallCase{"plugin:event|listen", "other", true, false},
                      CallCase{"plugin:event|listen", "overlay-main", false, false},
                      CallCase{"plugin:opener|open_url", "other", false, false},
                      CallCase{"plugin:event|listen", "overlay-main-2", true, false},
                      CallCase{"plugin:event|listen", "Overlay-main", true, false},
                      CallCase{"plugin:event|listen", "", true, false},
                      // Operations outside the two sets.
                      CallCase{"plugin:window|set_title", "overlay-main", true, false},
                      CallCase{"plugin:window|close", "overlay-main", true, false},
                      CallCase{"plugin:event|LISTEN", "overlay-main", true, false},
                      CallCase{"plugin:event|listen ", "overlay-main", true, false},
                      CallCase{"plugin:", "overlay-main", true, false}),
    [](const auto& info) { return "plugin_" + std::to_string(info.index); });

TEST(CheckPermission, RefusalTextNamesTheOperation) {
  PermissionResult result = check_permission(
      real_table(), {"plugin:window|set_title", "overlay-main", "overlay-main", true});
  EXPECT_FALSE(result.allowed);
  EXPECT_EQ(result.error, "Command plugin:window|set_title not allowed by ACL");
}

TEST(BuildPermissionTable, EveryOperationOfTheNamedSetsIsGranted) {
  PermissionTable table = real_table();
  // Walking the entries covers an operation newly added to a named set without a new row above. A
  // second grant for an operation, a wider window list or a grant open to remote pages fails here.
  for (const PermissionEntry& entry : table.entries) {
    EXPECT_TRUE(entry.operation.starts_with(plugin_prefix)) << entry.operation;
    ASSERT_EQ(entry.grants.size(), 1u) << entry.operation;
    EXPECT_EQ(entry.grants[0].windows, std::vector<std::string>{"overlay-main"});
    EXPECT_TRUE(entry.grants[0].local_only);
  }
}

// Maps a set name to its operations; the "permissions" list of a capability refers to these names.
constexpr std::string_view sets = R"({
  "events": ["plugin:event|listen", "plugin:event|emit"],
  "titles": ["plugin:window|set_title"]
})";

TEST(CheckPermission, GrantsFromSeveralCapabilities) {
  PermissionTable table = build_permission_table(
      {R"({"identifier": "main", "windows": ["main"], "local": true, "permissions": ["events"]})",
       R"({"identifier": "tools", "description": "any tool window, any origin",
           "windows": ["tool-*", "main"], "local": false, "permissions": ["events", "titles"]})"},
      sets);

  // Both documents grant "events" to "main", so a local call collects two grants, in the order the
  // documents were passed in.
  PermissionResult both = check_permission(table, {"plugin:event|listen", "main", "main", true});
  ASSERT_TRUE(both.allowed);
  ASSERT_EQ(both.grants.size(), 2u);
  EXPECT_EQ(both.grants[0]->capability, "main");
  EXPECT_EQ(both.grants[1]->capability, "tools");

  // A remote page in "main" is still allowed by the grant that is not limited to local pages.
  PermissionResult remote = check_permission(table, {"plugin:event|emit", "main", "main", false});
  ASSERT_TRUE(remote.allowed);
  ASSERT_EQ(remote.grants.size(), 1u);
  EXPECT_EQ(remote.grants[0]->capability, "tools");

  // "tool-*" matches "tool-7", but not "tools", which lacks the hyphen. "other" fits no pattern,
  // and being local does not make up for that.
  EXPECT_TRUE(check_permission(table, {"plugin:window|set_title", "tool-7", "", false}).allowed);
  EXPECT_FALSE(check_permission(table, {"plugin:window|set_title", "tools", "", false}).allowed);
  EXPECT_FALSE(check_permission(table, {"plugin:window|set_title", "other", "", true}).allowed);
}

// The "local" key is left out on purpose. The pattern "*" takes any label, so the origin flag
// alone decides between the two calls.
TEST(BuildPermissionTable, CapabilitiesAreLocalOnlyUnlessSaidOtherwise) {
  PermissionTable table = build_permission_table(
      {R"({"identifier": "c", "windows": ["*"], "permissions": ["events"]})"}, sets);
  EXPECT_TRUE(check_permission(table, {"plugin:event|listen", "any", "any", true}).allowed);
  EXPECT_FALSE(check_permission(table, {"plugin:event|listen", "any", "any", false}).allowed);
}

TEST(BuildPermissionTable, RejectsMalformedDocuments) {
  struct Case {
    const char* what;
    std::string_view capability;
    std::string_view sets;
  };
  // Paired with the broken sets below. That it builds with the normal sets is confirmed after the
  // loop, so those rows fail because of the sets and not because of this document.
  constexpr std::string_view good =
      R"({"identifier": "c", "windows": ["main"], "local": true, "permissions": ["events"]})";
  for (const Case& c : {
           // Some rows need care. 1e999 is well-formed JSON that overflows a double, yet it must
           // surface as the same exception type as a syntax error. An unknown field is refused
           // rather than ignored, so a misspelt key is noticed. "nope" follows a known set, which
           // shows that checking goes past the first name. "confirm_shutdown" lacks the plugin
           // prefix, and calls without it are allowed regardless of grants, so listing it in a set
           // would have no effect.
           Case{"capability not JSON", "{", sets},
           Case{"capability with a number too large for any type",
                R"({"identifier": "c", "windows": [1e999], "permissions": []})", sets},
           Case{"capability with trailing text",
                std::string_view(R"({"identifier": "c", "windows": [], "permissions": []} x)"),
                sets},
           Case{"capability not an object", R"(["events"])", sets},
           Case{"no identifier", R"({"windows": ["main"], "permissions": ["events"]})", sets},
           Case{"empty identifier", R"({"identifier": "", "windows": [], "permissions": []})",
                sets},
           Case{"identifier not text", R"({"identifier": 1, "windows": [], "permissions": []})",
                sets},
           Case{"no windows", R"({"identifier": "c", "permissions": ["events"]})", sets},
           Case{"windows not a list",
                R"({"identifier": "c", "windows": "main", "permissions": []})", sets},
           Case{"window not text", R"({"identifier": "c", "windows": [1], "permissions": []})",
                sets},
           Case{"local not a flag",
                R"({"identifier": "c", "windows": [], "local": "yes", "permissions": []})", sets},
           Case{"description not text",
                R"({"identifier": "c", "description": 1, "windows": [], "permissions": []})", sets},
           Case{"no permissions", R"({"identifier": "c", "windows": ["main"]})", sets},
           Case{"unknown set",
                R"({"identifier": "c", "windows": [], "permissions": ["events", "nope"]})", sets},
           Case{"unknown field",
                R"({"identifier": "c", "windows": [], "permissions": [], "remote": {}})", sets},
           Case{"sets not JSON", good, "{\"events\": ["},
           Case{"sets not an object", good, R"([["plugin:event|listen"]])"},
           Case{"set not a list", good, R"({"events": "plugin:event|listen"})"},
           Case{"operation not text", good, R"({"events": [null]})"},
           Case{"own command in a set", good, R"({"events": ["confirm_shutdown"]})"},
       }) {
    EXPECT_THROW(build_permission_table({c.capability}, c.sets), std::invalid_argument) << c.what;
  }
  EXPECT_NO_THROW(build_permission_table({good}, sets));
  // An empty list of capabilities is valid input, not an error.
  EXPECT_NO_THROW(build_permission_table({}, sets));
}

TEST(LabelMatches, WholeLabelWithStarForAnyRun) {
  struct Case {
    std::string_view pattern, label;
    bool matches;
  };
  for (const Case& c : {
           // A star may stand for nothing, as in "a**c" against "ac", and text after the last star
           // must reach the end of the label, so "aXbYcZ" fails on its final Z. In "*an*na"
           // against "banana" the stars take "b" and "a". "*a*a*a*a*" needs four a's where
           // "banana" has three. "?" is an ordinary character.
           Case{"overlay-main", "overlay-main", true},
           Case{"overlay-main", "overlay-main-2", false},
           Case{"overlay-main", "my-overlay-main", false},
           Case{"overlay-main", "overlay-Main", false},
           Case{"overlay-main", "", false},
           Case{"*", "", true},
           Case{"*", "anything", true},
           Case{"overlay-*", "overlay-", true},
           Case{"overlay-*", "overlay-main", true},
           Case{"overlay-*", "overlay", false},
           Case{"*-main", "overlay-main", true},
           Case{"*-main", "overlay-main-x", false},
           Case{"a*b*c", "abc", true},
           Case{"a*b*c", "aXbYbZc", true},
           Case{"a*b*c", "aXbYcZ", false},
           Case{"a**c", "ac", true},
           Case{"*a*a*a*", "banana", true},
           Case{"*a*a*a*a*", "banana", false},
           Case{"*an*na", "banana", true},
           Case{"", "", true},
           Case{"", "x", false},
           Case{"?", "x", false},
       }) {
    EXPECT_EQ(label_matches(c.pattern, c.label), c.matches) << c.pattern << " ~ " << c.label;
  }
}

}  // namespace
}  // namespace dorvane::core
