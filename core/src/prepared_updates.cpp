/*
 * Decides whether prepared updates are offered to the page, with a low-battery warning, and what
 * must be done about them before a power action goes ahead.
 */
#include "dorvane/core/prepared_updates.hpp"

namespace dorvane::core {

nlohmann::json page_updates(const std::optional<OfflineUpdates>& updates,
                            const std::optional<Battery>& battery) {
  const bool offered = updates && updates->prepared();
  const bool low = offered && battery && battery->present && battery->discharging &&
                   battery->percentage < low_battery_percentage;
  return {{"offered", offered}, {"lowBattery", low}};
}

UpdateStep update_step(const OfflineUpdates& updates, bool install, PowerAction action) {
  if ((action != PowerAction::shutdown && action != PowerAction::restart) || !updates.prepared())
    return {UpdateStep::Call::none, {}, action};
  // Installing needs a restart even when the user chose shutdown: the action becomes restart, and
  // "power-off" records what follows the installation.
  if (install)
    return {UpdateStep::Call::trigger, action == PowerAction::restart ? "reboot" : "power-off",
            PowerAction::restart};
  if (updates.triggered) return {UpdateStep::Call::cancel, {}, action};
  return {UpdateStep::Call::none, {}, action};
}

}  // namespace dorvane::core
