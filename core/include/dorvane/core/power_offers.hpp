#pragma once
// What the overlay offers, from what the login manager says this computer can do. Who holds a
// power-off off is read in holders.hpp.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dorvane/core/holders.hpp"
#include "dorvane/core/overlay_action.hpp"

namespace dorvane::core {

// One answer of the login manager's Can* methods. `unknown` is no answer at all, or a word it
// does not use: it is taken as "offered", which is how the overlay behaved before it asked.
enum class Ability { unknown, yes, challenge, no, na };

Ability ability_from(std::string_view answer);

// Whether the action may be asked for; a challenge asks for a password on the way.
constexpr bool allows(Ability ability) { return ability != Ability::no && ability != Ability::na; }

struct Abilities {
  Ability power_off = Ability::unknown;
  Ability reboot = Ability::unknown;
  Ability hibernate = Ability::unknown;
  Ability suspend = Ability::unknown;
};

// The third button: hibernate where it works, else sleep, else nothing, and whether it will ask
// for a password.
struct SleepOffer {
  std::optional<PowerAction> action;
  bool challenge = false;
};

SleepOffer sleep_offer(const Abilities& abilities);

// What the page is told: {"shutdown": word, "restart": word, "sleep": {"action": word or null,
// "challenge": bool}}, each word "yes", "challenge" or "no".
nlohmann::json page_offers(const Abilities& abilities);

// "and N more", in the user's language, for a list cut short by `n` entries.
std::string more_text(std::size_t n);

}  // namespace dorvane::core
