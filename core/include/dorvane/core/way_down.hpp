#pragma once
// The way a power-off or restart goes down: through the desktop's session manager where one runs,
// so that programs with unsaved work are asked first, or straight to the service manager.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dorvane/core/overlay_action.hpp"

namespace dorvane::core {

// What the session bus shows at the moment of a request.
struct SessionBusView {
  std::vector<std::string> owned;        // names with an owner now
  std::vector<std::string> activatable;  // names the bus starts on demand
  std::string current_desktop;           // XDG_CURRENT_DESKTOP, colon-separated
  // The methods of gnome-session's interface as its introspection lists them; read only where
  // the name has an owner.
  std::vector<std::string> gnome_methods;
};

// A method call on the session bus that hands the end of the session to its manager.
struct SessionCall {
  std::string_view name;
  std::string_view path;
  std::string_view interface;
  std::string_view method;
  bool takes_allow_save = false;  // one boolean argument: whether the session may be saved
  bool operator==(const SessionCall&) const = default;
};

struct WayDown {
  // Unset: `systemctl` is run.
  std::optional<SessionCall> call;
  // GNOME: before `systemctl`, ask gnome-session whether an application holds off logging out.
  bool check_unsaved_work = false;
  bool operator==(const WayDown&) const = default;
};

// Xfce's own log-out dialog saves the session unless told not to.
inline constexpr bool xfce_allow_save = true;

// Whether the session bus is looked at for `action` at all: only a power-off or a restart goes
// through the desktop's session manager; hibernation and sleep go straight to `systemctl`.
constexpr bool through_session(PowerAction action) {
  return action == PowerAction::shutdown || action == PowerAction::restart;
}

// What does not go through the session comes back as `systemctl`'s.
WayDown choose_way_down(const SessionBusView& bus, PowerAction action);

// Whether XDG_CURRENT_DESKTOP names `desktop` among its entries, in any letter case.
bool desktop_is(std::string_view current_desktop, std::string_view desktop);

}  // namespace dorvane::core
