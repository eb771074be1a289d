// The overlay's state machine: the orderings that once powered off unasked or froze the overlay,
// each as a row, and every short sequence of events checked against what it guarantees.

#include "dorvane/core/overlay_state.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace dorvane::core::overlay {

// How effects print when a row fails.
std::ostream& operator<<(std::ostream& out, const Effect& effect) {
  // Each type is printed by a branch chosen at compile time, because a member such as anyway
  // exists in only some of them. StopTimer lands in the last else; a new effect type with a timer
  // member would compile there too and print as a stop, so it needs a branch of its own.
  std::visit(
      [&](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        // Operations are printed as the enumerator's number, which has to be looked up in the enum
        // when a row fails.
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

namespace {

using namespace std::chrono_literals;

// Neither length nor source is given, so both keep their defaults; a row that needs another length
// writes ShowRequested out, as with the 42 for a restart.
const Event show_shutdown = ShowRequested{OverlayAction::shutdown};
const Event show_restart = ShowRequested{OverlayAction::restart};
// A schedule's moment come, for a power-off.
const Event scheduled = ShowRequested{OverlayAction::shutdown, 15, ShowSource::schedule};
// Names no showing, so it cancels whichever one is up. The page's own cancel is written
// CancelRequested{1}, and the rows expect that one to be dropped once showing 2 has begun.
const Event esc = CancelRequested{};
// The page's presses, made in the first showing.
const Event confirm_shutdown = PowerRequested{PowerAction::shutdown, 1};
// The 1 is a showing number, not a request id. After esc and another show the machine is in
// showing 2, and these same presses are stale.
const Event confirm_restart = PowerRequested{PowerAction::restart, 1};
// Unlike a power-off or restart, this hides the overlay before its request starts, and no pending
// timer is expected with it.
const Event hibernate = PowerRequested{PowerAction::hibernate, 1};
const Event suspend = PowerRequested{PowerAction::suspend, 1};
// Ends a request that waits but leaves the phase as it was; with nothing waiting it has no
// effects.
const Event quit = QuitRequested{};
// Decides how a killed request is read: after this event the signal counts as the system going
// down and the end is kept, without it the same signal is shown as a refusal.
const Event going_down = PreparingForShutdown{true};
const Event ready = PageReady{};
const Event lost = PageLost{};
// While the overlay is shown this starts the grace timer. While it is hidden nothing happens until
// the next showing, which then starts the timer after show and focus.
const Event hangs = PageResponsive{false};
// Stops the grace timer. If the timer fires first, the page is ended instead and the PageLost that
// follows brings the reload.
const Event answers = PageResponsive{true};
const Event on_screen = WindowShown{};
// The machine numbers its requests from 1, so a row must name the right one: once a press has
// replaced request 1, the live id is 2. An end that arrives after Esc has already ended its
// request changes nothing.
Event done(std::uint64_t id) { return RequestEnded{id, Outcome::done, {}}; }
// The reason reaches ShowRefusal unchanged. The fourth field is left out, and such a refusal does
// not open the anyway press.
Event refused(std::uint64_t id) { return RequestEnded{id, Outcome::refused, "inhibited"}; }
Event killed(std::uint64_t id) { return RequestEnded{id, Outcome::ended, "SIGKILL"}; }
// Kept like done, but the overlay also hides, and a later confirm starts nothing.
Event handed_over(std::uint64_t id) { return RequestEnded{id, Outcome::handed_over, {}}; }
// The title has to be the same text as in unsaved_shutdown, since effects are compared by value.
// The fourth field is false, yet anyway is open afterwards: being held is enough.
Event held(std::uint64_t id) {
  return RequestEnded{id, Outcome::held, {}, false, {"Text Editor \u2014 Unsaved document"}};
}
// The session manager said no; `systemctl` may still be asked.
Event session_refused(std::uint64_t id) {
  // The true is what opens anyway after a refusal; it comes back as the last field of the expected
  // ShowRefusal.
  return RequestEnded{id, Outcome::refused, "must be in idle state", true};
}
// Pressed in the first showing.
const Event anyway = AnywayRequested{1};
// Timers do not run in these tests: an expiry is sent by hand, so a row can also send one that no
// longer matters, such as the rest timer after a new showing, and expect nothing.
Event fired(Timer timer) { return TimerFired{timer}; }
// The system's word for showing number `showing`.
Event forbids_shutdown(std::uint64_t showing) { return SystemAllows{showing, false, true}; }
// The flags after the showing number are power-off and restart, in that order. A no to restart
// leaves a power-off countdown running and only matters once restart is pressed, which is then
// answered with ShowNotAllowed.
Event forbids_restart(std::uint64_t showing) { return SystemAllows{showing, true, false}; }

// A showing answers with show and then focus; lists are compared in order, so the two may not be
// swapped.
const Effect show{WindowEffect{WindowOp::show}};
const Effect focus{WindowEffect{WindowOp::focus}};
const Effect hide{WindowEffect{WindowOp::hide}};
// Expected once the pending timer fires. The overlay stays shown, so the phase does not change
// with it.
const Effect let_go{WindowEffect{WindowOp::let_go}};
// Expected only after let_go: a refusal that comes before the pending timer has fired ends the
// request without it.
const Effect take_back{WindowEffect{WindowOp::take_back}};
// Answers a lost page for as long as the reload budget lasts; after that the overlay hides, and
// the next showing asks for the page again.
const Effect load{PageEffect{PageOp::load}};
// Ending a hanging page does not load it: the load is the answer to the PageLost that comes after.
const Effect end_page{PageEffect{PageOp::end}};
const Effect reset{ResetCountdown{}};
// Leaves the length at its default, so the row for the next showing also proves that the 42 of the
// one before is not carried over.
Effect count(OverlayAction action) { return StartCountdown{action}; }
// The direct flag, the prepared updates and the tick stay at their defaults. A row that has
// updates must write StartRequest out in full, or the comparison fails.
Effect start(std::uint64_t id, PowerAction action) { return StartRequest{id, action}; }
// The answer to anyway: it goes past the session manager that held or refused the request before.
Effect start_direct(std::uint64_t id, PowerAction action) { return StartRequest{id, action, true}; }
const Effect unsaved_shutdown{
    ShowUnsaved{PowerAction::shutdown, {"Text Editor \u2014 Unsaved document"}}};
// What the request set is taken back; expected for refusals, Esc, quit, a new showing and a
// request replaced by another.
Effect end(std::uint64_t id) { return EndRequest{id}; }
// Over with the system on its way down: what it set stays.
Effect kept(std::uint64_t id) { return EndRequest{id, true}; }
// The delay is part of the compared value, so the right timer with another length still fails the
// row.
Effect start_timer(Timer timer, std::chrono::milliseconds after) {
  return StartTimer{timer, after};
}
Effect stop_timer(Timer timer) { return StopTimer{timer}; }

// What the system says of showing number `showing`.
const Abilities everything{Ability::yes, Ability::yes, Ability::yes, Ability::yes};
// The first ability is the power-off. Offers like these stop a power-off countdown just as
// forbids_shutdown does, after the page has been told of them.
const Abilities forbidding{Ability::no, Ability::yes, Ability::yes, Ability::yes};
// The showing number ties the answer to the showing it was read for: with showing 2 up, offers(1)
// is dropped.
Event offers(std::uint64_t showing) { return OffersRead{showing, everything}; }
Event forbidding_offers(std::uint64_t showing) { return OffersRead{showing, forbidding}; }
// The expected data comes from page_offers itself, so the rows check when the page is told, not
// how the data is worded.
const Effect tell_offers{TellPage{PageFact::offers, page_offers(everything)}};
const PowerHolder backup{"shutdown", "Backup", "Copying", "block"};
// A list, even an empty one, means the holders were read. HoldersRead without a list means they
// were not, and the page hears of that only if it was told of holders before.
Event holders(std::uint64_t showing, std::vector<PowerHolder> holders) {
  return HoldersRead{showing, std::move(holders), std::nullopt};
}
// An empty list gives the data for no holders, which the page must hear when the holders it knows
// of can no longer be read.
Effect tell_holders(const std::vector<PowerHolder>& holders) {
  return TellPage{PageFact::holders, page_holders(holder_lines(read_busy(holders)))};
}
// The rows expect this very value back inside StartRequest, next to the state of the tick box.
const std::optional<OfflineUpdates> prepared = OfflineUpdates{true, false, false};

// Has to stand above the timers below, which read their delays from it while the constants are
// initialized in order. The delays must also be those of a default OverlayState, since that is
// what the rows run.
const Settings settings{};
// Expected on a hide even when no page was hanging; the timer need not be running to be stopped.
const Effect stop_unresponsive = stop_timer(Timer::page_unresponsive);
// Esc on a waiting request gives this twice, once for the request's end and once as part of
// hiding, and the rows expect both.
const Effect stop_pending = stop_timer(Timer::request_pending);
// Goes with a power-off or restart, direct or not.
const Effect start_pending = start_timer(Timer::request_pending, settings.let_go_after);
const Effect start_unresponsive =
    start_timer(Timer::page_unresponsive, settings.unresponsive_grace);

// Its firing counts only while the overlay is still hidden and the page has loaded; after a new
// showing, or with the page still loading, it has no effect.
const Effect start_rest = start_timer(Timer::page_rest, settings.rest_page_after);
// A page at rest is not a lost one: a PageLost that follows is ignored, and the next showing
// brings the page back without a load effect or a reload spent.
const Effect rest_page{PageEffect{PageOp::rest}};

// What hiding a ready page does.
const Effects hiding = {hide, reset, stop_unresponsive, stop_pending, start_rest};

// Keeps the order of its parts: join({{end(1), stop_pending}, hiding}) gives seven effects, the
// end first and start_rest last.
Effects join(std::initializer_list<Effects> parts) {
  Effects all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// One ordering: the events in before bring a new machine to the situation, event is the one
// judged, and effects and phase are what must come of it.
struct Row {
  // Becomes part of the test's name, so it should keep to letters and digits and be unique in the
  // table; GoogleTest rejects spaces and duplicates.
  const char* name;
  std::vector<Event> before;  // from a new machine whose page has not loaded yet
  Event event;
  // The whole answer in order, with nothing left out; an empty list says that the event must have
  // no effects.
  Effects effects;
  // Catches what the effects cannot show: a refusal while the page reloads sends the page nothing,
  // yet must leave the phase at stopped.
  Phase phase;
};

// A counting overlay on screen, its page ready.
const std::vector<Event> counting = {ready, show_shutdown, on_screen};
// The power-off asked for and waiting: request 1.
const std::vector<Event> requested = {ready, show_shutdown, on_screen, confirm_shutdown};
// A refused hibernation showing why: request 1.
const std::vector<Event> hibernation_refused = {ready, show_shutdown, on_screen, hibernate,
                                                refused(1)};

// Works on its own copy of before, so counting and requested stay unchanged for the other rows.
std::vector<Event> then(std::vector<Event> before, std::initializer_list<Event> more) {
  before.insert(before.end(), more);
  return before;
}

// GoogleTest finds this by name and prints the row with it; otherwise a failure would show the
// struct's raw bytes.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// Holds no state: each row gets a new machine in the test body.
class OverlayStateRows : public testing::TestWithParam<Row> {};

TEST_P(OverlayStateRows, AnswersWithTheseEffects) {
  const Row& row = GetParam();
  OverlayState state;
  const auto t0 = Clock::time_point{};
  // The effects of these events are dropped, so a fault here shows only through the final answer.
  // All events share one instant, which makes several losses in a row count against the reload
  // budget together.
  for (const auto& event : row.before) state.handle(event, t0);
  // Handles the judged event as part of the comparison, so it has to stay ahead of the phase
  // check.
  EXPECT_EQ(state.handle(row.event, t0), row.effects);
  EXPECT_EQ(state.phase(), row.phase);
}

// Each row compares the full list, so a new one needs the exact order. Take
// AnotherPressReplacesTheWaitingRequest: requested has started request 1 and the pending timer has
// let go of the screen. The restart press must then end request 1, stop its timer, take the screen
// back, start request 2 with a new timer and show it. The end stands before the start because only
// one request may be in flight, and take_back appears only because of the let_go before it.
const Row rows[] = {
    // Showing and the one start of a countdown.
    {"ShowingWaitsForTheWindowBeforeCounting",
     {ready},
     show_shutdown,
     {show, focus},
     Phase::counting},
    {"TheWindowOnScreenStartsTheCountdown",
     {ready, show_restart},
     on_screen,
     {count(OverlayAction::restart)},
     Phase::counting},
    {"APageReadyAfterTheWindowStartsTheCountdown",
     {show_shutdown, on_screen},
     ready,
     {count(OverlayAction::shutdown)},
     Phase::counting},
    {"TheWindowShownAgainDoesNotStartASecondCountdown", counting, on_screen, {}, Phase::counting},
    // The countdown's length is the showing's own: a later one without it is back at 15.
    {"AShowingCountsDownForTheLengthItWasAskedFor",
     {ready, ShowRequested{OverlayAction::restart, 42}},
     on_screen,
     {StartCountdown{OverlayAction::restart, 42}},
     Phase::counting},
    {"TheNextShowingHasTheUsualLength",
     {ready, ShowRequested{OverlayAction::shutdown, 42}, on_screen, show_shutdown},
     on_screen,
     {count(OverlayAction::shutdown)},
     Phase::counting},
    {"ShowingWhileShownCountsAgainFromTheTop",
     then(counting, {show_restart}),
     on_screen,
     {count(OverlayAction::restart)},
     Phase::counting},
    {"APageLoadedWhileHiddenStaysStill", {}, ready, {}, Phase::hidden},

    // A later launch meeting an Esc.
    {"EscBeforeTheWindowIsOnScreen", {ready, show_shutdown}, esc, hiding, Phase::hidden},
    {"TheWindowReportedAfterEscStartsNothing",
     {ready, show_shutdown, esc},
     on_screen,
     {},
     Phase::hidden},
    {"AShowingAfterEscCountsAgain",
     then(counting, {esc, show_shutdown}),
     on_screen,
     {count(OverlayAction::shutdown)},
     Phase::counting},
    {"EscOnAHiddenOverlayDoesNothing", {ready}, esc, {}, Phase::hidden},

    // The page's zero and clicks.
    {"ConfirmStartsOneRequest",
     counting,
     confirm_shutdown,
     {start(1, PowerAction::shutdown), start_pending},
     Phase::requested},
    {"AZeroFromACancelledShowingIsDroppedInTheNext",
     then(counting, {esc, show_shutdown, on_screen}),
     confirm_shutdown,
     {},
     Phase::counting},
    {"ACancelFromAnEarlierShowingLeavesTheNextShown",
     then(counting, {esc, show_shutdown, on_screen}),
     CancelRequested{1},
     {},
     Phase::counting},
    {"ThePagesCancelForThisShowingHides", counting, CancelRequested{1}, hiding, Phase::hidden},
    {"AConfirmAtZeroAfterACancelIsIgnored",
     then(counting, {esc}),
     confirm_shutdown,
     {},
     Phase::hidden},
    {"ASecondConfirmInTheShowingIsIgnored",
     then(requested, {done(1)}),
     confirm_restart,
     {},
     Phase::requested},
    {"TheSamePressWhileItsRequestWaitsStartsNoSecond",
     requested,
     confirm_shutdown,
     {},
     Phase::requested},
    {"AnotherPressReplacesTheWaitingRequest",
     then(requested, {fired(Timer::request_pending)}),
     confirm_restart,
     {end(1), stop_pending, take_back, start(2, PowerAction::restart), start_pending,
      ShowRequest{PowerAction::restart}},
     Phase::requested},
    {"ThePictureWhileARestartWaitsPowersOffAndSaysSo",
     {ready, show_restart, on_screen, confirm_restart},
     confirm_shutdown,
     {end(1), stop_pending, start(2, PowerAction::shutdown), start_pending,
      ShowRequest{PowerAction::shutdown}},
     Phase::requested},
    {"HibernateReplacesAWaitingPowerOff", requested, hibernate,
     join({{end(1), stop_pending}, hiding, {start(2, PowerAction::hibernate)}}), Phase::hidden},
    {"HibernateHidesThenAsks", counting, hibernate,
     join({hiding, {start(1, PowerAction::hibernate)}}), Phase::hidden},
    {"HibernateAfterAPowerOffWasTaken", then(requested, {done(1)}), hibernate,
     join({hiding, {start(2, PowerAction::hibernate)}}), Phase::hidden},
    {"SleepHidesThenAsks", counting, suspend, join({hiding, {start(1, PowerAction::suspend)}}),
     Phase::hidden},
    {"ARefusedSleepShowsTheOverlayStopped",
     then(counting, {suspend}),
     refused(1),
     {end(1), stop_pending, show, focus, ShowRefusal{PowerAction::suspend, "inhibited"}},
     Phase::stopped},

    // What the system says it does not allow.
    {"ANoToTheCountedActionStopsItAtOnce",
     counting,
     forbids_shutdown(1),
     {ShowNotAllowed{PowerAction::shutdown}},
     Phase::stopped},
    {"ANoToTheOtherActionLeavesTheCountdown", counting, forbids_restart(1), {}, Phase::counting},
    {"ANoForAnEarlierShowingIsIgnored",
     then(counting, {esc, show_shutdown, on_screen}),
     forbids_shutdown(1),
     {},
     Phase::counting},
    {"ANoWhileHiddenIsIgnored", then(counting, {esc}), forbids_shutdown(1), {}, Phase::hidden},
    {"AnActionNotAllowedIsNotAskedFor",
     then(counting, {forbids_restart(1)}),
     confirm_restart,
     {ShowNotAllowed{PowerAction::restart}},
     Phase::stopped},
    {"TheAllowedActionStillRunsAfterANo",
     then(counting, {forbids_shutdown(1)}),
     confirm_restart,
     {start(1, PowerAction::restart), start_pending},
     Phase::requested},
    {"SleepStillRunsAfterANo", then(counting, {forbids_shutdown(1)}), suspend,
     join({hiding, {start(1, PowerAction::suspend)}}), Phase::hidden},
    {"ANoBeforeThePageIsReadyIsToldOnceItIs",
     {show_shutdown, on_screen, forbids_shutdown(1)},
     ready,
     {ShowNotAllowed{PowerAction::shutdown}},
     Phase::stopped},
    {"TheNoIsToldToAReloadedPage",
     then(counting, {forbids_shutdown(1), lost}),
     ready,
     {ShowNotAllowed{PowerAction::shutdown}},
     Phase::stopped},
    {"TheNextShowingCountsUntilTheSystemSaysAgain",
     then(counting, {forbids_shutdown(1), esc, show_shutdown}),
     on_screen,
     {count(OverlayAction::shutdown)},
     Phase::counting},

    // Requests that wait, and how they end.
    {"AWaitingRequestLetsGoOfTheScreen",
     requested,
     fired(Timer::request_pending),
     {let_go},
     Phase::requested},
    {"EscEndsAWaitingRequest", then(requested, {fired(Timer::request_pending)}), esc,
     join({{end(1), stop_pending}, hiding}), Phase::hidden},
    {"TheEndOfARequestEndedByEscChangesNothing",
     then(requested, {esc}),
     killed(1),
     {},
     Phase::hidden},
    {"ALateRefusalAfterEscChangesNothing", then(requested, {esc}), refused(1), {}, Phase::hidden},
    {"AShowingEndsAWaitingRequest",
     requested,
     show_shutdown,
     {end(1), stop_pending, show, focus},
     Phase::counting},
    {"ARefusalTakesTheScreenBackAndSaysWhy",
     then(requested, {fired(Timer::request_pending)}),
     refused(1),
     {end(1), stop_pending, take_back, ShowRefusal{PowerAction::shutdown, "inhibited"}},
     Phase::stopped},
    {"AfterARefusalTheSameShowingMayTryAgain",
     then(requested, {refused(1)}),
     confirm_restart,
     {start(2, PowerAction::restart), start_pending},
     Phase::requested},
    {"ARefusedHibernationShowsTheOverlayStopped",
     then(counting, {hibernate}),
     refused(1),
     {end(1), stop_pending, show, focus, ShowRefusal{PowerAction::hibernate, "inhibited"}},
     Phase::stopped},
    {"ATakenPowerOffKeepsTheOverlayAtZero",
     requested,
     done(1),
     {kept(1), stop_pending},
     Phase::requested},
    {"ASignalWhileTheSystemStaysUpIsARefusal",
     requested,
     killed(1),
     {end(1), stop_pending, ShowRefusal{PowerAction::shutdown, "SIGKILL"}},
     Phase::stopped},
    {"ASignalAsTheSystemGoesDownKeepsTheOverlayAtZero",
     then(requested, {going_down}),
     killed(1),
     {kept(1), stop_pending},
     Phase::requested},
    // A schedule's moment while a request the user pressed for waits: the request goes on, and
    // is still the one whose end is told; with nothing waiting, the moment shows as a launch does.
    {"AScheduledMomentLeavesAWaitingRequestAlone",
     then(requested, {fired(Timer::request_pending)}),
     scheduled,
     {},
     Phase::requested},
    {"AScheduledMomentLeavesAWaitingHibernationHidden",
     then(counting, {hibernate}),
     scheduled,
     {},
     Phase::hidden},
    {"TheRequestAScheduledMomentLeftAloneStillEnds",
     then(requested, {scheduled}),
     refused(1),
     {end(1), stop_pending, ShowRefusal{PowerAction::shutdown, "inhibited"}},
     Phase::stopped},
    {"AScheduledMomentWhileHiddenShows", {ready}, scheduled, {show, focus}, Phase::counting},
    {"AScheduledMomentAfterARefusalShowsAgain",
     then(requested, {refused(1)}),
     scheduled,
     {show, focus},
     Phase::counting},
    {"QuitEndsAWaitingRequest", requested, quit, {end(1), stop_pending}, Phase::requested},
    {"QuitWithNothingWaitingDoesNothing", counting, quit, {}, Phase::counting},

    // The way down through the desktop's session manager.
    {"ASessionManagerThatTookItTakesTheOverlayAway",
     then(requested, {fired(Timer::request_pending)}), handed_over(1),
     join({{kept(1), stop_pending}, hiding}), Phase::hidden},
    {"NothingMoreAfterTheHandOver",
     then(requested, {handed_over(1)}),
     confirm_shutdown,
     {},
     Phase::hidden},
    {"UnsavedWorkStopsAtZeroAndSaysWho",
     then(requested, {fired(Timer::request_pending)}),
     held(1),
     {end(1), stop_pending, take_back, unsaved_shutdown},
     Phase::stopped},
    {"AnywayGoesStraightToTheServiceManager",
     then(requested, {held(1)}),
     anyway,
     {start_direct(2, PowerAction::shutdown), start_pending},
     Phase::requested},
    {"AnywayCarriesOutTheRestartThatWasHeld",
     {ready, show_shutdown, on_screen, confirm_restart, held(1)},
     anyway,
     {start_direct(2, PowerAction::restart), start_pending},
     Phase::requested},
    {"TryingAgainAfterSavingGoesThroughTheSessionAgain",
     then(requested, {held(1)}),
     confirm_shutdown,
     {start(2, PowerAction::shutdown), start_pending},
     Phase::requested},
    {"ASessionManagersRefusalOffersAnyway",
     requested,
     session_refused(1),
     {end(1), stop_pending, ShowRefusal{PowerAction::shutdown, "must be in idle state", true}},
     Phase::stopped},
    {"AnywayAfterASessionManagersRefusal",
     then(requested, {session_refused(1)}),
     anyway,
     {start_direct(2, PowerAction::shutdown), start_pending},
     Phase::requested},
    {"AnywayIsNotOfferedAfterTheServiceManagersOwnRefusal",
     then(requested, {refused(1)}),
     anyway,
     {},
     Phase::stopped},
    {"AnywayWhileCountingDoesNothing", counting, anyway, {}, Phase::counting},
    {"AnywayAfterANewShowingDoesNothing",
     then(requested, {held(1), show_shutdown, on_screen}),
     anyway,
     {},
     Phase::counting},
    {"AnywayAfterEscDoesNothing", then(requested, {held(1), esc}), anyway, {}, Phase::hidden},
    {"AnywayIsNotMadeForWhatTheSystemForbids",
     then(requested, {held(1), forbids_shutdown(1)}),
     anyway,
     {ShowNotAllowed{PowerAction::shutdown}},
     Phase::stopped},
    {"AReloadedPageIsToldOfTheUnsavedWork",
     then(requested, {held(1), lost}),
     ready,
     {unsaved_shutdown},
     Phase::stopped},
    {"ARefusedDirectRequestNoLongerOffersAnyway",
     then(requested, {held(1), anyway, fired(Timer::request_pending)}),
     refused(2),
     {end(2), stop_pending, take_back, ShowRefusal{PowerAction::shutdown, "inhibited"}},
     Phase::stopped},

    // The page lost, in each state.
    {"LostWhileHiddenIsLoadedAgain", {ready}, lost, {stop_unresponsive, load}, Phase::hidden},
    {"LostWhileCountingIsLoadedAgain", counting, lost, {stop_unresponsive, load}, Phase::counting},
    {"ReloadedWhileCountingCountsAgain",
     then(counting, {lost}),
     ready,
     {count(OverlayAction::shutdown)},
     Phase::counting},
    {"ReloadedAfterARefusedHibernationShowsTheRefusalNotACountdown",
     then(hibernation_refused, {lost}),
     ready,
     {ShowRefusal{PowerAction::hibernate, "inhibited"}},
     Phase::stopped},
    {"ReloadedWhileAPowerOffWaitsShowsTheRequest",
     then(requested, {lost}),
     ready,
     {ShowRequest{PowerAction::shutdown}},
     Phase::requested},
    {"ARefusalDuringAReloadWaitsForThePage",
     then(requested, {lost}),
     refused(1),
     {end(1), stop_pending},
     Phase::stopped},
    {"TheRefusalShowsOnceThePageIsBack",
     then(requested, {lost, refused(1)}),
     ready,
     {ShowRefusal{PowerAction::shutdown, "inhibited"}},
     Phase::stopped},
    {"LostOnceTooOftenTakesTheOverlayDown",
     then(counting, {lost, ready, lost, ready, lost, ready}),
     lost,
     {stop_unresponsive, hide, stop_unresponsive, stop_pending},
     Phase::hidden},
    {"APageGivenUpIsTriedAgainAtTheNextShowing",
     then(counting, {lost, ready, lost, ready, lost, ready, lost}),
     show_shutdown,
     {show, focus, load},
     Phase::counting},
    {"AGivenUpPageLeavesAWaitingRequestAlone",
     then(requested, {lost, ready, lost, ready, lost, ready}),
     lost,
     {stop_unresponsive, hide, stop_unresponsive, stop_pending},
     Phase::hidden},

    // The page put to rest while hidden a long while, and brought back by a showing.
    {"AHideLongEnoughPutsThePageToRest",
     then(counting, {esc}),
     fired(Timer::page_rest),
     {rest_page},
     Phase::hidden},
    {"AShowingBeforeTheRestKeepsThePage",
     then(counting, {esc, show_shutdown}),
     fired(Timer::page_rest),
     {},
     Phase::counting},
    {"APageStillLoadingIsNotPutToRest",
     {show_shutdown, esc},
     fired(Timer::page_rest),
     {},
     Phase::hidden},
    {"APageAtRestIsNotTakenForLost",
     then(counting, {esc, fired(Timer::page_rest)}),
     lost,
     {},
     Phase::hidden},
    {"APageAtRestComesWithTheWindowOfTheNextShowing",
     then(counting, {esc, fired(Timer::page_rest)}),
     show_shutdown,
     {show, focus},
     Phase::counting},
    {"APageBackFromRestCountsOnce",
     then(counting, {esc, fired(Timer::page_rest), show_shutdown, on_screen}),
     ready,
     {count(OverlayAction::shutdown)},
     Phase::counting},
    {"APageBackFromRestSpendsNoReload",
     then(counting, {lost, ready, lost, ready, esc, fired(Timer::page_rest), show_shutdown,
                     on_screen, ready}),
     lost,
     {stop_unresponsive, load},
     Phase::counting},
    {"ARefusedHibernationBringsARestedPageBack",
     {ready, show_shutdown, on_screen, hibernate, fired(Timer::page_rest)},
     refused(1),
     {end(1), stop_pending, show, focus},
     Phase::stopped},

    // The page stops answering.
    {"AHangingPageIsGivenAMoment", counting, hangs, {start_unresponsive}, Phase::counting},
    {"AHangingPageIsEnded",
     then(counting, {hangs}),
     fired(Timer::page_unresponsive),
     {end_page},
     Phase::counting},
    {"APageThatAnswersAgainIsKept",
     then(counting, {hangs}),
     answers,
     {stop_unresponsive},
     Phase::counting},
    {"AnEndedHangingPageIsLoadedAgain",
     then(counting, {hangs, fired(Timer::page_unresponsive)}),
     lost,
     {stop_unresponsive, load},
     Phase::counting},
    {"AHiddenHangingPageIsLeftAlone", {ready}, hangs, {}, Phase::hidden},
    {"APageHangingWhileItLoadsIsGivenAMoment",
     {show_shutdown, on_screen},
     hangs,
     {start_unresponsive},
     Phase::counting},
    {"APageHangingWhileItLoadsIsEnded",
     {show_shutdown, on_screen, hangs},
     fired(Timer::page_unresponsive),
     {end_page},
     Phase::counting},

    {"AHiddenHangingPageIsTimedOnceShown",
     {ready, hangs},
     show_shutdown,
     {show, focus, start_unresponsive},
     Phase::counting},
    {"AHangingPageShowingARefusalIsEnded",
     then(hibernation_refused, {hangs}),
     fired(Timer::page_unresponsive),
     {end_page},
     Phase::stopped},

    // The surface taken away by the compositor.
    {"AClosedSurfaceIsShownAgainWithItsCount",
     counting,
     SurfaceClosed{true},
     {hide, show, focus},
     Phase::counting},
    {"AClosedSurfaceKeepsItsCountingPage",
     then(counting, {SurfaceClosed{true}}),
     on_screen,
     {},
     Phase::counting},
    {"AClosedSurfaceStaysAsideForAPasswordPrompt",
     then(requested, {fired(Timer::request_pending)}),
     SurfaceClosed{true},
     {hide, show, let_go},
     Phase::requested},
    {"WithNoMonitorLeftTheOverlayWaitsHidden", counting, SurfaceClosed{false}, hiding,
     Phase::hidden},

    // What the system says reaches the page as far as it changed, and a fresh page hears it all.
    {"TheSystemsOffersReachThePage", counting, offers(1), {tell_offers}, Phase::counting},
    {"TheSameOffersAgainSayNothing", then(counting, {offers(1)}), offers(1), {}, Phase::counting},
    {"WordsForAnEarlierShowingAreDropped",
     then(counting, {esc, show_shutdown}),
     offers(1),
     {},
     Phase::counting},
    {"OffersThatForbidTheCountStopIt",
     counting,
     forbidding_offers(1),
     {TellPage{PageFact::offers, page_offers(forbidding)}, ShowNotAllowed{PowerAction::shutdown}},
     Phase::stopped},
    {"WordsWhileThePageLoadsWaitForIt",
     {show_shutdown, offers(1)},
     ready,
     {tell_offers},
     Phase::counting},
    {"AReloadedPageHearsWhatTheSystemSaid",
     then(counting, {offers(1), holders(1, {backup}), lost}),
     ready,
     {count(OverlayAction::shutdown), tell_offers, tell_holders({backup})},
     Phase::counting},
    {"HoldersNoLongerReadAreToldAsNone",
     then(counting, {holders(1, {backup})}),
     HoldersRead{1, std::nullopt, std::nullopt},
     {tell_holders({})},
     Phase::counting},
    {"HoldersNeverReadAreNotTold",
     counting,
     HoldersRead{1, std::nullopt, std::nullopt},
     {},
     Phase::counting},
    {"TheOthersLoggedInReachThePage",
     counting,
     OthersRead{1, {{1001, "bob"}}, 1000},
     {TellPage{PageFact::others, others_line({{1001, "bob"}}, 1000)}},
     Phase::counting},

    // The prepared updates and the tick box go with the request.
    {"TheTickBoxGoesWithTheRequest",
     then(counting, {UpdatesRead{1, prepared, std::nullopt}, InstallUpdatesChosen{false}}),
     confirm_shutdown,
     {StartRequest{1, PowerAction::shutdown, false, prepared, false}, start_pending},
     Phase::requested},
    {"EachShowingStartsTicked",
     then(counting, {UpdatesRead{1, prepared, std::nullopt}, InstallUpdatesChosen{false}, esc,
                     show_shutdown, on_screen}),
     PowerRequested{PowerAction::shutdown, 2},
     {StartRequest{1, PowerAction::shutdown, false, prepared, true}, start_pending},
     Phase::requested},
};

// Makes each row a test of its own, so a failing ordering is reported by name and the others still
// run.
INSTANTIATE_TEST_SUITE_P(Orderings, OverlayStateRows, testing::ValuesIn(rows),
                         [](const auto& info) { return std::string(info.param.name); });

// The rows lose the page at a single instant, where the fourth loss makes the overlay give up.
// Here the losses are spread out, to show that old ones stop counting: those at 0, 1 and 2 s are
// reloaded, and so is the one at 60 s.
TEST(OverlayState, ReloadsFollowTheBudgetOverTime) {
  OverlayState state;
  const auto t0 = Clock::time_point{};
  // Puts the overlay on screen with its page ready, so that each loss below strikes a shown page.
  for (const auto& event : counting) state.handle(event, t0);
  // Counts the load effects alone, whatever else is sent along with them, such as the stop of the
  // unresponsive timer.
  const auto loads = [](const Effects& effects) {
    return std::count(effects.begin(), effects.end(), load);
  };
  // Three losses this close together use up what the budget gives:
  // LostOnceTooOftenTakesTheOverlayDown expects no load for a fourth.
  for (int second : {0, 1, 2}) {
    EXPECT_EQ(loads(state.handle(lost, t0 + std::chrono::seconds(second))), 1);
    // Brings the page back, so the next loss strikes a loaded page and not one still on its way.
    state.handle(ready, t0);
  }
  // A fourth loss a minute after the first is allowed again.
  EXPECT_EQ(loads(state.handle(lost, t0 + 60s)), 1);
  // Giving up would have hidden the overlay, so being shown confirms that the machine carried on.
  EXPECT_TRUE(state.shown());
}

// --- Every short sequence of events ------------------------------------------------------------

// What the effects have done so far, as the host would have carried them out, with the
// guarantees checked after every event.
class World {
 public:
  // Keeps a second, simpler model of the overlay, built from the events and effects, and holds it
  // against the machine's own state at the end. It runs after the machine has handled event, so
  // state is already the new one. The books for a showing must be reset before the effects are
  // applied, and the guarantees checked after the last of them.
  void apply(const Event& event, const Effects& effects, const OverlayState& state) {
    const auto* show_event = std::get_if<ShowRequested>(&event);
    // With a request in flight this event must not count as a new showing, so the books stay
    // untouched. With in_flight_ at 0 it goes on below like any other show and clears them.
    if (show_event && show_event->source == ShowSource::schedule && in_flight_ != 0) {
      ASSERT_TRUE(effects.empty()) << "a schedule's moment did more than leave the request be";
      return;
    }
    if (std::holds_alternative<ShowRequested>(event)) {
      // The limit holds for one showing: a restart in showing 2 is fine after a power-off in
      // showing 1.
      non_refused_this_showing_ = 0;
      // The show may itself bring end(1) for the request of the showing before. With counted_
      // still true, that end would take the fresh count to -1, and two power actions would then
      // add up to a permitted 1.
      counted_ = false;
      forbidden_ = false;
    }
    // The number is compared with the showing after the event, so a no for the one before is left
    // out, as is a no that arrives while hidden.
    if (const auto* e = std::get_if<SystemAllows>(&event);
        e && e->showing == state.showing() && state.shown() && !e->shutdown)
      forbidden_ = true;
    // Both allow one more StartCountdown: a new showing counts from the top, and a reloaded page
    // has to be started again.
    if (std::holds_alternative<ShowRequested>(event) || std::holds_alternative<PageLost>(event))
      countdowns_this_showing_ = 0;
    if (std::holds_alternative<PageLost>(event)) page_counting_ = false;
    // Not reset by a new showing, since the system's way down does not depend on the overlay; only
    // the same event with active false clears it.
    if (const auto* e = std::get_if<PreparingForShutdown>(&event)) going_down_ = e->active;
    // Only the end of the request in flight says what becomes of what it set: kept only as the
    // system goes down with it.
    ending_ = std::nullopt;
    const auto* ended = std::get_if<RequestEnded>(&event);
    // Here done and handed_over expect a kept end, refused and held one that is not, and ended
    // follows going_down_. Before any request has been made, 0 matches 0, and the check after the
    // effects passes with nothing to end.
    if (ended && in_flight_ == ended->id)
      ending_ = ended->outcome == Outcome::done || ended->outcome == Outcome::handed_over ||
                (ended->outcome == Outcome::ended && going_down_);
    // A failed ASSERT in the overload for one effect returns only from that call; the loop goes
    // on, and explore finds the failure afterwards.
    for (const auto& effect : effects) apply(effect);
    // Catches an end that the machine swallowed: without an EndRequest among the effects,
    // in_flight_ would still hold the id.
    if (ending_) ASSERT_EQ(in_flight_, 0u) << "the end of a request does not end it";

    // Compared only after the whole list, because a closed surface answers with hide, show, focus
    // and is hidden just in between.
    ASSERT_EQ(visible_, state.shown()) << "the window does not follow the state";
    // A request whose end was kept stays counted, so another power-off or restart in that showing
    // would bring 2.
    ASSERT_LE(non_refused_this_showing_, 1) << "two power actions in one showing";
    // Would reach 2 if, for example, a second report of the window on screen started the count
    // again.
    ASSERT_LE(countdowns_this_showing_, 1) << "a second countdown in one showing";
    // Hiding a counting page must therefore also send ResetCountdown, or the count would run on to
    // zero unseen.
    ASSERT_TRUE(!page_counting_ || visible_) << "a countdown runs while hidden";
    // Otherwise the page's zero could ask for a power-off while an earlier request is still open.
    ASSERT_TRUE(state.phase() != Phase::counting || !state.request_in_flight())
        << "counting while a request waits";
  }

  std::uint64_t in_flight() const { return in_flight_; }
  std::uint64_t last_request() const { return last_request_; }

 private:
  void apply(const Effect& effect) {
    if (const auto* w = std::get_if<WindowEffect>(&effect)) {
      // The other operations pass by both tests: an overlay that has let go of the screen still
      // counts as visible.
      if (w->op == WindowOp::show) visible_ = true;
      if (w->op == WindowOp::hide) visible_ = false;
    } else if (std::holds_alternative<StartCountdown>(effect)) {
      // Checked as each effect is applied, so a countdown placed ahead of its show in the list
      // fails even though the window ends up visible.
      ASSERT_TRUE(visible_) << "a countdown started on a hidden window";
      ++countdowns_this_showing_;
      page_counting_ = true;
    } else if (std::holds_alternative<ResetCountdown>(effect) ||
               std::holds_alternative<ShowRefusal>(effect) ||
               std::holds_alternative<ShowUnsaved>(effect) ||
               std::holds_alternative<ShowNotAllowed>(effect) ||
               std::holds_alternative<ShowRequest>(effect)) {
      // Each of these takes the countdown's place on the page, so none is running afterwards.
      page_counting_ = false;
    } else if (const auto* p = std::get_if<PageEffect>(&effect)) {
      // A page loaded anew has no countdown until it is sent a StartCountdown of its own.
      if (p->op == PageOp::load) page_counting_ = false;
      // Resting is only for a hidden overlay, and hide must already have been applied by then.
      ASSERT_FALSE(p->op == PageOp::rest && visible_) << "a shown page put to rest";
    } else if (const auto* s = std::get_if<StartRequest>(&effect)) {
      // Makes the order within a list a rule: when a press replaces a waiting request, end(1) has
      // to stand before start(2).
      ASSERT_EQ(in_flight_, 0u) << "a second request while one is in flight";
      // Covers the power-off alone; a no to restart is not recorded in this model and is left to
      // the rows.
      ASSERT_FALSE(forbidden_ && s->action == PowerAction::shutdown)
          << "a power-off asked for after the system said no";
      in_flight_ = last_request_ = s->id;
      // Actions for which hides_first holds stay out of the count, so hibernating after a
      // power-off was taken is no second power action.
      counted_ = !hides_first(s->action);
      if (counted_) ++non_refused_this_showing_;
    } else if (const auto* e = std::get_if<EndRequest>(&effect)) {
      // Also catches an end given twice: after the first, in_flight_ is 0 and the id no longer
      // matches.
      ASSERT_EQ(e->id, in_flight_) << "ends a request that is not in flight";
      // The fallback to false covers ends that no RequestEnded brought, such as by Esc, quit, a
      // new showing or another press; none of these may keep what the request set.
      ASSERT_EQ(e->kept, ending_.value_or(false))
          << (e->kept ? "keeps what a request set while the system stays up"
                      : "takes back what a request set as the system goes down with it");
      // Cleared at once, so that a StartRequest later in the same list is accepted.
      in_flight_ = 0;
      // Refused, or ended on the user's word, it powers nothing off.
      if (!e->kept && std::exchange(counted_, false)) --non_refused_this_showing_;
    }
  }

  // Follows the show and hide effects alone, which makes it an independent check on state.shown().
  bool visible_ = false;
  bool page_counting_ = false;
  bool forbidden_ = false;  // the system said no to a power-off in this showing
  bool going_down_ = false;
  // Whether the request in flight ends by the event being applied, and with what kept.
  std::optional<bool> ending_;
  // 0 stands for none, which works because the machine's ids begin at 1.
  std::uint64_t in_flight_ = 0;
  // Keeps the last id after the request has ended, so that ends can also arrive late or twice.
  std::uint64_t last_request_ = 0;
  bool counted_ = false;  // the request in flight is this showing's power-off or restart
  // Power-offs and restarts started in this showing, less those whose end was not kept.
  int non_refused_this_showing_ = 0;
  // Counts from the last showing or page loss, whichever came later.
  int countdowns_this_showing_ = 0;
};

// The events that can arrive in any order; a request's end names the latest request.
constexpr const char* event_names[] = {"show shutdown",
                                       "show restart",
                                       "Esc",
                                       "confirm shutdown",
                                       "confirm restart",
                                       "confirm shutdown, from the showing before",
                                       "hibernate",
                                       "suspend",
                                       "page ready",
                                       "page lost",
                                       "page hangs",
                                       "window shown",
                                       "request done",
                                       "request refused",
                                       "request killed",
                                       "request handed over",
                                       "request held by unsaved work",
                                       "anyway",
                                       "surface closed (monitor left)",
                                       "surface closed (none left)",
                                       "unresponsive timer",
                                       "pending timer",
                                       "rest timer",
                                       "system says no to a power-off",
                                       "the same, for the showing before",
                                       "quit",
                                       "system going down",
                                       "show shutdown, from a schedule"};

std::vector<Event> alphabet(const World& world, const OverlayState& state) {
  const std::uint64_t id = world.last_request();
  // Read at each step, so presses fit the present showing and showing - 1 gives a stale one. The
  // number is unsigned: at 0 the subtraction wraps to the largest value, which still differs from
  // the present showing.
  const std::uint64_t showing = state.showing();
  // Has to run in step with event_names, 28 entries each. Nothing compares the two lengths, so an
  // event added only here would make explore read past the end of the names.
  return {show_shutdown,
          show_restart,
          esc,
          PowerRequested{PowerAction::shutdown, showing},
          PowerRequested{PowerAction::restart, showing},
          PowerRequested{PowerAction::shutdown, showing - 1},
          PowerRequested{PowerAction::hibernate, showing},
          PowerRequested{PowerAction::suspend, showing},
          ready,
          lost,
          hangs,
          on_screen,
          done(id),
          refused(id),
          killed(id),
          handed_over(id),
          held(id),
          AnywayRequested{showing},
          SurfaceClosed{true},
          SurfaceClosed{false},
          fired(Timer::page_unresponsive),
          fired(Timer::request_pending),
          fired(Timer::page_rest),
          forbids_shutdown(showing),
          forbids_shutdown(showing - 1),
          quit,
          going_down,
          scheduled};
}

// Each further step multiplies the work by 28: five make about 17.2 million full sequences, six
// would make about 482 million.
constexpr int sequence_length = 5;

// Walks the tree of sequences depth first, with state and world as they stand after the events in
// path. Depth is the number of events still to add; path is shared by all levels and must be put
// back before the next sibling is tried.
void explore(const OverlayState& state, const World& world, int depth, std::string& path) {
  if (depth == 0) return;
  const auto events = alphabet(world, state);
  for (std::size_t i = 0; i < events.size(); ++i) {
    // Copied for each event, so the siblings all start from the same point; this relies on copies
    // of the machine sharing nothing.
    OverlayState next = state;
    World next_world = world;
    // Losses a minute apart, so that both the reload and the giving up are reached.
    const auto now = Clock::time_point{} + std::chrono::seconds((sequence_length - depth) * 20);
    // Time follows from the depth alone, 0, 20, 40, 60 and 80 s, so siblings are handled at the
    // same moment.
    const auto effects = next.handle(events[i], now);
    // Remembers where this level's part of path begins, for the cut after the deeper levels
    // return.
    const auto length = path.size();
    path += std::string(path.empty() ? "" : ", ") + event_names[i];
    // Needs the machine after the event, so handle must have run on next before this.
    next_world.apply(events[i], effects, next);
    // The ASSERTs in World only leave World's own functions, so without this question the walk
    // would go on from a broken state.
    if (testing::Test::HasFatalFailure()) {
      ADD_FAILURE() << "after the events: " << path;
      return;
    }
    explore(next, next_world, depth - 1, path);
    path.resize(length);
    // Passes a deeper failure up through every level, which ends the walk after the first bad
    // sequence instead of reporting millions.
    if (testing::Test::HasFailure()) return;
  }
}

TEST(OverlayState, KeepsItsGuaranteesOverEverySequenceOfFiveEvents) {
  std::string path;
  // Starts with a hidden overlay whose page has not loaded and with nothing counted, so machine
  // and model agree before the first event.
  explore(OverlayState{}, World{}, sequence_length, path);
}

}  // namespace
}  // namespace dorvane::core::overlay
