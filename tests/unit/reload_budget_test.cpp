#include "dorvane/core/reload_budget.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace dorvane::core {
namespace {

using namespace std::chrono_literals;

struct Loss {
  int at_s;
  bool reloaded;
};

TEST(ReloadBudget, AllowsAFewReloadsInAShortTime) {
  struct Case {
    const char* what;
    std::vector<Loss> losses;
  };
  // Three reloads within any 60 seconds.
  for (const Case& c : {
           Case{"three in a row are reloaded, the fourth is not",
                {{0, true}, {1, true}, {2, true}, {3, false}}},
           Case{"losses a period apart are always reloaded",
                {{0, true}, {60, true}, {120, true}, {180, true}, {240, true}}},
           Case{"the oldest loss leaves the window after a period",
                {{0, true}, {30, true}, {50, true}, {59, false}, {90, true}}},
           Case{"a refused loss counts, so a page that keeps failing stays refused",
                {{0, true},
                 {1, true},
                 {2, true},
                 {3, false},
                 {40, false},
                 {61, false},
                 {101, true}}},
       }) {
    ReloadBudget budget(3, 60s);
    const ReloadBudget::Clock::time_point start{};
    for (const Loss& loss : c.losses)
      EXPECT_EQ(budget.allow(start + std::chrono::seconds(loss.at_s)), loss.reloaded)
          << c.what << ", loss at " << loss.at_s << " s";
  }
}

}  // namespace
}  // namespace dorvane::core
