#pragma once
// The overlay window, and the one owner of the overlay's state: every event that concerns the
// overlay is fed to it here, and what it answers is carried out here.

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>

#include "dorvane/core/overlay_state.hpp"
#include "dorvane/shell/app.hpp"
#include "power.hpp"
#include "system_watch.hpp"

namespace dorvane {

using core::OverlayAction;
using core::PowerAction;

inline constexpr const char* overlay_label = "overlay-main";

// The overlay's state with what its effects started: timers and the power request.
// Registered as shared host state; used on the event-loop thread only.
struct OverlayControl {
  core::overlay::OverlayState state;
  std::map<core::overlay::Timer, shell::App::TimerId> timers;
  PowerRequest request;  // what the request in flight started
  // Events raised while effects are being carried out wait their turn here.
  std::deque<core::overlay::Event> pending;
  bool handling = false;
  // Why the latest power request could not be started, for the command that asked.
  std::optional<std::string> start_error;
  SystemWatch watch;
  // The countdown's length where a showing does not ask for its own.
  int countdown_seconds = core::overlay::default_countdown_seconds;
};

// A call of one of the page's global functions, with `argument` as JSON in ASCII: what comes
// from outside never becomes script.
std::string page_call(std::string_view function, const nlohmann::json& argument = nullptr);
// The same with the showing as a second argument: `function(argument, showing)`.
std::string page_call(std::string_view function, const nlohmann::json& argument,
                      std::uint64_t showing);

void create_overlay_windows(shell::App& app);

// Feeds one event to the overlay's state and carries out what it answers, in order. Event-loop
// thread only; without a registered OverlayControl nothing happens.
void overlay_event(shell::App& app, core::overlay::Event event);

// With the countdown's length for this showing, or the setting's, and its own heading where it
// has one (a schedule's "Shutting down at 23:30"). A schedule's showing does not end a power
// request the user pressed for since.
void show_overlay(shell::App& app, OverlayAction action, std::optional<int> seconds = {},
                  core::overlay::ShowSource source = core::overlay::ShowSource::user,
                  std::string heading = {});
// Esc, or a close of the window: whatever showing is on screen.
void cancel_and_hide(shell::App& app);
// The page's cancel, made in showing number `showing`.
void cancel_shutdown(shell::App& app, std::uint64_t showing);
// As the program ends: a power request still waiting is ended, so that it does nothing later.
void end_what_was_started(shell::App& app);

}  // namespace dorvane
