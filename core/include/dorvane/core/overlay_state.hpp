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

#include <array>
#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "dorvane/core/countdown.hpp"
#include "dorvane/core/holders.hpp"
#include "dorvane/core/logged_in.hpp"
#include "dorvane/core/overlay_action.hpp"
#include "dorvane/core/power_offers.hpp"
#include "dorvane/core/prepared_updates.hpp"
#include "dorvane/core/reload_budget.hpp"

namespace dorvane::core {

namespace overlay {

using Clock = std::chrono::steady_clock;

using core::default_countdown_seconds;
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
  // The heading of this showing's countdown where it is not the usual one: a schedule's
  // "Shutting down at 23:30". Empty for the usual.
  std::string heading;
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

// What the system says while showing `showing` is read, as the host reads it. Each reaches the
// page as far as it changed, and again whenever the page loads afresh; one for another showing
// is late, and dropped.
// What the login manager lets the user do: the page's offers, and the same as SystemAllows.
struct OffersRead {
  std::uint64_t showing;
  Abilities abilities;
};
// The updates prepared to be installed at the next start, as PackageKit says (none where it did
// not answer), and the battery.
struct UpdatesRead {
  std::uint64_t showing;
  std::optional<OfflineUpdates> updates;
  std::optional<Battery> battery;
};
// The login manager's sessions, for the line that names the others logged in.
struct OthersRead {
  std::uint64_t showing;
  std::vector<LoginSession> sessions;
  unsigned own_uid = 0;
};
// Who holds a power-off or sleep off; unset where neither bus could be asked.
struct HoldersRead {
  std::uint64_t showing;
  std::optional<std::vector<PowerHolder>> holders;
  std::optional<std::uint32_t> session_manager_pid;
};
// The page's tick box: whether the prepared updates are installed on the way down. Each showing
// starts ticked.
struct InstallUpdatesChosen {
  bool install;
};

using Event = std::variant<ShowRequested, CancelRequested, PowerRequested, AnywayRequested,
                           QuitRequested, PreparingForShutdown, PageReady, PageLost, PageResponsive,
                           WindowShown, RequestEnded, SurfaceClosed, TimerFired, SystemAllows,
                           OffersRead, UpdatesRead, OthersRead, HoldersRead, InstallUpdatesChosen>;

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
  std::string heading;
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

// What the system says, for the page: `data` is the argument of the page's function for `fact`.
enum class PageFact { offers, holders, others, updates };
inline constexpr std::size_t page_facts = 4;
struct TellPage {
  PageFact fact;
  nlohmann::json data;
  bool operator==(const TellPage&) const = default;
};

struct StartRequest {
  std::uint64_t id;
  PowerAction action;
  bool direct = false;  // to the service manager, past the desktop's session manager
  // The updates prepared as last read, and whether the user wants them installed first.
  std::optional<OfflineUpdates> updates;
  bool install_updates = true;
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

using Effect = std::variant<WindowEffect, PageEffect, StartCountdown, ResetCountdown, ShowRequest,
                            ShowRefusal, ShowUnsaved, ShowNotAllowed, TellPage, StartRequest,
                            EndRequest, StartTimer, StopTimer>;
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

// Why the overlay is stopped: a request came to nothing (and may be made anyway where `anyway`),
// applications have unsaved work (it may be made anyway), or the system does not let the user do
// it.
namespace stop {
struct Refused {
  std::string reason;
  bool anyway = false;
};
struct Unsaved {
  std::vector<std::string> lines;  // each application, as far as they are known
};
struct NotAllowed {};
}  // namespace stop
using Stop = std::variant<stop::Refused, stop::Unsaved, stop::NotAllowed>;

class OverlayState {
 public:
  explicit OverlayState(Settings settings = {});

  Effects handle(const Event& event, Clock::time_point now);

  Phase phase() const { return phase_; }
  bool shown() const { return phase_ != Phase::hidden; }
  OverlayAction action() const { return action_; }
  // The length of the showing's countdown, as it was asked for.
  int seconds() const { return seconds_; }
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
  void on(const OffersRead&, Effects&);
  void on(const UpdatesRead&, Effects&);
  void on(const OthersRead&, Effects&);
  void on(const HoldersRead&, Effects&);
  void on(const InstallUpdatesChosen&, Effects&);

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
  void tell(PageFact fact, nlohmann::json data, Effects& out);

  Settings settings_;
  ReloadBudget budget_;
  Clock::time_point now_{};

  Phase phase_ = Phase::hidden;
  OverlayAction action_ = OverlayAction::shutdown;
  int seconds_ = default_countdown_seconds;
  std::string heading_;
  PowerAction requested_ = PowerAction::shutdown;  // of the `requested` and `stopped` phases
  Stop stop_;                                      // of the `stopped` phase
  std::uint64_t showing_ = 0;
  bool allows_shutdown_ = true;  // for this showing
  bool allows_restart_ = true;
  std::optional<Request> request_;
  std::uint64_t next_request_ = 1;
  bool let_go_ = false;
  bool going_down_ = false;
  std::optional<OfflineUpdates> updates_;  // as last read
  bool install_updates_ = true;            // for this showing
  // What the page was last told of each fact, told again to a page that loads afresh.
  std::array<std::optional<nlohmann::json>, page_facts> told_;

  Page page_ = Page::loading;
  bool ending_page_ = false;  // asked to end the page's process; its loss is on its way
  bool unresponsive_ = false;
  bool window_shown_ = false;       // on screen since the last show
  bool countdown_started_ = false;  // for this showing, in this page
};

}  // namespace overlay
}  // namespace dorvane::core
