#pragma once
// The one door into the overlay. Every event that concerns it goes in through `overlay_event`;
// the modules that follow its showings (the system watch, "Restart into…") hear of them as
// observers. Its state, with what that state's effects started (timers, the power request), is
// private to overlay.cpp. Event-loop thread only.

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "dorvane/core/overlay_state.hpp"
#include "dorvane/shell/app.hpp"
#include "dorvane/shell/builder.hpp"
#include "dorvane/shell/state.hpp"

namespace dorvane {

using core::OverlayAction;
using core::PowerAction;

inline constexpr const char* overlay_label = "overlay-main";

// Registers the overlay's state; without it every function below does nothing.
void manage_overlay(shell::StateMap& states);
void manage_overlay(shell::Builder& builder);

void create_overlay_windows(shell::App& app);

// Feeds one event to the overlay's state and carries out what it answers, in order, then tells
// the observers what changed. Answers why a power request that the event started could not be
// started, where one could not (its end reaches the state as a refusal all the same).
std::optional<std::string> overlay_event(shell::App& app, core::overlay::Event event);

// What the overlay is doing now, as its state says.
struct OverlayNow {
  core::overlay::Phase phase = core::overlay::Phase::hidden;
  bool shown = false;
  std::uint64_t showing = 0;  // the latest showing's number
  OverlayAction action = OverlayAction::shutdown;
  int seconds = core::default_countdown_seconds;        // the showing's countdown
  int usual_seconds = core::default_countdown_seconds;  // where a showing asks for no length
  std::optional<PowerAction> request;                   // the one in flight
  bool going_down = false;                              // the login manager says so
};
OverlayNow overlay_now(shell::App& app);

// The countdown's length where a showing does not ask for its own: the setting's.
void set_usual_countdown(shell::App& app, int seconds);

// What a module that follows the overlay hears, each after the event that brought it has been
// carried out. Any of them may be left empty.
struct ShowingObserver {
  // Showing number `showing` is on screen (again, where a refused hibernation brings it back).
  std::function<void(std::uint64_t showing)> started;
  // It is no longer: hidden, or replaced by the next.
  std::function<void(std::uint64_t showing)> ended;
  // A power request for `action` has been started in showing `showing`.
  std::function<void(std::uint64_t showing, PowerAction action)> request_started;
  // The system took a request and is on its way down with it: what it set stays.
  std::function<void(PowerAction action)> request_kept;
  // The program is ending, and the system is going down or not: what was set is taken back now
  // unless it is. Before the power request's own end (end_what_was_started).
  std::function<void(bool going_down)> quitting;
};
void observe_showings(shell::App& app, ShowingObserver observer);

// With the countdown's length for this showing, or the usual one, and its own heading where it
// has one (a schedule's "Shutting down at 23:30"). A schedule's showing does not end a power
// request the user pressed for since.
void show_overlay(shell::App& app, OverlayAction action, std::optional<int> seconds = {},
                  core::overlay::ShowSource source = core::overlay::ShowSource::user,
                  std::string heading = {});
// Esc, or a close of the window: whatever showing is on screen.
void cancel_and_hide(shell::App& app);
// The page's cancel, made in showing number `showing`.
void cancel_shutdown(shell::App& app, std::uint64_t showing);
// As the program ends, in this order: the observers take back what they set, then prepared
// updates set by a request still under way are taken back, then that request is ended, so that
// it does nothing later. The takings back are made at once: a call left to a worker would not
// outlive the program.
void end_what_was_started(shell::App& app);

// A call of one of the page's global functions, with `argument` as JSON in ASCII: what comes
// from outside never becomes script.
std::string page_call(std::string_view function, const nlohmann::json& argument = nullptr);
// The same with the showing as a second argument: `function(argument, showing)`.
std::string page_call(std::string_view function, const nlohmann::json& argument,
                      std::uint64_t showing);

}  // namespace dorvane
