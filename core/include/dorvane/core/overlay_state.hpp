#pragma once
// The overlay's state, with one owner: whether it is shown, which countdown runs, which power
// request is in flight, and how its page is. Events go in one at a time on the event-loop
// thread; what comes out is the list of effects for the host to carry out, in order.
//
// What it guarantees, whatever the order of events:
// - at most one power request is in flight, and a showing leads to at most one power-off or
//   restart that the system did not refuse and the user did not replace while it waited;
// - every request started is over exactly once, by an EndRequest, however it ends; what it set
//   is kept only when the system is on its way down with it;
// - a countdown is started only while the overlay is shown, once per showing, after its page is
//   ready and its window on screen;
// - the overlay is shown exactly while it has an action to count down or carry out, or a
//   refusal to show.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "dorvane/core/overlay_action.hpp"
#include "dorvane/core/reload_budget.hpp"

namespace dorvane::core {

namespace overlay {

using Clock = std::chrono::steady_clock;

inline constexpr int default_countdown_seconds = 15;
using std::chrono::milliseconds;

enum class Timer {
  page_unresponsive,  // a shown page has not answered for this long: it is replaced
  request_pending,    // a request has waited this long: it may be asking the user elsewhere
  page_rest,          // the overlay has been hidden this long: its page is put to rest
};

// --- Events ---------------------------------------------------------------------------------

// Who asked for a showing: the user (start-up, a later launch, the tray, `trigger_overlay`), or
// a schedule whose moment came.
enum class ShowSource { user, schedule };
// The overlay is asked for. A user's showing is their latest word and ends a request still
// waiting; a schedule's moment that comes while one waits shows nothing, since the request the
// user pressed for goes on.
struct ShowRequested {
  OverlayAction action;
  int seconds = default_countdown_seconds;  // the length of this showing's countdown
  ShowSource source = ShowSource::user;
};
// Esc or a close of the window (no showing: always the current one), or the page's own cancel,
// which names the showing it was made in.
struct CancelRequested {
  std::optional<std::uint64_t> showing;
};
// The page asked for a power action: its countdown reached zero, or a button was pressed. The
// page names the showing it was made in; one made in an earlier showing is late, and dropped.
struct PowerRequested {
  PowerAction action;
  std::uint64_t showing = 0;
};
// The program is about to end: whatever it started must not outlive it.
struct QuitRequested {};
// The login manager says the system is going down (or no longer is).
struct PreparingForShutdown {
  bool active;
};
// The user insists on the power-off or restart that a session manager refused or that unsaved
// work held up: it goes straight to the service manager. Named for a showing, as the page's
// other requests are.
struct AnywayRequested {
  std::uint64_t showing = 0;
};
struct PageReady {};
// The page's web process is gone, or its load failed.
struct PageLost {};
struct PageResponsive {
  bool responsive;
};
// The window is on screen for the current showing.
struct WindowShown {};
enum class Outcome {
  done,         // the system took the request
  refused,      // it said no, or the program could not be started
  ended,        // a signal ended the program; `reason` names it
  handed_over,  // the desktop's session manager took it and now asks each program
  held,         // applications have unsaved work: nothing was asked for
};
struct RequestEnded {
  std::uint64_t id;
  Outcome outcome;
  std::string reason;                // for a refusal, or the signal
  bool anyway = false;               // a refusal of the session manager's, which `systemctl` may
                                     // still carry out if the user insists
  std::vector<std::string> unsaved;  // for `held`: each application, and what it is doing
};
// The compositor took the window's surface away (its output went), or there was no monitor to
// make the window on. `monitor_left` tells whether any monitor remains to show it on.
struct SurfaceClosed {
  bool monitor_left;
};
struct TimerFired {
  Timer timer;
};
// The login manager's word, for the showing numbered `showing`, on whether this computer lets
// the user power it off or restart it. Until it comes, both are taken as allowed.
struct SystemAllows {
  std::uint64_t showing;
  bool shutdown;
  bool restart;
};

using Event = std::variant<ShowRequested, CancelRequested, PowerRequested, AnywayRequested,
                           QuitRequested, PreparingForShutdown, PageReady, PageLost, PageResponsive,
                           WindowShown, RequestEnded, SurfaceClosed, TimerFired, SystemAllows>;

// --- Effects --------------------------------------------------------------------------------

enum class WindowOp {
  show,  // on the primary monitor of the moment, above everything, with the keyboard
  hide,
  focus,
  let_go,     // keep showing, but below other windows and without the keyboard
  take_back,  // above everything and with the keyboard again
};
struct WindowEffect {
  WindowOp op;
  bool operator==(const WindowEffect&) const = default;
};

enum class PageOp {
  load,  // into a fresh web process
  end,   // end its web process (a PageLost follows)
  // Put to rest while hidden: the window and its page go with every process they started, and
  // the next showing makes them afresh. No PageLost follows.
  rest,
};
struct PageEffect {
  PageOp op;
  bool operator==(const PageEffect&) const = default;
};

// Calls of the page's functions.
struct StartCountdown {
  OverlayAction action;
  int seconds = default_countdown_seconds;
  bool operator==(const StartCountdown&) const = default;
};
// Stopped, back at the start: what a hidden page should look like.
struct ResetCountdown {
  bool operator==(const ResetCountdown&) const = default;
};
// Stopped at zero: the request for `action` is made.
struct ShowRequest {
  PowerAction action;
  bool operator==(const ShowRequest&) const = default;
};
// Stopped, saying why the request for `action` came to nothing.
struct ShowRefusal {
  PowerAction action;
  std::string reason;
  bool anyway = false;  // offer to make the request anyway
  bool operator==(const ShowRefusal&) const = default;
};
// Stopped at zero: these applications have unsaved work, and the request for `action` can be
// made anyway.
struct ShowUnsaved {
  PowerAction action;
  std::vector<std::string> unsaved;
  bool operator==(const ShowUnsaved&) const = default;
};

// Stopped, saying that this computer does not let the user do `action`.
struct ShowNotAllowed {
  PowerAction action;
  bool operator==(const ShowNotAllowed&) const = default;
};

struct StartRequest {
  std::uint64_t id;
  PowerAction action;
  bool direct = false;  // to the service manager, past the desktop's session manager
  bool operator==(const StartRequest&) const = default;
};
// Request `id` is over, whether on the user's word or by its own end: the host forgets it, ends
// whatever of it still runs, and takes back what it set (prepared updates, the next start),
// unless `kept`: the system took it and is on its way down with it.
struct EndRequest {
  std::uint64_t id;
  bool kept = false;
  bool operator==(const EndRequest&) const = default;
};

struct StartTimer {
  Timer timer;
  milliseconds after;
  bool operator==(const StartTimer&) const = default;
};
struct StopTimer {
  Timer timer;
  bool operator==(const StopTimer&) const = default;
};

using Effect =
    std::variant<WindowEffect, PageEffect, StartCountdown, ResetCountdown, ShowRequest, ShowRefusal,
                 ShowUnsaved, ShowNotAllowed, StartRequest, EndRequest, StartTimer, StopTimer>;
using Effects = std::vector<Effect>;

enum class Phase {
  hidden,
  counting,   // shown, counting down for `action()`
  stopped,    // shown, saying why a request came to nothing, or would, or who holds it up
  requested,  // shown at zero: a power-off or restart was asked for
};

struct Settings {
  int reloads = 3;  // page losses reloaded within `reload_period`; past that the overlay goes
  Clock::duration reload_period = std::chrono::seconds(60);
  milliseconds unresponsive_grace{1000};
  milliseconds let_go_after{1000};
  // A tray program waits hidden most of the day: what its page holds (two processes of WebKit's)
  // is given back once a hide has lasted this long. A showing soon after a hide finds the page
  // as it was.
  milliseconds rest_page_after{60000};
};

class OverlayState {
 public:
  explicit OverlayState(Settings settings = {});

