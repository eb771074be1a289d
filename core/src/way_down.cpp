#include "dorvane/core/way_down.hpp"

#include <algorithm>
#include <cctype>

namespace dorvane::core {
namespace {

constexpr std::string_view kde = "org.kde.Shutdown";
constexpr std::string_view xfce = "org.xfce.SessionManager";
constexpr std::string_view lxqt = "org.lxqt.session";
constexpr std::string_view gnome = "org.gnome.SessionManager";

bool has(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

bool same_letters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

SessionCall call(std::string_view name, std::string_view path, std::string_view interface,
                 std::string_view method, bool takes_allow_save = false) {
  return {name, path, interface, method, takes_allow_save};
}

}  // namespace

bool desktop_is(std::string_view current_desktop, std::string_view desktop) {
  while (true) {
    const auto end = current_desktop.find(':');
    if (same_letters(current_desktop.substr(0, end), desktop)) return true;
    if (end == std::string_view::npos) return false;
    current_desktop.remove_prefix(end + 1);
  }
}

WayDown choose_way_down(const SessionBusView& bus, PowerAction action) {
  if (!through_session(action)) return {};
  const bool restart = action == PowerAction::restart;

  // Plasma starts its shutdown service on demand; another desktop's activatable copy of it
  // would end a session that is not Plasma's.
  if (has(bus.owned, kde) || (has(bus.activatable, kde) && desktop_is(bus.current_desktop, "KDE")))
    return {call(kde, "/Shutdown", kde, restart ? "logoutAndReboot" : "logoutAndShutdown")};
  if (has(bus.owned, xfce))
    return {call(xfce, "/org/xfce/SessionManager", "org.xfce.Session.Manager",
                 restart ? "Restart" : "Shutdown", /*takes_allow_save=*/true)};
  if (has(bus.owned, lxqt))
    return {call(lxqt, "/LXQtSession", lxqt, restart ? "reboot" : "powerOff")};
  if (has(bus.owned, gnome)) {
    // MATE and Cinnamon ask their programs and go down without a dialog of their own. GNOME's
    // Shutdown would put its own sixty-second dialog over ours, so there the overlay asks
    // gnome-session who holds logging out off and goes to `systemctl` itself.
    const auto method = restart ? "RequestReboot" : "RequestShutdown";
    if (has(bus.gnome_methods, method))
      return {call(gnome, "/org/gnome/SessionManager", gnome, method)};
    return {std::nullopt, /*check_unsaved_work=*/true};
  }
  return {};
}

}  // namespace dorvane::core
