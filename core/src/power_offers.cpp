/*
 * Translates what the system says about power actions into what the page shows: which actions are
 * on offer, whether they need a challenge, and who is holding a shutdown or sleep off. Answers
 * pass from words through Ability to the page's JSON; holders are filtered, ordered and cut to a
 * limit before they become JSON.
 */
#include "dorvane/core/power_offers.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "dorvane/core/i18n.hpp"
#include "dorvane/core/utf8.hpp"

namespace dorvane::core {
namespace {

std::string_view page_word(Ability ability) {
  switch (ability) {
    case Ability::challenge:
      return "challenge";
    case Ability::no:
    case Ability::na:
      return "no";
    case Ability::yes:
    // An answer that was not recognised is passed on as "yes", so the action stays on offer and is
    // refused, if at all, when requested.
    case Ability::unknown:
      break;
  }
  return "yes";
}

// Compares whole items of a colon-separated list: "idle:sleep" counts, "handle-lid-switch" does
// not.
bool holds_off(std::string_view what) {
  while (!what.empty()) {
    const auto end = what.find(':');
    const auto item = what.substr(0, end);
    if (item == "shutdown" || item == "sleep") return true;
    if (end == std::string_view::npos) break;
    what.remove_prefix(end + 1);
  }
  return false;
}

std::string line_for(const PowerHolder& holder) {
  const auto who = to_valid_utf8(holder.who);
  const auto why = to_valid_utf8(holder.why);
  if (who.empty()) return why;
  if (why.empty()) return who;
  return who + " \u2014 " + why;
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

// The page has one sleep entry: hibernation is preferred, and suspend is used only when
// hibernation is not allowed. With neither, page_offers writes a null action.
SleepOffer sleep_offer(const Abilities& abilities) {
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

HolderLines holder_lines(const std::vector<PowerHolder>& holders) {
  std::vector<const PowerHolder*> shown;
  for (const auto& holder : holders)
    if (holds_off(holder.what)) shown.push_back(&holder);
  // Those that stop the action outright matter more than those that only make it wait.
  std::stable_sort(shown.begin(), shown.end(), [](const PowerHolder* a, const PowerHolder* b) {
    // Since true sorts above false, blocking holders come first; the stable sort keeps the given
    // order within both groups.
    return (a->mode == "block") > (b->mode == "block");
  });

  HolderLines out;
  std::vector<std::string> seen;
  for (const auto* holder : shown) {
    auto line = line_for(*holder);
    // Repeats are dropped before counting, so "more" counts distinct lines beyond the limit, not
    // holders.
    if (line.empty() || std::find(seen.begin(), seen.end(), line) != seen.end()) continue;
    // Stored as a copy, because the line may be moved from just below.
    seen.push_back(line);
    if (out.lines.size() < holders_shown)
      out.lines.push_back(std::move(line));
    else
      ++out.more;
  }
  return out;
}

// The number is used twice: to pick the plural form, then to fill it in.
std::string more_text(std::size_t n) {
  return filled(tr_plural("and %d more", "and %d more", n), "%d", std::to_string(n));
}

nlohmann::json page_holders(const HolderLines& lines) {
  return {{"lines", lines.lines},
          {"more", lines.more},
          {"moreText", lines.more > 0 ? more_text(lines.more) : std::string()}};
}

}  // namespace dorvane::core
