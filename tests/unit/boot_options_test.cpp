// Restarting into the firmware setup, the boot menu or an entry: what the tray offers, what the
// login manager is asked, and when a choice is taken back.

#include "dorvane/core/boot_options.hpp"

#include <gtest/gtest.h>

namespace dorvane::core {
namespace {

using Kind = BootTarget::Kind;

// Keeps order and duplicates, so a comparison also catches a wrong order or an item offered twice.
std::vector<std::string> ids(const std::vector<BootItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.id);
  return out;
}

struct ItemsCase {
  const char* name;
  BootAbilities abilities;
  std::vector<std::string> ids;
};

// GoogleTest finds this through the argument's namespace and shows the case by name instead of
// dumping its bytes.
void PrintTo(const ItemsCase& c, std::ostream* out) { *out << c.name; }

// The last name does not become an item: AllThree passes all three entries and expects only two
// entry items.
const std::vector<std::string> entries{"debian.conf", "auto-windows",
                                       "auto-reboot-to-firmware-setup"};

// The abilities stand in the order firmware setup, boot menu, entries, followed by the entry
// names. Both yes and challenge offer an item; no, na and unknown do not. In the last case four
// names shrink to one item: the empty one, the repeated b.efi and auto-poweroff are left out.
const ItemsCase items_cases[] = {
    {"NothingAnswered", {}, {}},
    {"AllThree",
     {Ability::yes, Ability::yes, Ability::yes, entries},
     {"boot-firmware", "boot-menu", "boot-entry:debian.conf", "boot-entry:auto-windows"}},
    {"APasswordStillOffers",
     {Ability::challenge, Ability::challenge, Ability::no, entries},
     {"boot-firmware", "boot-menu"}},
    {"NoAndNaOfferNothing", {Ability::no, Ability::na, Ability::na, entries}, {}},
    {"EntriesOnlyWhereTheyCanBeChosen",
     {Ability::unknown, Ability::unknown, Ability::yes, {"b.efi", "", "b.efi", "auto-poweroff"}},
     {"boot-entry:b.efi"}},
};

class BootItems : public testing::TestWithParam<ItemsCase> {};

TEST_P(BootItems, OfferWhatTheLoginManagerAllows) {
  EXPECT_EQ(ids(boot_items(GetParam().abilities)), GetParam().ids);
}

// The suite is registered as Cases/BootItems, so the plain tests below can use the name BootItems
// without the fixture. Case names become part of the test names, so they must be unique and free
// of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, BootItems, testing::ValuesIn(items_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BootItems, AChosenIdNamesItsTargetWhileOffered) {
  // The menu is answered with no, so its id is not among the items and looking it up gives
  // nothing. The same goes for an entry that was not listed and for the bare prefix.
  const auto items = boot_items({Ability::yes, Ability::no, Ability::yes, {"debian.conf"}});
  EXPECT_EQ(boot_target(items, "boot-firmware"), (BootTarget{Kind::firmware_setup, {}}));
  EXPECT_EQ(boot_target(items, "boot-entry:debian.conf"), (BootTarget{Kind::entry, "debian.conf"}));
  EXPECT_EQ(boot_target(items, "boot-menu"), std::nullopt);
  EXPECT_EQ(boot_target(items, "boot-entry:other.conf"), std::nullopt);
  EXPECT_EQ(boot_target(items, "boot-entry:"), std::nullopt);
}

TEST(BootItems, EntriesAreNamedForPeople) {
  // A .conf or .efi ending is cut off unless nothing would be left, which is why .conf alone stays
  // as it is.
  const std::pair<const char*, const char*> cases[] = {
      {"debian-6.1.0-13-amd64.conf", "debian-6.1.0-13-amd64"},
      {"fedora.efi", "fedora"},
      {"auto-windows", "Windows Boot Manager"},
      {"auto-efi-shell", "EFI Shell"},
      {".conf", ".conf"},
      {"plain", "plain"},
  };
  for (const auto& [id, label] : cases) EXPECT_EQ(entry_label(id), label) << id;
}

