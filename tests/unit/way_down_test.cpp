// Which way a power-off or restart goes down, from what the session bus shows at that moment.

#include "dorvane/core/way_down.hpp"

#include <gtest/gtest.h>

namespace dorvane::core {
namespace {

using Names = std::vector<std::string>;

const Names gnome_session_methods = {"Inhibit",  "IsInhibited", "GetInhibitors",
                                     "Shutdown", "Reboot",      "Logout"};
const Names mate_session_methods = {"Inhibit",         "IsInhibited", "GetInhibitors",
                                    "RequestShutdown", "Shutdown",    "Logout"};
const Names cinnamon_session_methods = {"IsInhibited", "RequestShutdown", "RequestReboot",
                                        "Shutdown", "Reboot"};

struct Case {
  const char* name;
  SessionBusView bus;
  WayDown shutdown;
  WayDown restart;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const WayDown systemctl{};
const WayDown gnome_check{std::nullopt, true};

WayDown kde(std::string_view method) {
  return {SessionCall{"org.kde.Shutdown", "/Shutdown", "org.kde.Shutdown", method}};
}
WayDown xfce(std::string_view method) {
  return {SessionCall{"org.xfce.SessionManager", "/org/xfce/SessionManager",
                      "org.xfce.Session.Manager", method, true}};
}
WayDown lxqt(std::string_view method) {
  return {SessionCall{"org.lxqt.session", "/LXQtSession", "org.lxqt.session", method}};
}
WayDown gnome_request(std::string_view method) {
  return {SessionCall{"org.gnome.SessionManager", "/org/gnome/SessionManager",
                      "org.gnome.SessionManager", method}};
}

const Case cases[] = {
    {"NothingButTheBus", {{"org.freedesktop.DBus"}, {}, "sway", {}}, systemctl, systemctl},
    {"PlasmaRunning",
     {{"org.kde.Shutdown", "org.kde.KWin"}, {}, "KDE", {}},
     kde("logoutAndShutdown"),
     kde("logoutAndReboot")},
    {"PlasmaStartsItOnDemand",
     {{"org.kde.KWin"}, {"org.kde.Shutdown"}, "KDE", {}},
     kde("logoutAndShutdown"),
     kde("logoutAndReboot")},
    {"PlasmaNamedAmongOtherDesktops",
     {{}, {"org.kde.Shutdown"}, "ubuntu:kde", {}},
     kde("logoutAndShutdown"),
     kde("logoutAndReboot")},
    {"AnotherDesktopWithPlasmasServiceInstalled",
     {{"org.xfce.SessionManager"}, {"org.kde.Shutdown"}, "XFCE", {}},
     xfce("Shutdown"),
     xfce("Restart")},
    {"PlasmasServiceOnlyInstalledUnderSway",
     {{}, {"org.kde.Shutdown"}, "sway", {}},
     systemctl,
     systemctl},
    {"ADesktopNameThatOnlyContainsKde",
     {{}, {"org.kde.Shutdown"}, "KDEish", {}},
     systemctl,
     systemctl},
    {"Xfce", {{"org.xfce.SessionManager"}, {}, "XFCE", {}}, xfce("Shutdown"), xfce("Restart")},
    {"Lxqt", {{"org.lxqt.session"}, {}, "LXQt", {}}, lxqt("powerOff"), lxqt("reboot")},
    {"Cinnamon",
     {{"org.gnome.SessionManager"}, {}, "X-Cinnamon", cinnamon_session_methods},
     gnome_request("RequestShutdown"),
     gnome_request("RequestReboot")},
    {"MateRestartsAsGnomeDoes",
     {{"org.gnome.SessionManager"}, {}, "MATE", mate_session_methods},
     gnome_request("RequestShutdown"),
     gnome_check},
    {"Gnome",
     {{"org.gnome.SessionManager"}, {}, "GNOME", gnome_session_methods},
     gnome_check,
     gnome_check},
    {"GnomeSessionWhoseIntrospectionFailed",
     {{"org.gnome.SessionManager"}, {}, "GNOME", {}},
     gnome_check,
     gnome_check},
    {"GnomeSessionOnlyActivatableIsNotRunning",
     {{}, {"org.gnome.SessionManager", "org.xfce.SessionManager"}, "GNOME", {}},
     systemctl,
     systemctl},
};

class WayDownTable : public testing::TestWithParam<Case> {};

TEST_P(WayDownTable, ChoosesFromWhatTheBusShows) {
  const auto& c = GetParam();
  EXPECT_EQ(choose_way_down(c.bus, PowerAction::shutdown), c.shutdown);
  EXPECT_EQ(choose_way_down(c.bus, PowerAction::restart), c.restart);
}

TEST_P(WayDownTable, LeavesSleepToTheServiceManager) {
  for (auto action : {PowerAction::hibernate, PowerAction::suspend})
    EXPECT_EQ(choose_way_down(GetParam().bus, action), systemctl);
}

INSTANTIATE_TEST_SUITE_P(Buses, WayDownTable, testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DesktopIs, MatchesWholeEntriesInAnyCase) {
  EXPECT_TRUE(desktop_is("KDE", "KDE"));
  EXPECT_TRUE(desktop_is("kde", "KDE"));
  EXPECT_TRUE(desktop_is("ubuntu:KDE", "KDE"));
  EXPECT_TRUE(desktop_is("KDE:plasma", "KDE"));
  EXPECT_FALSE(desktop_is("", "KDE"));
  EXPECT_FALSE(desktop_is("KDEX", "KDE"));
  EXPECT_FALSE(desktop_is("ubuntu:GNOME", "KDE"));
  EXPECT_FALSE(desktop_is("K:DE", "KDE"));
}

}  // namespace
}  // namespace dorvane::core
