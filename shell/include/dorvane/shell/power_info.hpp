#pragma once
// What the system says about powering off: the login manager on the system bus (what this
// computer can do, who is holding it off) and, on GNOME, the session manager on the session bus
// (the applications that say they are busy).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dorvane/core/logged_in.hpp"
#include "dorvane/core/power_offers.hpp"
#include "dorvane/core/prepared_updates.hpp"

namespace dorvane::shell {

// The login manager's Can* answers as given ("yes", "challenge", "no", "na"); empty for one it
// did not answer.
struct PowerAbilities {
  std::string power_off, reboot, hibernate, suspend;
};

struct PowerInfo {
  // Unset without a system bus or a login manager on it.
  std::optional<PowerAbilities> abilities;  // only when asked for
  std::optional<std::vector<core::PowerHolder>> holders;
  // The session manager whose applications are among the holders, where it answered.
  std::optional<std::uint32_t> session_manager_pid;
  // Everyone's sessions, asked for with the abilities.
  std::optional<std::vector<core::LoginSession>> sessions;
  // Updates prepared to be installed as the computer starts, asked for with the abilities; the
  // battery only where there are some.
  std::optional<core::OfflineUpdates> updates;
  std::optional<core::Battery> battery;
};

// Asks on a worker thread and answers on the caller's event loop, so that nothing waits for the
// buses. Without them the answer is simply empty.
void read_power_info(bool with_abilities, std::function<void(PowerInfo)> done);

}  // namespace dorvane::shell
