// The overlay's state machine: every short sequence of events checked against what it
// guarantees.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "overlay_state_cases.hpp"

namespace dorvane::core::overlay {
namespace {

using namespace cases;
using namespace std::chrono_literals;

// --- Every short sequence of events ------------------------------------------------------------

// What the effects have done so far, as the host would have carried them out, with the
// guarantees checked after every event.
class World {
 public:
  // Judges one event that the machine has already handled: state is the machine after it, effects
  // what it answered. The per-showing books are reset first, then the effects are carried out in
  // order, then the guarantees are compared, so a violation is caught at the event that caused it.
  void apply(const Event& event, const Effects& effects, const OverlayState& state) {
    const auto* show_event = std::get_if<ShowRequested>(&event);
    // This event must not begin a new showing while a request is in flight, so the books below
    // stay as they are; clearing them here would let a second power action in the same showing go
    // uncounted.
    if (show_event && show_event->source == ShowSource::schedule && in_flight_ != 0) {
      ASSERT_TRUE(effects.empty()) << "a schedule's moment did more than leave the request be";
      return;
    }
    if (std::holds_alternative<ShowRequested>(event)) {
      // Cleared before the effects run: a showing that ends a waiting request brings an EndRequest
      // with it, and with counted_ already false that end cannot take the new count from 0 to -1.
      non_refused_this_showing_ = 0;
      counted_ = false;
      forbidden_ = false;
    }
    // Noted before the effects, so that a power-off started by this very event would already break
    // the rule.
    if (const auto* e = std::get_if<SystemAllows>(&event);
        e && e->showing == state.showing() && state.shown() && !e->shutdown)
      forbidden_ = true;
    // A reloaded page has lost its countdown and may be given one more in the same showing.
    if (std::holds_alternative<ShowRequested>(event) || std::holds_alternative<PageLost>(event))
      countdowns_this_showing_ = 0;
    if (std::holds_alternative<PageLost>(event)) page_counting_ = false;
    if (const auto* e = std::get_if<PreparingForShutdown>(&event)) going_down_ = e->active;
    // Only the end of the request in flight says what becomes of what it set: kept only as the
    // system goes down with it.
    ending_ = std::nullopt;
    const auto* ended = std::get_if<RequestEnded>(&event);
    // Before the first request both numbers are 0, so an end can match with nothing in flight; the
    // check after the effects then holds at once.
    if (ended && in_flight_ == ended->id)
      ending_ = ended->outcome == Outcome::done || ended->outcome == Outcome::handed_over ||
                (ended->outcome == Outcome::ended && going_down_);
    for (const auto& effect : effects) apply(effect);
    if (ending_) ASSERT_EQ(in_flight_, 0u) << "the end of a request does not end it";

    ASSERT_EQ(visible_, state.shown()) << "the window does not follow the state";
    ASSERT_LE(non_refused_this_showing_, 1) << "two power actions in one showing";
    ASSERT_LE(countdowns_this_showing_, 1) << "a second countdown in one showing";
    ASSERT_TRUE(!page_counting_ || visible_) << "a countdown runs while hidden";
    ASSERT_TRUE(state.phase() != Phase::counting || !state.request_in_flight())
        << "counting while a request waits";
  }

  std::uint64_t in_flight() const { return in_flight_; }
  std::uint64_t last_request() const { return last_request_; }

