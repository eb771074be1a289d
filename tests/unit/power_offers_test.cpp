// What the overlay offers from the login manager's answers, and the holders it lists.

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
  // Matching is exact: a different case, a trailing blank or an empty answer all count as unknown.
  for (std::string_view other : {"", "Yes", "yes ", "maybe"})
    EXPECT_EQ(ability_from(other), Ability::unknown) << other;
}

// The four answers are raw words as the login manager would give them; the test turns them into
// abilities before asking for the offers.
struct OfferCase {
  const char* name;
  const char *power_off, *reboot, *hibernate, *suspend;
  json offers;
};

void PrintTo(const OfferCase& c, std::ostream* out) { *out << c.name; }

class Offers : public testing::TestWithParam<OfferCase> {};

TEST_P(Offers, FollowTheAnswers) {
  const auto& c = GetParam();
  // The values are positional, so their order must follow the fields of Abilities; swapping two
  // would test the wrong answer without a compile error.
  const Abilities abilities{ability_from(c.power_off), ability_from(c.reboot),
                            ability_from(c.hibernate), ability_from(c.suspend)};
  EXPECT_EQ(page_offers(abilities), c.offers);
}

// The sleep action is json rather than text so that nullptr can stand for no action at all.
json offers(const char* shutdown, const char* restart, json sleep_action, bool challenge) {
  return {{"shutdown", shutdown},
          {"restart", restart},
          {"sleep", {{"action", sleep_action}, {"challenge", challenge}}}};
}

// Hibernation is the first choice for sleep and is kept on "yes", "challenge" or an unknown
// answer; "no" and "na" fall back to suspend. The challenge flag belongs to the action chosen:
// hibernate "no" with suspend "challenge" gives suspend and true. When neither is possible, the
// action is null and the flag false. For restart, "na" is offered as "no".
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

// Row names become test names, so they have to be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Answers, Offers, testing::ValuesIn(offer_cases),
                         [](const auto& info) { return std::string(info.param.name); });

PowerHolder holder(std::string what, std::string who, std::string why, std::string mode) {
  return {std::move(what), std::move(who), std::move(why), std::move(mode)};
}

// The first field is a colon-separated list compared word by word: "handle-power-key:shutdown"
// counts, while "shutdownx" and "idle" do not.
TEST(HolderLines, ListShutdownAndSleepHoldersBlockFirst) {
  const auto lines = holder_lines({
      holder("sleep", "Player", "Playing music", "delay"),
      holder("idle", "Screen", "Watching a film", "block"),
      holder("handle-power-key:shutdown", "Backup", "Copying files", "block"),
      holder("shutdown", "NetworkManager", "", "delay"),
      holder("handle-lid-switch", "Desktop", "Lid", "block"),
      holder("sleep:shutdown", "", "Burning a disc", "block"),
      holder("shutdownx", "Near miss", "not a shutdown", "block"),
  });
  // Both block holders come before the delay holders, and input order is kept within each group.
  // The dash appears when there is both a name and a reason; otherwise the one present stands
  // alone.
  EXPECT_EQ(lines.lines,
            (std::vector<std::string>{"Backup \u2014 Copying files", "Burning a disc",
                                      "Player \u2014 Playing music", "NetworkManager"}));
  EXPECT_EQ(lines.more, 0u);
}

TEST(HolderLines, ShowFiveAndCountTheRest) {
  std::vector<PowerHolder> holders;
  for (int i = 0; i < 8; ++i)
    holders.push_back(holder("shutdown", "App " + std::to_string(i), "busy", "block"));
  // Duplicates are judged by the finished line, so a different mode does not make it new. Ten
  // holders thus give eight distinct lines: five shown and three counted.
  holders.push_back(holder("shutdown", "App 0", "busy", "delay"));  // the same line again
  holders.push_back(holder("shutdown", "", "", "block"));           // nothing to say
  const auto lines = holder_lines(holders);
  ASSERT_EQ(lines.lines.size(), holders_shown);
  EXPECT_EQ(lines.lines.front(), "App 0 \u2014 busy");
  EXPECT_EQ(lines.more, 3u);
  EXPECT_EQ(page_holders(lines)["more"], 3);
  EXPECT_EQ(page_holders(lines)["moreText"], "and 3 more");
}

TEST(HolderLines, CarryOutsideTextAsValidUtf8) {
  // The stray byte becomes one replacement character, while the markup passes through unchanged.
  const auto lines = holder_lines({holder("shutdown", "<b>Bad\xff</b>", "<i>x</i>", "block")});
  ASSERT_EQ(lines.lines.size(), 1u);
  EXPECT_EQ(lines.lines[0], "<b>Bad\uFFFD</b> \u2014 <i>x</i>");
  // The JSON library throws by default when it dumps invalid UTF-8, so the text has to be repaired
  // before this point.
  EXPECT_NO_THROW((void)page_holders(lines).dump(-1, ' ', true));
}

TEST(HolderLines, NoHoldersNoLines) {
  const auto lines = holder_lines({});
  EXPECT_TRUE(lines.lines.empty());
  // With nothing left over, the text is empty rather than "and 0 more".
  EXPECT_EQ(page_holders(lines), (json{{"lines", json::array()}, {"more", 0}, {"moreText", ""}}));
}

}  // namespace
}  // namespace dorvane::core
