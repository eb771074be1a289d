#include "dorvane/core/logged_in.hpp"

#include <algorithm>

#include "dorvane/core/i18n.hpp"
#include "dorvane/core/power_offers.hpp"

namespace dorvane::core {

std::string others_line(const std::vector<LoginSession>& sessions, unsigned own_uid) {
  std::vector<std::string> names;
  for (const auto& session : sessions) {
    // A login screen or a lock screen is no one's work; a closing session is already going.
    if (session.uid == own_uid || session.session_class != "user" || session.state == "closing")
      continue;
    auto name = session.remote ? filled(tr("%s (remote)"), "%s", session.user) : session.user;
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  if (names.empty()) return {};

  // TRANSLATORS: between the names of the people logged in.
  const std::string separator = tr(", ");
  std::string list;
  for (std::size_t i = 0; i < std::min(names.size(), others_named); ++i) {
    if (i > 0) list += separator;
    list += names[i];
  }
  if (names.size() > others_named) list += separator + more_text(names.size() - others_named);
  return filled(tr("Also logged in: %s"), "%s", list);
}

}  // namespace dorvane::core
