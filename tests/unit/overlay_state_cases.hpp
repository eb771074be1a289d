/*
 * Gives the overlay's tests a small vocabulary, so that a row reads as events put in and effects
 * expected out. Events carry the number of a showing or a request, and expected effects must carry
 * the same number to match. Short sequences such as `counting` and `requested` bring the machine
 * to a known state, and `then` and `join` extend events and effects. Expected page data is made
 * with the program's own functions, so rows check when something is told and not how it is worded.
 */
#pragma once
// The events and effects that the overlay's state machine's tests are written in, and how an
// effect prints when a test fails.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "dorvane/core/overlay_state.hpp"

namespace dorvane::core::overlay {

// How effects print when a row fails.
inline std::ostream& operator<<(std::ostream& out, const Effect& effect) {
  // The branches must be `if constexpr`, since each reads members that only its own type has. The
  // last one takes whatever type is left and prints its timer: a new effect without a `timer`
  // member fails to compile here, but one with it would print as a stopped timer until it gets its
  // own branch.
  std::visit(
      [&](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, WindowEffect>)
          out << "window " << static_cast<int>(e.op);
        else if constexpr (std::is_same_v<T, PageEffect>)
          out << "page " << static_cast<int>(e.op);
        else if constexpr (std::is_same_v<T, StartCountdown>)
          out << "startCountdown " << action_word(e.action);
        else if constexpr (std::is_same_v<T, ResetCountdown>)
          out << "resetCountdown";
        else if constexpr (std::is_same_v<T, ShowRequest>)
          out << "showRequest " << power_word(e.action);
        else if constexpr (std::is_same_v<T, ShowRefusal>)
          out << "showRefusal " << power_word(e.action) << " " << e.reason
              << (e.anyway ? " (anyway)" : "");
        else if constexpr (std::is_same_v<T, ShowUnsaved>)
          out << "showUnsaved " << power_word(e.action) << " " << e.unsaved.size();
        else if constexpr (std::is_same_v<T, ShowNotAllowed>)
          out << "showNotAllowed " << power_word(e.action);
        else if constexpr (std::is_same_v<T, TellPage>)
          out << "tell page " << static_cast<int>(e.fact) << " " << e.data.dump();
        else if constexpr (std::is_same_v<T, StartRequest>)
          out << "start request " << e.id << " " << power_word(e.action)
              << (e.direct ? " (direct)" : "");
        else if constexpr (std::is_same_v<T, EndRequest>)
          out << "end request " << e.id << (e.kept ? " (kept)" : "");
        else if constexpr (std::is_same_v<T, StartTimer>)
          out << "start timer " << static_cast<int>(e.timer);
        else
          out << "stop timer " << static_cast<int>(e.timer);
      },
      effect);
  return out;
}