 private:
  void apply(const Effect& effect) {
    if (const auto* w = std::get_if<WindowEffect>(&effect)) {
      if (w->op == WindowOp::show) visible_ = true;
      if (w->op == WindowOp::hide) visible_ = false;
    } else if (std::holds_alternative<StartCountdown>(effect)) {
      // The show has to stand earlier in the same list, or come from an earlier event.
      ASSERT_TRUE(visible_) << "a countdown started on a hidden window";
      ++countdowns_this_showing_;
      page_counting_ = true;
    } else if (std::holds_alternative<ResetCountdown>(effect) ||
               std::holds_alternative<ShowRefusal>(effect) ||
               std::holds_alternative<ShowUnsaved>(effect) ||
               std::holds_alternative<ShowNotAllowed>(effect) ||
               std::holds_alternative<ShowRequest>(effect)) {
      page_counting_ = false;
    } else if (const auto* p = std::get_if<PageEffect>(&effect)) {
      if (p->op == PageOp::load) page_counting_ = false;
      ASSERT_FALSE(p->op == PageOp::rest && visible_) << "a shown page put to rest";
    } else if (const auto* s = std::get_if<StartRequest>(&effect)) {
      // Replacing a request therefore needs its EndRequest ahead of the new StartRequest in the
      // list.
      ASSERT_EQ(in_flight_, 0u) << "a second request while one is in flight";
      ASSERT_FALSE(forbidden_ && s->action == PowerAction::shutdown)
          << "a power-off asked for after the system said no";
      in_flight_ = last_request_ = s->id;
      counted_ = !hides_first(s->action);
      // Goes up on a start and down on an end that is not kept: started, refused, started again
      // gives 1, 0, 1, while started, kept, started again gives 2 and fails.
      if (counted_) ++non_refused_this_showing_;
    } else if (const auto* e = std::get_if<EndRequest>(&effect)) {
      ASSERT_EQ(e->id, in_flight_) << "ends a request that is not in flight";
      // When no matching end arrived with this event, ending_ is empty and kept must be false, as
      // when Esc or quit ends the request.
      ASSERT_EQ(e->kept, ending_.value_or(false))
          << (e->kept ? "keeps what a request set while the system stays up"
                      : "takes back what a request set as the system goes down with it");
      in_flight_ = 0;
      // Refused, or ended on the user's word, it powers nothing off.
      if (!e->kept && std::exchange(counted_, false)) --non_refused_this_showing_;
    }
  }

  bool visible_ = false;
  bool page_counting_ = false;
  bool forbidden_ = false;  // the system said no to a power-off in this showing
  bool going_down_ = false;
  // Whether the request in flight ends by the event being applied, and with what kept.
  std::optional<bool> ending_;
  std::uint64_t in_flight_ = 0;
  // Outlives the request's end, so that a late or repeated end can still name it.
  std::uint64_t last_request_ = 0;
  bool counted_ = false;  // the request in flight is this showing's power-off or restart
  int non_refused_this_showing_ = 0;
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

// Built anew at each step, because ids and showing numbers move on as events are applied. The
// order must match event_names, since explore uses one index for both.
std::vector<Event> alphabet(const World& world, const OverlayState& state) {
  const std::uint64_t id = world.last_request();
  const std::uint64_t showing = state.showing();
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

// With 28 events at each step this makes 28^5, about 17.2 million, full sequences; one step more
// would multiply the work by 28.
constexpr int sequence_length = 5;

void explore(const OverlayState& state, const World& world, int depth, std::string& path) {
  if (depth == 0) return;
  const auto events = alphabet(world, state);
  for (std::size_t i = 0; i < events.size(); ++i) {
    // Every branch works on its own copies, so one event's outcome never leaks into its siblings.
    OverlayState next = state;
    World next_world = world;
    // Losses a minute apart, so that both the reload and the giving up are reached.
    const auto now = Clock::time_point{} + std::chrono::seconds((sequence_length - depth) * 20);
    // The clock depends on depth alone: 0 s for the first event, 80 s for the fifth.
    const auto effects = next.handle(events[i], now);
    const auto length = path.size();
    // Added before the checks, so that a failure's message includes the event that caused it.
    path += std::string(path.empty() ? "" : ", ") + event_names[i];
    next_world.apply(events[i], effects, next);
    // A failed ASSERT returns only from the function it stands in, so the caller has to ask for it
    // here.
    if (testing::Test::HasFatalFailure()) {
      ADD_FAILURE() << "after the events: " << path;
      return;
    }
    explore(next, next_world, depth - 1, path);
    path.resize(length);
    // Leaves every level above as well, so only the first failing sequence is reported.
    if (testing::Test::HasFailure()) return;
  }
}

TEST(OverlayState, KeepsItsGuaranteesOverEverySequenceOfFiveEvents) {
  std::string path;
  // Shorter sequences need no runs of their own: the guarantees are checked after every event, so
  // each one is covered as the beginning of a longer one.
  explore(OverlayState{}, World{}, sequence_length, path);
}

}  // namespace
}  // namespace dorvane::core::overlay
