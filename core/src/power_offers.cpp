/*
 * Turns answers about what the machine can do into what a page is given: ability_from reads an
 * answer word, sleep_offer settles on one sleep action, and page_offers gathers the results as
 * JSON. more_text stands apart and fills a count into a translated phrase.
 */
#include "dorvane/core/power_offers.hpp"

#include <array>
#include <string>
#include <utility>

#include "dorvane/core/i18n.hpp"

namespace dorvane::core {
namespace {

// An unknown ability comes out as "yes", so an action whose answer was not recognised is still
// reported as available.
std::string_view page_word(Ability ability) {
  switch (ability) {
    case Ability::challenge:
      return "challenge";
    case Ability::no:
    case Ability::na:
      return "no";
    case Ability::yes:
    case Ability::unknown:
      break;
  }
  return "yes";
}

}  // namespace

Ability ability_from(std::string_view answer) {
  constexpr std::array<std::pair<std::string_view, Ability>, 4> words = {{
      {"yes", Ability::yes},
      {"challenge", Ability::challenge},
      {"no", Ability::no},
      {"na", Ability::na},
  }};
  for (const auto& [word, ability] : words)
    if (word == answer) return ability;
  return Ability::unknown;
}

SleepOffer sleep_offer(const Abilities& abilities) {
  // Hibernate wins when both are allowed; with neither, page_offers writes a null action.
  if (allows(abilities.hibernate))
    return {PowerAction::hibernate, abilities.hibernate == Ability::challenge};
  if (allows(abilities.suspend))
    return {PowerAction::suspend, abilities.suspend == Ability::challenge};
  return {};
}

nlohmann::json page_offers(const Abilities& abilities) {
  const auto sleep = sleep_offer(abilities);
  return {
      {"shutdown", page_word(abilities.power_off)},
      {"restart", page_word(abilities.reboot)},
      {"sleep",
       {{"action", sleep.action ? nlohmann::json(power_word(*sleep.action)) : nlohmann::json()},
        {"challenge", sleep.challenge}}},
  };
}

std::string more_text(std::size_t n) {
  return filled(tr_plural("and %d more", "and %d more", n), "%d", std::to_string(n));
}

}  // namespace dorvane::core