namespace cases {

using namespace std::chrono_literals;

// Asks by hand: the length of the countdown and the source keep their defaults, unlike in
// `scheduled` below.
const Event show_shutdown = ShowRequested{OverlayAction::shutdown};
const Event show_restart = ShowRequested{OverlayAction::restart};
// A schedule's moment come, for a power-off.
const Event scheduled = ShowRequested{OverlayAction::shutdown, 15, ShowSource::schedule};
const Event esc = CancelRequested{};
// The page's presses, made in the first showing.
const Event confirm_shutdown = PowerRequested{PowerAction::shutdown, 1};
// The 1 is the number of the showing the press was made in. After the overlay has been hidden and
// shown again, the same event stands for a late press from the earlier showing.
const Event confirm_restart = PowerRequested{PowerAction::restart, 1};
const Event hibernate = PowerRequested{PowerAction::hibernate, 1};
const Event suspend = PowerRequested{PowerAction::suspend, 1};
const Event quit = QuitRequested{};
// The system announces that it is going down, whoever asked for it.
const Event going_down = PreparingForShutdown{true};
const Event ready = PageReady{};
const Event lost = PageLost{};
// The page has stopped answering; `answers` is the same event with the opposite value.
const Event hangs = PageResponsive{false};
const Event answers = PageResponsive{true};
const Event on_screen = WindowShown{};
// The ways a request can end. The ID must be that of the `StartRequest` it answers, and requests
// count from 1.
inline Event done(std::uint64_t id) { return RequestEnded{id, Outcome::done, {}}; }
inline Event refused(std::uint64_t id) { return RequestEnded{id, Outcome::refused, "inhibited"}; }
inline Event killed(std::uint64_t id) { return RequestEnded{id, Outcome::ended, "SIGKILL"}; }
inline Event handed_over(std::uint64_t id) { return RequestEnded{id, Outcome::handed_over, {}}; }
// Neither done nor refused: unsaved work holds the request up, and the last member lists it line
// by line.
inline Event held(std::uint64_t id) {
  return RequestEnded{id, Outcome::held, {}, false, {"Text Editor \u2014 Unsaved document"}};
}
// The session manager said no; `systemctl` may still be asked.
inline Event session_refused(std::uint64_t id) {
  return RequestEnded{id, Outcome::refused, "must be in idle state", true};
}
// Pressed in the first showing.
const Event anyway = AnywayRequested{1};
// Timers do not run in these tests. Time passes only when a row puts this event in.
inline Event fired(Timer timer) { return TimerFired{timer}; }
// The system's word for showing number `showing`.
inline Event forbids_shutdown(std::uint64_t showing) { return SystemAllows{showing, false, true}; }
// The two flags are shutdown first, then restart, so this one leaves the power-off allowed.
inline Event forbids_restart(std::uint64_t showing) { return SystemAllows{showing, true, false}; }

const Effect show{WindowEffect{WindowOp::show}};
const Effect focus{WindowEffect{WindowOp::focus}};
const Effect hide{WindowEffect{WindowOp::hide}};
const Effect let_go{WindowEffect{WindowOp::let_go}};
const Effect take_back{WindowEffect{WindowOp::take_back}};
const Effect load{PageEffect{PageOp::load}};
const Effect end_page{PageEffect{PageOp::end}};
const Effect reset{ResetCountdown{}};
// Effects with a parameter are functions, those without are constants.
inline Effect count(OverlayAction action) { return StartCountdown{action}; }
inline Effect start(std::uint64_t id, PowerAction action) { return StartRequest{id, action}; }
// The third member marks the second attempt, which goes past the session manager.
inline Effect start_direct(std::uint64_t id, PowerAction action) {
  return StartRequest{id, action, true};
}
// Carries the same line as `held`, as the overlay passes on what the request reported without
// changing it.
const Effect unsaved_shutdown{
    ShowUnsaved{PowerAction::shutdown, {"Text Editor \u2014 Unsaved document"}}};
// Without the second member set, the request is cleaned up in full; `kept` below is the other
// ending.
inline Effect end(std::uint64_t id) { return EndRequest{id}; }
// Over with the system on its way down: what it set stays.
inline Effect kept(std::uint64_t id) { return EndRequest{id, true}; }
inline Effect start_timer(Timer timer, std::chrono::milliseconds after) {
  return StartTimer{timer, after};
}
inline Effect stop_timer(Timer timer) { return StopTimer{timer}; }

// What the system says of showing number `showing`.
const Abilities everything{Ability::yes, Ability::yes, Ability::yes, Ability::yes};
// Differs from `everything` in the first ability alone.
const Abilities forbidding{Ability::no, Ability::yes, Ability::yes, Ability::yes};
inline Event offers(std::uint64_t showing) { return OffersRead{showing, everything}; }
inline Event forbidding_offers(std::uint64_t showing) { return OffersRead{showing, forbidding}; }
// Relies on `everything` being defined above: constants in one file are initialised in the order
// they stand.
const Effect tell_offers{TellPage{PageFact::offers, page_offers(everything)}};
const PowerHolder backup{"shutdown", "Backup", "Copying", "block"};
// No session manager PID is given, and `tell_holders` passes none to `read_busy` either, so what
// goes in and what is expected are read by the same rules.
inline Event holders(std::uint64_t showing, std::vector<PowerHolder> holders) {
  return HoldersRead{showing, std::move(holders), std::nullopt};
}
// Takes holders through the same three steps as the program: once each, then as lines, then as the
// page's data.
inline Effect tell_holders(const std::vector<PowerHolder>& holders) {
  return TellPage{PageFact::holders, page_holders(holder_lines(read_busy(holders)))};
}
const std::optional<OfflineUpdates> prepared = OfflineUpdates{true, false, false};

// The default settings. The timers below take their lengths from here, so a changed default needs
// no change in the rows, but this line has to stay above them.
const Settings settings{};
const Effect stop_unresponsive = stop_timer(Timer::page_unresponsive);
const Effect stop_pending = stop_timer(Timer::request_pending);
// Runs while a request has no answer yet; `let_go_after` is how long that may last.
const Effect start_pending = start_timer(Timer::request_pending, settings.let_go_after);
const Effect start_unresponsive =
    start_timer(Timer::page_unresponsive, settings.unresponsive_grace);

// Started when the overlay is hidden, as the last effect in `hiding`; `rest_page` is the effect on
// the page itself.
const Effect start_rest = start_timer(Timer::page_rest, settings.rest_page_after);
const Effect rest_page{PageEffect{PageOp::rest}};

// What hiding a ready page does.
const Effects hiding = {hide, reset, stop_unresponsive, stop_pending, start_rest};

// Keeps the order of the parts and of the effects within them. Joining `hiding`, which has five,
// with one more effect gives six, the new one last.
inline Effects join(std::initializer_list<Effects> parts) {
  Effects all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A counting overlay on screen, its page ready.
const std::vector<Event> counting = {ready, show_shutdown, on_screen};
// The power-off asked for and waiting: request 1.
const std::vector<Event> requested = {ready, show_shutdown, on_screen, confirm_shutdown};
// A refused hibernation showing why: request 1.
const std::vector<Event> hibernation_refused = {ready, show_shutdown, on_screen, hibernate,
                                                refused(1)};

// Takes the first sequence by value, so that the shared constants stay as they are and can begin
// any number of rows.
inline std::vector<Event> then(std::vector<Event> before, std::initializer_list<Event> more) {
  before.insert(before.end(), more);
  return before;
}

}  // namespace cases
}  // namespace dorvane::core::overlay
