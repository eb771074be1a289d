/*
 * Checks splitting a NUL-separated command line, and carrying arguments and a working folder into
 * a GVariant and back.
 */
#include "base/hand_off.hpp"

#include <gtest/gtest.h>

namespace dorvane::shell {
namespace {

using namespace std::string_literals;

TEST(SplitCommandLine, EveryArgumentEndsWithANul) {
  EXPECT_EQ(split_command_line(""), std::vector<std::string>{});
  // The s suffix keeps the embedded NULs, and the closing NUL ends --b without adding an empty
  // argument.
  EXPECT_EQ(split_command_line("a\0--b\0"s), (std::vector<std::string>{"a", "--b"}));
  EXPECT_EQ(split_command_line("a\0\0c\0"s), (std::vector<std::string>{"a", "", "c"}));
  EXPECT_EQ(split_command_line("a\0last"s), (std::vector<std::string>{"a", "last"}));
}

// Takes a floating value, as the bus call does.
std::optional<HandOff> through(GVariant* parameters) {
  // Sinking turns the floating reference into one owned here and released below, so the result
  // must not point into the variant.
  g_variant_ref_sink(parameters);
  auto read = read_hand_off(parameters);
  g_variant_unref(parameters);
  return read;
}

TEST(HandOff, ArrivesAsSentWhenEverythingIsUtf8) {
  const HandOff sent{{"/usr/bin/dorvane-pc", "--x", "", "caf\xC3\xA9"}, "/home/\xC3\xA9"};
  EXPECT_EQ(through(hand_off_parameters(sent.argv, sent.cwd)), sent);
}

TEST(HandOff, InvalidBytesAreReplacedAndAFolderNotInUtf8IsLeftOut) {
  // FF and the lone C3 each become U+FFFD while the bracket after C3 stays, but a bad folder comes
  // back empty.
  const auto read = through(hand_off_parameters({"a\xFF", "\xC3(", "ok"}, "/home/\xFE"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->argv, (std::vector<std::string>{"a\xEF\xBF\xBD", "\xEF\xBF\xBD(", "ok"}));
  EXPECT_EQ(read->cwd, "");
  EXPECT_EQ(through(hand_off_parameters({}, "/a\0b"s))->cwd, "");
}

TEST(HandOff, ParametersOfAnotherTypeAreRefused) {
  EXPECT_FALSE(through(g_variant_new("(s)", "x")));
  EXPECT_FALSE(through(g_variant_new("(asas)", nullptr, nullptr)));
  // Called directly, because through() would hand the null to GLib first.
  EXPECT_FALSE(read_hand_off(nullptr));
}

}  // namespace
}  // namespace dorvane::shell