TEST(BootCalls, SetAndTakeBack) {
  struct Case {
    BootTarget target;
    bool set;
    BootCall call;
  };
  // Taking a choice back uses the same method as making it, with another argument. The explicit
  // std::uint64_t keeps the menu's argument from being a plain int.
  const Case cases[] = {
      {{Kind::firmware_setup, {}}, true, {"SetRebootToFirmwareSetup", true}},
      {{Kind::firmware_setup, {}}, false, {"SetRebootToFirmwareSetup", false}},
      {{Kind::boot_menu, {}}, true, {"SetRebootToBootLoaderMenu", std::uint64_t{60000000}}},
      {{Kind::boot_menu, {}}, false, {"SetRebootToBootLoaderMenu", std::uint64_t{UINT64_MAX}}},
      {{Kind::entry, "debian.conf"}, true, {"SetRebootToBootLoaderEntry", "debian.conf"}},
      {{Kind::entry, "debian.conf"}, false, {"SetRebootToBootLoaderEntry", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(boot_call(c.target, c.set), c.call) << c.call.method;
}

// What follows a choice made for showing 3: each step is the overlay's showing (0: hidden) and
// what it asks for.
struct Step {
  std::uint64_t showing;
  std::optional<PowerAction> requested;
};
struct ChoiceCase {
  const char* name;
  std::vector<Step> steps;
  std::optional<std::size_t> taken_back_at;  // the step at which it is taken back, if any
};

void PrintTo(const ChoiceCase& c, std::ostream* out) { *out << c.name; }

// Steps count from 0. In APowerOffInsteadTakesItBack the shutdown at step 0 ends the choice
// although the showing is still 3, and step 1 must then return nothing. TheRestartKeepsIt goes one
// step past the restart to check that the choice still stands.
const ChoiceCase choice_cases[] = {
    {"CountingDownStands", {{3, {}}, {3, {}}}, std::nullopt},
    {"TheRestartKeepsIt", {{3, {}}, {3, PowerAction::restart}, {3, {}}}, std::nullopt},
    {"EscTakesItBack", {{3, {}}, {0, {}}}, 1},
    {"AnotherShowingTakesItBack", {{3, {}}, {4, {}}}, 1},
    {"APowerOffInsteadTakesItBack", {{3, PowerAction::shutdown}, {3, {}}}, 0},
    {"HibernationTakesItBack", {{3, PowerAction::hibernate}}, 0},
    {"SleepTakesItBack", {{3, {}}, {3, PowerAction::suspend}}, 1},
};

class Choices : public testing::TestWithParam<ChoiceCase> {};

TEST_P(Choices, StandOnlyForTheRestartOfTheirShowing) {
  BootChoice choice;
  const BootTarget firmware{Kind::firmware_setup, {}};
  choice.chose(firmware, 3);
  std::optional<std::size_t> taken_back_at;
  for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
    const auto& step = GetParam().steps[i];
    if (const auto back = choice.follow(step.showing, step.requested)) {
      EXPECT_EQ(*back, firmware);
      EXPECT_FALSE(taken_back_at) << "taken back twice";
      taken_back_at = i;
    }
  }
  EXPECT_EQ(taken_back_at, GetParam().taken_back_at);
  // A choice that still stands has its target; one taken back has left none behind.
  EXPECT_EQ(choice.target().has_value(), !GetParam().taken_back_at);
}

INSTANTIATE_TEST_SUITE_P(Cases, Choices, testing::ValuesIn(choice_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Choices, DroppedOnceAndThenNothingIsLeft) {
  BootChoice choice;
  EXPECT_EQ(choice.drop(), std::nullopt);
  choice.chose({Kind::entry, "debian.conf"}, 2);
  EXPECT_EQ(choice.drop(), (BootTarget{Kind::entry, "debian.conf"}));
  EXPECT_EQ(choice.drop(), std::nullopt);
  // Showing 0 would take back a standing choice, so an empty result proves that drop left nothing
  // to follow.
  EXPECT_EQ(choice.follow(0, {}), std::nullopt);
}

}  // namespace
}  // namespace dorvane::core
