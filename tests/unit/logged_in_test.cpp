// Who else is logged in, as the overlay names them.

#include "dorvane/core/logged_in.hpp"

#include <gtest/gtest.h>

namespace dorvane::core {
namespace {

// Sessions under this uid are dropped whether local or remote, as OnlyMe shows.
constexpr unsigned own = 1000;

// Fixes the fourth field at "user"; rows that need a greeter, background or lock-screen session
// spell out all five fields.
LoginSession user(unsigned uid, const char* name, bool remote = false,
                  const char* state = "online") {
  return {uid, name, remote, "user", state};
}

struct Case {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  std::vector<LoginSession> sessions;
  const char* line;
};

// GoogleTest finds this through the type's namespace and prints the row's name instead of its raw
// bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// At most three entries are named: five others give three names and "2 more". Bob twice on the
// spot is one entry, but bob here and bob from elsewhere are two.
const Case cases[] = {
    {"OnlyMe", {user(own, "alice"), user(own, "alice", true)}, ""},
    {"Nobody", {}, ""},
    {"OneOther", {user(own, "alice"), user(1001, "bob")}, "Also logged in: bob"},
    {"RemoteSaidSo",
     {user(1001, "bob", true), user(1002, "carol")},
     "Also logged in: bob (remote), carol"},
    {"SamePersonTwiceNamedOnce",
     {user(1001, "bob"), user(1001, "bob", false, "active")},
     "Also logged in: bob"},
    {"SamePersonHereAndFromElsewhere",
     {user(1001, "bob"), user(1001, "bob", true)},
     "Also logged in: bob, bob (remote)"},
    {"LoginScreensAndClosingSessionsAreNoOnesWork",
     {{102, "Debian-gdm", false, "greeter", "online"},
      {1001, "bob", false, "background", "online"},
      {1002, "carol", false, "lock-screen", "online"},
      user(1003, "dave", false, "closing")},
     ""},
    {"ThreeNamedThenCounted",
     {user(1001, "bob"), user(1002, "carol"), user(1003, "dave"), user(1004, "erin"),
      user(1005, "frank")},
     "Also logged in: bob, carol, dave, and 2 more"},
    {"ExactlyThree",
     {user(1001, "bob"), user(1002, "carol"), user(1003, "dave")},
     "Also logged in: bob, carol, dave"},
};

class OthersLine : public testing::TestWithParam<Case> {};

TEST_P(OthersLine, NamesTheOthers) {
  EXPECT_EQ(others_line(GetParam().sessions, own), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(Sessions, OthersLine, testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dorvane::core
