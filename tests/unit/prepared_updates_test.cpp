// Prepared updates: when the overlay offers to install them, and what each power request then
// asks of PackageKit first.

#include "dorvane/core/prepared_updates.hpp"

#include <gtest/gtest.h>

namespace dorvane::core {
namespace {

using Call = UpdateStep::Call;

struct StepCase {
  const char* name;
  OfflineUpdates updates;
  bool install;
  PowerAction action;
  UpdateStep step;
};

void PrintTo(const StepCase& c, std::ostream* out) { *out << c.name; }

const OfflineUpdates prepared{true, false, false};
const OfflineUpdates prepared_and_triggered{true, false, true};
const OfflineUpdates upgrade{false, true, false};
const OfflineUpdates none{};

const StepCase step_cases[] = {
    {"PowerOffRestartsIntoTheUpdates",
     prepared,
     true,
     PowerAction::shutdown,
     {Call::trigger, "power-off", PowerAction::restart}},
    {"RestartRestartsIntoThem",
     prepared,
     true,
     PowerAction::restart,
     {Call::trigger, "reboot", PowerAction::restart}},
    {"AnUpgradeToo",
     upgrade,
     true,
     PowerAction::shutdown,
     {Call::trigger, "power-off", PowerAction::restart}},
    {"AlreadyTriggeredIsTriggeredForThisAction",
     prepared_and_triggered,
     true,
     PowerAction::shutdown,
     {Call::trigger, "power-off", PowerAction::restart}},
    {"LeftOutWithATriggerTakesItBack",
     prepared_and_triggered,
     false,
     PowerAction::shutdown,
     {Call::cancel, {}, PowerAction::shutdown}},
    {"LeftOutWithoutATriggerAsksNothing",
     prepared,
     false,
     PowerAction::restart,
     {Call::none, {}, PowerAction::restart}},
    {"NothingPrepared", none, true, PowerAction::shutdown, {Call::none, {}, PowerAction::shutdown}},
    {"HibernationKeepsTheSession",
     prepared_and_triggered,
     true,
     PowerAction::hibernate,
     {Call::none, {}, PowerAction::hibernate}},
    {"SleepToo",
     prepared_and_triggered,
     false,
     PowerAction::suspend,
     {Call::none, {}, PowerAction::suspend}},
};

class UpdateSteps : public testing::TestWithParam<StepCase> {};

TEST_P(UpdateSteps, AsksPackageKitFirst) {
  const auto& c = GetParam();
  EXPECT_EQ(update_step(c.updates, c.install, c.action), c.step);
}

INSTANTIATE_TEST_SUITE_P(Requests, UpdateSteps, testing::ValuesIn(step_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PageUpdates, OfferedWherePreparedWarnedOnALowBatteryOnly) {
  using nlohmann::json;
  const auto on_battery = [](double percentage) { return Battery{true, true, percentage}; };
  const auto page = [](bool offered, bool low) {
    return json{{"offered", offered}, {"lowBattery", low}};
  };
  EXPECT_EQ(page_updates(std::nullopt, std::nullopt), page(false, false));
  EXPECT_EQ(page_updates(none, on_battery(10)), page(false, false));
  EXPECT_EQ(page_updates(prepared, std::nullopt), page(true, false));
  EXPECT_EQ(page_updates(upgrade, on_battery(29.5)), page(true, true));
  EXPECT_EQ(page_updates(prepared, on_battery(30)), page(true, false));
  EXPECT_EQ(page_updates(prepared, Battery{true, false, 10}), page(true, false)) << "charging";
  EXPECT_EQ(page_updates(prepared, Battery{false, true, 0}), page(true, false)) << "no battery";
}

}  // namespace
}  // namespace dorvane::core
