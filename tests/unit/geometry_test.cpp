/*
 * Checks how one monitor is picked from two queries that may each fail, and how its physical
 * rectangle becomes a logical one. Each test walks a table of inputs with their expected results.
 * The two steps are tested apart, so a wrong scale cannot hide a wrong choice.
 */
#include "dorvane/core/geometry.hpp"

#include <gtest/gtest.h>

namespace dorvane::core {
namespace {

// Argument-dependent lookup does not reach into this unnamed namespace, so GoogleTest and
// std::optional would not find this operator; the test below applies it itself inside EXPECT_TRUE.
bool operator==(const Monitor& a, const Monitor& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height &&
         a.scale == b.scale;
}

const Monitor left{0, 0, 1920, 1080, 1.0};
const Monitor right{1920, 0, 2880, 1800, 1.5};

// The outer optional is empty when the query failed, the inner one when it worked but found no
// primary.
TEST(ChooseMonitor, PrefersThePrimaryThenTheFirstListed) {
  using Primary = std::optional<std::optional<Monitor>>;
  using All = std::optional<std::vector<Monitor>>;
  struct Case {
    const char* what;
    Primary primary;
    All all;
    std::optional<Monitor> chosen;
  };
  const Primary failed = std::nullopt;
  // Wrapping an empty inner optional keeps the outer one engaged; std::nullopt here would mean a
  // failed query.
  const Primary none = std::optional<Monitor>();
  for (const Case& c : {
           Case{"primary", Primary(right), All({left, right}), right},
           Case{"primary, list failed", Primary(right), std::nullopt, right},
           Case{"no primary", none, All({right, left}), right},
           Case{"primary query failed", failed, All({left, right}), left},
           Case{"no primary, no monitors", none, All(std::vector<Monitor>{}), std::nullopt},
           Case{"no primary, list failed", none, std::nullopt, std::nullopt},
           Case{"both queries failed", failed, std::nullopt, std::nullopt},
       }) {
    std::optional<Monitor> chosen = choose_monitor(c.primary, c.all);
    // ASSERT ends the test on a mismatch, so c.chosen is never dereferenced while empty.
    ASSERT_EQ(chosen.has_value(), c.chosen.has_value()) << c.what;
    if (chosen) {
      EXPECT_TRUE(*chosen == *c.chosen) << c.what;
    }
  }
}

// At 1.5, x 1920 becomes 1280 and 2880 by 1800 becomes 1920 by 1200.
TEST(ToLogical, DividesByTheScaleFactor) {
  struct Case {
    Monitor monitor;
    LogicalRect logical;
  };
  for (const Case& c : {
           Case{{1920, 0, 2880, 1800, 1.5}, {1280, 0, 1920, 1200}},
           Case{{0, 0, 3840, 2160, 2.0}, {0, 0, 1920, 1080}},
           Case{{0, 0, 1920, 1080, 1.0}, {0, 0, 1920, 1080}},
           Case{{-3840, -2160, 3840, 2160, 2.0}, {-1920, -1080, 1920, 1080}},
           Case{{-1366, 0, 1366, 768, 1.0}, {-1366, 0, 1366, 768}},
           // Fractional results stay fractional rather than being rounded.
           Case{{0, 0, 1366, 768, 1.25}, {0, 0, 1092.8, 614.4}},
           // Extremes of the physical types are carried exactly.
           Case{{INT32_MIN, INT32_MAX, UINT32_MAX, 0, 1.0},
                {double(INT32_MIN), double(INT32_MAX), double(UINT32_MAX), 0}},
           // A broken scale factor is read as no scaling rather than an endless window.
           Case{{10, 20, 800, 600, 0.0}, {10, 20, 800, 600}},
           Case{{10, 20, 800, 600, -2.0}, {10, 20, 800, 600}},
       }) {
    LogicalRect r = to_logical(c.monitor);
    // Allows a few units in the last place, since 1366 / 1.25 = 1092.8 has no exact binary form.
    EXPECT_DOUBLE_EQ(r.x, c.logical.x);
    EXPECT_DOUBLE_EQ(r.y, c.logical.y);
    EXPECT_DOUBLE_EQ(r.width, c.logical.width);
    EXPECT_DOUBLE_EQ(r.height, c.logical.height);
  }
}

}  // namespace
}  // namespace dorvane::core
