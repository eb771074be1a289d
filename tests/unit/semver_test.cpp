#include "dorvane/core/semver.hpp"

#include <gtest/gtest.h>

namespace dorvane::core {
namespace {

TEST(SemVer, ParsesAndPrintsValidVersions) {
  struct Case {
    std::string_view text;
    SemVer version;
  };
  for (const Case& c : {
           Case{"0.4.0", {0, 4, 0, "", ""}},
           Case{"1.2.3", {1, 2, 3, "", ""}},
           Case{"10.20.30", {10, 20, 30, "", ""}},
           Case{"1.0.0-alpha", {1, 0, 0, "alpha", ""}},
           Case{"1.0.0-alpha.1", {1, 0, 0, "alpha.1", ""}},
           Case{"1.0.0-0.3.7", {1, 0, 0, "0.3.7", ""}},
           Case{"1.0.0-x.7.z.92", {1, 0, 0, "x.7.z.92", ""}},
           Case{"1.0.0-x-y-z.--", {1, 0, 0, "x-y-z.--", ""}},
           Case{"1.0.0-alpha.0a", {1, 0, 0, "alpha.0a", ""}},
           Case{"1.0.0+20130313144700", {1, 0, 0, "", "20130313144700"}},
           Case{"1.0.0-beta+exp.sha.5114f85", {1, 0, 0, "beta", "exp.sha.5114f85"}},
           Case{"1.0.0+21AF26D3----117B344092BD", {1, 0, 0, "", "21AF26D3----117B344092BD"}},
           Case{"1.0.0+001", {1, 0, 0, "", "001"}},
           Case{"18446744073709551615.0.0", {UINT64_MAX, 0, 0, "", ""}},
       }) {
    std::optional<SemVer> parsed = SemVer::parse(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text;
    EXPECT_EQ(*parsed, c.version) << c.text;
    EXPECT_EQ(parsed->to_string(), c.text);
  }
}

TEST(SemVer, RejectsInvalidVersions) {
  for (std::string_view text : {
           "",
           "1",
           "1.2",
           "1.2.3.4",
           "01.2.3",
           "1.02.3",
           "1.2.03",
           "1.2.3-",
           "1.2.3+",
           "1.2.3-01",
           "1.2.3-alpha..1",
           "1.2.3-alpha.",
           "1.2.3+build.",
           "1.2.3+a+b",
           "1.2.3-al_pha",
           "1.2.3-\xC3\xA9",
           "v1.2.3",
           " 1.2.3",
           "1.2.3 ",
           "1.2.-3",
           "-1.2.3",
           "1..3",
           "a.b.c",
           "1.2.3-+b",
           "18446744073709551616.0.0",
           "+1.2.3",
       }) {
    EXPECT_EQ(SemVer::parse(text), std::nullopt) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace dorvane::core