  Effects handle(const Event& event, Clock::time_point now);

  Phase phase() const { return phase_; }
  bool shown() const { return phase_ != Phase::hidden; }
  OverlayAction action() const { return action_; }
  // Of the refusal being shown.
  const std::string& reason() const { return reason_; }
  // Numbers the showings: a fresh one for every ShowRequested, so that answers meant for an
  // earlier one can be told apart.
  std::uint64_t showing() const { return showing_; }
  std::optional<PowerAction> request_in_flight() const;
  // Whether request `id` is still wanted: in flight, not ended on the user's word.
  bool wants(std::uint64_t id) const { return request_ && request_->id == id; }
  // The login manager has said that the system is going down.
  bool going_down() const { return going_down_; }

 private:
  // `resting`: put to rest on purpose, not lost; the next showing makes it afresh.
  enum class Page { loading, ready, gone, resting };
  struct Request {
    std::uint64_t id;
    PowerAction action;
  };

  void on(const ShowRequested&, Effects&);
  void on(const CancelRequested&, Effects&);
  void on(const PowerRequested&, Effects&);
  void on(const AnywayRequested&, Effects&);
  void on(const QuitRequested&, Effects&);
  void on(const PreparingForShutdown&, Effects&);
  void on(const PageReady&, Effects&);
  void on(const PageLost&, Effects&);
  void on(const PageResponsive&, Effects&);
  void on(const WindowShown&, Effects&);
  void on(const RequestEnded&, Effects&);
  void on(const SurfaceClosed&, Effects&);
  void on(const TimerFired&, Effects&);
  void on(const SystemAllows&, Effects&);

  void show_window(Effects& out);
  void hide(Effects& out);
  void start_request(PowerAction action, Effects& out, bool direct = false);
  void request_power(PowerAction action, Effects& out, bool direct);
  void end_request(Effects& out, bool kept = false);
  void start_countdown_if_due(Effects& out);
  void tell_page_its_state(Effects& out);
  void load_page(Effects& out);
  void wake_page();
  bool allowed(PowerAction action) const;
  void stop_not_allowed(PowerAction action, Effects& out);
  void clear_stop();

  Settings settings_;
  ReloadBudget budget_;
  Clock::time_point now_{};

  Phase phase_ = Phase::hidden;
  OverlayAction action_ = OverlayAction::shutdown;
  int seconds_ = default_countdown_seconds;
  PowerAction requested_ = PowerAction::shutdown;  // of the `requested` and `stopped` phases
  std::string reason_;
  bool not_allowed_ = false;          // the stop is the system's standing no, not a refused request
  bool anyway_ = false;               // the stop offers to make the request anyway
  bool held_ = false;                 // the stop is for applications' unsaved work
  std::vector<std::string> unsaved_;  // those applications, as far as they are known
  std::uint64_t showing_ = 0;
  bool allows_shutdown_ = true;  // for this showing
  bool allows_restart_ = true;
  std::optional<Request> request_;
  std::uint64_t next_request_ = 1;
  bool let_go_ = false;
  bool going_down_ = false;

  Page page_ = Page::loading;
  bool ending_page_ = false;  // asked to end the page's process; its loss is on its way
  bool unresponsive_ = false;
  bool window_shown_ = false;       // on screen since the last show
  bool countdown_started_ = false;  // for this showing, in this page
};

}  // namespace overlay
}  // namespace dorvane::core
