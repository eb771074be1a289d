#include "dorvane/core/holders.hpp"

#include <algorithm>
#include <numeric>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "dorvane/core/i18n.hpp"
#include "dorvane/core/power_offers.hpp"
#include "dorvane/core/utf8.hpp"

namespace dorvane::core {
namespace {

bool has_item(std::string_view list, std::string_view wanted) {
  while (true) {
    const auto end = list.find(':');
    if (list.substr(0, end) == wanted) return true;
    if (end == std::string_view::npos) return false;
    list.remove_prefix(end + 1);
  }
}

bool holds_off(const PowerHolder& holder) {
  return has_item(holder.what, "shutdown") || has_item(holder.what, "sleep");
}

// A power-off waits for this one; a delaying inhibitor only makes it pause.
bool holds_back_shutdown(const PowerHolder& holder) {
  return holder.mode == "block" && has_item(holder.what, "shutdown");
}

// Names are compared as people would read them: "Backup" and "backup" are one program.
std::string name_key(std::string_view name) {
  std::string key(name);
  for (auto& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

// Groups of holders that are one application: each index points towards its group's first.
class Groups {
 public:
  explicit Groups(std::size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), 0); }

  std::size_t first(std::size_t i) {
    while (parent_[i] != i) i = parent_[i] = parent_[parent_[i]];
    return i;
  }

  void join(std::size_t a, std::size_t b) {
    a = first(a);
    b = first(b);
    if (a != b) parent_[std::max(a, b)] = std::min(a, b);
  }

 private:
  std::vector<std::size_t> parent_;
};

// The member whose name and reason are shown: the session manager's, which is the name the
// desktop entry gives the application, else the first that blocks, else the first.
const PowerHolder& shown_member(const std::vector<const PowerHolder*>& members) {
  for (const auto* member : members)
    if (member->source == HolderSource::session_manager && !member->who.empty()) return *member;
  for (const auto* member : members)
    if (member->mode == "block") return *member;
  return *members.front();
}

std::string line_for(const BusyHolder& holder) {
  const auto who = to_valid_utf8(holder.who);
  const auto why = to_valid_utf8(holder.why);
  std::string line = who.empty() ? why : why.empty() ? who : who + " \u2014 " + why;
  if (line.empty() || !holder.delays_only) return line;
  // TRANSLATORS: after a program that holds the shutdown off for a few seconds at most, such as
  // "unattended-upgrade — Stop ongoing upgrades".
  return filled(tr("%s (only delays briefly)"), "%s", line);
}

}  // namespace

Busy read_busy(const std::vector<PowerHolder>& holders,
               std::optional<std::uint32_t> session_manager_pid) {
  std::vector<const PowerHolder*> kept;
  for (const auto& holder : holders) {
    if (!holds_off(holder)) continue;
    // The session manager's own lock, taken under the user's login name while an application
    // holds logging out off, stands for its applications, which are listed by themselves. The
    // pid is the login manager's record of who took it, not a claim of the taker's.
    if (holder.source == HolderSource::login_manager && session_manager_pid && holder.pid != 0 &&
        holder.pid == *session_manager_pid)
      continue;
    kept.push_back(&holder);
  }

  Busy busy;
  busy.holds_shutdown = std::any_of(kept.begin(), kept.end(), [](const PowerHolder* holder) {
    return holds_back_shutdown(*holder);
  });

  Groups groups(kept.size());
  std::unordered_map<std::string, std::size_t> named;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    auto join_name = [&](std::string_view name) {
      if (name.empty()) return;
      const auto [at, added] = named.emplace(name_key(name), i);
      if (!added) groups.join(at->second, i);
    };
    join_name(kept[i]->who);
    for (const auto& name : kept[i]->also_known_as) join_name(name);
  }

  std::vector<std::vector<const PowerHolder*>> members(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) members[groups.first(i)].push_back(kept[i]);
  for (const auto& group : members) {
    if (group.empty()) continue;
    const auto& shown = shown_member(group);
    BusyHolder holder{shown.who, shown.why, true};
    for (const auto* member : group) {
      if (holder.why.empty()) holder.why = member->why;
      holder.delays_only = holder.delays_only && member->mode == "delay";
    }
    busy.holders.push_back(std::move(holder));
  }
  // Those that stop the action outright matter more than those that only make it wait.
  std::stable_partition(busy.holders.begin(), busy.holders.end(),
                        [](const BusyHolder& holder) { return !holder.delays_only; });
  return busy;
}

HolderLines holder_lines(const Busy& busy) {
  HolderLines out;
  out.held = busy.holds_shutdown;
  std::unordered_set<std::string> seen;
  for (const auto& holder : busy.holders) {
    auto line = line_for(holder);
    if (line.empty() || !seen.insert(line).second) continue;
    if (out.lines.size() < holders_shown) {
      out.lines.push_back(std::move(line));
      out.delays_only.push_back(holder.delays_only);
    } else
      ++out.more;
  }
  return out;
}

nlohmann::json page_holders(const HolderLines& lines) {
  return {{"lines", lines.lines},
          {"delay", lines.delays_only},
          {"more", lines.more},
          {"moreText", lines.more > 0 ? more_text(lines.more) : std::string()},
          {"held", lines.held}};
}

}  // namespace dorvane::core
