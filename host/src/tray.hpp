#pragma once
// The tray icon and its menu: what is scheduled with a way to cancel it, "Shut down in…",
// "Restart", "Restart into…" where the computer offers it, and "Quit". The menu follows the
// schedule, the login manager's own scheduled shutdown and whether anyone holds a power-off back.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "dorvane/shell/app.hpp"
#include "dorvane/shell/logind_schedule.hpp"
#include "dorvane/shell/players.hpp"

namespace dorvane {

// Registered as shared host state; used on the event-loop thread only.
struct TrayState {
  std::optional<shell::LogindSchedule> logind;
  bool held = false;     // someone holds a power-off back
  bool playing = false;  // a media player is playing
  // Followed for as long as the tray is up, so that "When playback ends" is offered while it
  // means something. Players tell of their changes: nothing is read meanwhile.
  std::unique_ptr<shell::PlayerWatch> players;
  std::string shown;  // the menu's texts as last put up, to put up only a change
  bool reading = false;
  unsigned polls = 0;
};

// How often the login manager's schedule and the holders are read again.
inline constexpr std::chrono::seconds tray_poll{5};
// Every this many readings, what the login manager offers to restart into is read too.
inline constexpr unsigned boot_poll_every = 12;

// Builds the items, the menu and the icon; the first failure is returned.
shell::Status build_tray(shell::App& app);
// Puts the menu and the tooltip up again for what is scheduled now.
void refresh_tray(shell::App& app);

// "Shutting down at 23:30" for the login manager's scheduled shutdown.
std::string logind_schedule_text(const shell::LogindSchedule& schedule);

void on_menu_event(shell::App& app, const shell::MenuEvent& event);
void on_tray_icon_event(shell::App& app, const shell::TrayIconEvent& event);

}  // namespace dorvane
