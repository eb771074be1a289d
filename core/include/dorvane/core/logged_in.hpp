#pragma once
// Other people logged in to this computer, who lose their work when it goes down: named on the
// overlay as the desktops' own power-off dialogs warn.

#include <cstddef>
#include <string>
#include <vector>

namespace dorvane::core {

// One of the login manager's sessions.
struct LoginSession {
  unsigned uid = 0;
  std::string user;
  bool remote = false;
  std::string session_class;  // "user", "greeter", "lock-screen", "background", ...
  std::string state;          // "online", "active", "closing"
};

inline constexpr std::size_t others_named = 3;

// "Also logged in: bob (remote), carol, and 2 more" for the people in `sessions` other than
// `own_uid` who sit at a session of their own that is not closing; empty when there are none.
// Each person is named once, and once more where they are also logged in from elsewhere.
std::string others_line(const std::vector<LoginSession>& sessions, unsigned own_uid);

}  // namespace dorvane::core
