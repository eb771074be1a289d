#pragma once
// Software updates downloaded and prepared to be installed while the computer starts
// (PackageKit's offline updates): whether the overlay offers to install them, and what a
// power-off or restart then asks of PackageKit before it asks the system.

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "dorvane/core/overlay_action.hpp"

namespace dorvane::core {

struct OfflineUpdates {
  bool update_prepared = false;
  bool upgrade_prepared = false;  // a new release of the system
  bool triggered = false;         // set to be installed at the next start
  bool prepared() const { return update_prepared || upgrade_prepared; }
  bool operator==(const OfflineUpdates&) const = default;
};

// The computer's battery, as the power daemon sums its batteries up.
struct Battery {
  bool present = false;
  bool discharging = false;
  double percentage = 100;
};

// Below this, on battery, installing may not finish.
inline constexpr double low_battery_percentage = 30;

// What the page is told: {"offered": bool, "lowBattery": bool}.
nlohmann::json page_updates(const std::optional<OfflineUpdates>& updates,
                            const std::optional<Battery>& battery);

struct UpdateStep {
  enum class Call { none, trigger, cancel };
  Call call = Call::none;
  std::string_view trigger_action;  // for `trigger`: "power-off" or "reboot"
  PowerAction then = PowerAction::shutdown;
  bool operator==(const UpdateStep&) const = default;
};

// With the updates installed, the computer restarts into them, and powers off or restarts by
// itself once they are in; with them left out, a trigger set before is taken back, so that
// what the overlay said is what happens.
UpdateStep update_step(const OfflineUpdates& updates, bool install, PowerAction action);

}  // namespace dorvane::core
