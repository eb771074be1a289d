// What the overlay offers from the login manager's answers.

#include "dorvane/core/power_offers.hpp"

#include <gtest/gtest.h>

namespace dorvane::core {
namespace {

using nlohmann::json;

TEST(AbilityFrom, KnowsTheLoginManagersWordsOnly) {
  EXPECT_EQ(ability_from("yes"), Ability::yes);
  EXPECT_EQ(ability_from("challenge"), Ability::challenge);
  EXPECT_EQ(ability_from("no"), Ability::no);
  EXPECT_EQ(ability_from("na"), Ability::na);
  // Matching is exact: a capital letter, a trailing space or an empty string gives unknown, which
  // is kept apart from a plain "no".
  for (std::string_view other : {"", "Yes", "yes ", "maybe"})
    EXPECT_EQ(ability_from(other), Ability::unknown) << other;
}

struct OfferCase {
  const char* name;
  const char *power_off, *reboot, *hibernate, *suspend;
  // The whole JSON value is compared, so a key added to or dropped from the page's offers fails
  // every row.
  json offers;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of the raw
// bytes of the struct.
void PrintTo(const OfferCase& c, std::ostream* out) { *out << c.name; }

class Offers : public testing::TestWithParam<OfferCase> {};

TEST_P(Offers, FollowTheAnswers) {
  const auto& c = GetParam();
  // Filled by position: power off, reboot, hibernate, suspend. Two fields swapped here would still
  // compile.
  const Abilities abilities{ability_from(c.power_off), ability_from(c.reboot),
                            ability_from(c.hibernate), ability_from(c.suspend)};
  EXPECT_EQ(page_offers(abilities), c.offers);
}

// The sleep action is json and not a C string so that a row can pass nullptr and expect a JSON
// null.
json offers(const char* shutdown, const char* restart, json sleep_action, bool challenge) {
  return {{"shutdown", shutdown},
          {"restart", restart},
          {"sleep", {{"action", sleep_action}, {"challenge", challenge}}}};
}

// Sleep prefers hibernation and falls back to suspend, and its challenge flag follows the action
// chosen: with hibernate "no" and suspend "challenge" the page gets suspend with true. A password
// for power off leaves that flag false.
const OfferCase offer_cases[] = {
    {"EverythingWorks", "yes", "yes", "yes", "yes", offers("yes", "yes", "hibernate", false)},
    {"NoAnswersOfferWhatWasOfferedBefore", "", "", "", "",
     offers("yes", "yes", "hibernate", false)},
    {"HibernationNotAvailableBecomesSleep", "yes", "yes", "na", "yes",
     offers("yes", "yes", "suspend", false)},
    {"HibernationRefusedBecomesSleep", "yes", "yes", "no", "challenge",
     offers("yes", "yes", "suspend", true)},
    {"HibernationWithAPassword", "yes", "yes", "challenge", "yes",
     offers("yes", "yes", "hibernate", true)},
    {"NeitherSleepNorHibernation", "yes", "yes", "na", "no", offers("yes", "yes", nullptr, false)},
    {"PowerOffAndRestartNotAllowed", "no", "na", "yes", "yes",
     offers("no", "no", "hibernate", false)},
    {"PowerOffWithAPassword", "challenge", "yes", "yes", "yes",
     offers("challenge", "yes", "hibernate", false)},
};

// The names become part of the test names, so they must be unique and hold no spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(Answers, Offers, testing::ValuesIn(offer_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dorvane::core
