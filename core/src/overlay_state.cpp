#include "dorvane/core/overlay_state.hpp"

#include <type_traits>
#include <utility>

namespace dorvane::core::overlay {

OverlayState::OverlayState(Settings settings)
    : settings_(settings), budget_(settings.reloads, settings.reload_period) {}

std::optional<PowerAction> OverlayState::request_in_flight() const {
  if (!request_) return std::nullopt;
  return request_->action;
}

Effects OverlayState::handle(const Event& event, Clock::time_point now) {
  now_ = now;
  Effects out;
  std::visit([&](const auto& e) { on(e, out); }, event);
  return out;
}

// A showing is a fresh decision of the user's: a request still waiting from before is ended,
// and the countdown starts from the top once the page and the window are both there. A
// schedule's moment is not: the request the user pressed for since is their latest word.
void OverlayState::on(const ShowRequested& e, Effects& out) {
  if (request_ && e.source == ShowSource::schedule) return;
  if (request_) end_request(out);
  phase_ = Phase::counting;
  action_ = e.action;
  seconds_ = e.seconds;
  heading_ = e.heading;
  countdown_started_ = false;
  ++showing_;
  allows_shutdown_ = allows_restart_ = true;
  install_updates_ = true;
  show_window(out);
  // A page given up on gets one more try whenever the user asks for the overlay again.
  if (page_ == Page::gone) load_page(out);
  wake_page();
  if (unresponsive_ && page_ != Page::gone)
    out.push_back(StartTimer{Timer::page_unresponsive, settings_.unresponsive_grace});
}

void OverlayState::on(const CancelRequested& e, Effects& out) {
  // The page's cancel from an earlier showing must not take down the one shown now.
  if (!shown() || (e.showing && *e.showing != showing_)) return;
  if (request_) end_request(out);
  hide(out);
}

void OverlayState::on(const PowerRequested& e, Effects& out) {
  // Hidden, or named for another showing, the page's zero or click comes from a showing that has
  // been cancelled or replaced since: a tick already due when Esc was pressed arrives late.
  if (!shown() || e.showing != showing_) return;
  bool replaced = false;
  if (request_) {
    // The same press again says nothing new. Another one is the user's latest word: the waiting
    // request, which may be asking for a password elsewhere, is ended and the new one made.
    if (request_->action == e.action) return;
    end_request(out);
    replaced = true;
  }
  if (hides_first(e.action)) {
    hide(out);
    start_request(e.action, out);
    return;
  }
  // One power-off or restart per showing, unless the system refused it or the user replaced it
  // while it waited.
  if (phase_ == Phase::requested && !replaced) return;
  if (std::exchange(let_go_, false)) out.push_back(WindowEffect{WindowOp::take_back});
  request_power(e.action, out, /*direct=*/false);
  // The page shows what is asked for now: the picture pressed while a restart waited powers off,
  // and the page must not go on saying "restarting".
  if (replaced && phase_ == Phase::requested) tell_page_its_state(out);
}

// Only what the overlay offers: a stop that says "anyway", for the action it stopped.
void OverlayState::on(const AnywayRequested& e, Effects& out) {
  if (!shown() || e.showing != showing_ || request_ || phase_ != Phase::stopped) return;
  const auto* refused = std::get_if<stop::Refused>(&stop_);
  if (!std::holds_alternative<stop::Unsaved>(stop_) && !(refused && refused->anyway)) return;
  request_power(requested_, out, /*direct=*/true);
}

void OverlayState::request_power(PowerAction action, Effects& out, bool direct) {
  // What the system has said it will not do is not asked for: the answer is known.
  if (!allowed(action)) {
    stop_not_allowed(action, out);
    return;
  }
  phase_ = Phase::requested;
  requested_ = action;
  start_request(action, out, direct);
  out.push_back(StartTimer{Timer::request_pending, settings_.let_go_after});
}

// Nothing that was started may act after the program has gone: a request waiting for a password
// would otherwise power off once the user answers it.
void OverlayState::on(const QuitRequested&, Effects& out) {
  if (request_) end_request(out);
}

void OverlayState::on(const PreparingForShutdown& e, Effects&) { going_down_ = e.active; }

void OverlayState::on(const PageReady&, Effects& out) {
  page_ = Page::ready;
  ending_page_ = false;
  unresponsive_ = false;
  tell_page_its_state(out);
  // And what the system said, which the last page was told.
  for (std::size_t fact = 0; fact < told_.size(); ++fact)
    if (told_[fact]) out.push_back(TellPage{static_cast<PageFact>(fact), *told_[fact]});
}

void OverlayState::on(const PageLost&, Effects& out) {
  // Ended on purpose while hidden: nothing was lost, and no reload is due.
  if (page_ == Page::resting) return;
  ending_page_ = false;
  page_ = Page::gone;
  countdown_started_ = false;
  unresponsive_ = false;
  out.push_back(StopTimer{Timer::page_unresponsive});
  if (budget_.allow(now_)) {
    load_page(out);
    return;
  }
  // A page that keeps failing must not hold the screen: the overlay goes, the page stays
  // unloaded, and the next showing tries again. A request already made is the user's and stays.
  if (shown()) hide(out);
}

// A page that hangs while it loads is no better than one that hangs later: the window is shown
// after a moment whatever the page does, and without a page it shows nothing and counts nothing.
void OverlayState::on(const PageResponsive& e, Effects& out) {
  if (page_ == Page::gone || page_ == Page::resting || e.responsive != unresponsive_) return;
  unresponsive_ = !e.responsive;
  if (e.responsive)
    out.push_back(StopTimer{Timer::page_unresponsive});
  else if (shown())
    out.push_back(StartTimer{Timer::page_unresponsive, settings_.unresponsive_grace});
}

void OverlayState::on(const WindowShown&, Effects& out) {
  if (!shown()) return;
  window_shown_ = true;
  start_countdown_if_due(out);
}

void OverlayState::on(const RequestEnded& e, Effects& out) {
  if (!request_ || request_->id != e.id) return;  // one ended earlier on our word
  const PowerAction action = request_->action;
  // Taken, handed to the session manager, or ended by a signal as the system goes down: the
  // system is on its way down, and what the request set is what the user asked for. Any other
  // end leaves the system up, and nothing the request set may act at the next start.
  const bool on_its_way_down = e.outcome == Outcome::done || e.outcome == Outcome::handed_over ||
                               (e.outcome == Outcome::ended && going_down_);
  end_request(out, on_its_way_down);
  // The session manager now asks each program, whose own questions must be seen and typed
  // into: the overlay goes, as for a hibernation. Should a program call the end off, the user is
  // back at the desktop with the tray.
  if (e.outcome == Outcome::handed_over) {
    if (shown()) hide(out);
    return;
  }
  if (std::exchange(let_go_, false) && shown()) out.push_back(WindowEffect{WindowOp::take_back});
  // Taken, or ended by a signal as the system goes down: the page already shows what was asked.
  // Ended by a signal while the system is not going down, nothing says it was carried out: it is
  // a refusal, and the overlay takes the user's presses again.
  if (on_its_way_down) return;

  const bool was_shown = shown();
  phase_ = Phase::stopped;
  requested_ = action;
  if (e.outcome == Outcome::held)
    stop_ = stop::Unsaved{e.unsaved};
  else
    stop_ = stop::Refused{e.reason, e.anyway};
  countdown_started_ = false;
  // A hibernation hid the overlay before it asked; it comes back, stopped, to say why.
  if (!was_shown) {
    show_window(out);
    if (page_ == Page::gone) load_page(out);
    wake_page();
  }
  tell_page_its_state(out);
}

void OverlayState::on(const SurfaceClosed& e, Effects& out) {
  if (!shown()) return;
  if (!e.monitor_left) {
    hide(out);
    return;
  }
  // Shown again where there is room now; the page and its count carry on as they were.
  out.push_back(WindowEffect{WindowOp::hide});
  if (let_go_) {
    // Stepped aside for a prompt of the system's, it stays aside: the prompt keeps the keyboard.
    window_shown_ = false;
    out.push_back(WindowEffect{WindowOp::show});
    out.push_back(WindowEffect{WindowOp::let_go});
    return;
  }
  show_window(out);
}

void OverlayState::on(const TimerFired& e, Effects& out) {
  switch (e.timer) {
    case Timer::page_unresponsive:
      if (unresponsive_ && shown() && page_ != Page::gone && !ending_page_) {
        ending_page_ = true;
        out.push_back(PageEffect{PageOp::end});
      }
      break;
    case Timer::request_pending:
      // A request that waits may be asking for a password in a prompt of the system's, which
      // has to be seen and typed into.
      if (request_ && shown() && !let_go_) {
        let_go_ = true;
        out.push_back(WindowEffect{WindowOp::let_go});
      }
      break;
    case Timer::page_rest:
      // Only a page that is there and at peace: one being loaded or replaced is left to finish.
      if (!shown() && page_ == Page::ready) {
        page_ = Page::resting;
        unresponsive_ = false;
        out.push_back(PageEffect{PageOp::rest});
      }
      break;
  }
}

// Said at once rather than at zero: a countdown the system will not carry out is stopped, and
// the other action, sleep and Esc stay open to the user.
void OverlayState::on(const SystemAllows& e, Effects& out) {
  if (e.showing != showing_ || !shown()) return;
  allows_shutdown_ = e.shutdown;
  allows_restart_ = e.restart;
  const auto counted =
      action_ == OverlayAction::restart ? PowerAction::restart : PowerAction::shutdown;
  if (phase_ == Phase::counting && !allowed(counted)) stop_not_allowed(counted, out);
}

void OverlayState::on(const OffersRead& e, Effects& out) {
  if (e.showing != showing_) return;
  tell(PageFact::offers, page_offers(e.abilities), out);
  on(SystemAllows{e.showing, allows(e.abilities.power_off), allows(e.abilities.reboot)}, out);
}

void OverlayState::on(const UpdatesRead& e, Effects& out) {
  if (e.showing != showing_) return;
  updates_ = e.updates;
  // Where PackageKit has never answered, the page has nothing to take back.
  if (e.updates || told_[static_cast<std::size_t>(PageFact::updates)])
    tell(PageFact::updates, page_updates(e.updates, e.battery), out);
}

void OverlayState::on(const OthersRead& e, Effects& out) {
  if (e.showing != showing_) return;
  tell(PageFact::others, others_line(e.sessions, e.own_uid), out);
}

void OverlayState::on(const HoldersRead& e, Effects& out) {
  if (e.showing != showing_) return;
  if (!e.holders && !told_[static_cast<std::size_t>(PageFact::holders)]) return;
  const auto lines =
      e.holders ? holder_lines(read_busy(*e.holders, e.session_manager_pid)) : HolderLines{};
  tell(PageFact::holders, page_holders(lines), out);
}

void OverlayState::on(const InstallUpdatesChosen& e, Effects&) { install_updates_ = e.install; }

// Only a change reaches the page: a list stays put, and so does the card it sits in. A page
// that is not ready hears it once it is.
void OverlayState::tell(PageFact fact, nlohmann::json data, Effects& out) {
  auto& told = told_[static_cast<std::size_t>(fact)];
  if (told == data) return;
  told = std::move(data);
  if (page_ == Page::ready) out.push_back(TellPage{fact, *told});
}

bool OverlayState::allowed(PowerAction action) const {
  if (action == PowerAction::shutdown) return allows_shutdown_;
  if (action == PowerAction::restart) return allows_restart_;
  return true;
}

void OverlayState::stop_not_allowed(PowerAction action, Effects& out) {
  phase_ = Phase::stopped;
  requested_ = action;
  stop_ = stop::NotAllowed{};
  countdown_started_ = false;
  tell_page_its_state(out);
}

void OverlayState::show_window(Effects& out) {
  window_shown_ = false;
  let_go_ = false;
  out.push_back(WindowEffect{WindowOp::show});
  out.push_back(WindowEffect{WindowOp::focus});
}

void OverlayState::hide(Effects& out) {
  phase_ = Phase::hidden;
  window_shown_ = false;
  countdown_started_ = false;
  let_go_ = false;
  install_updates_ = true;
  out.push_back(WindowEffect{WindowOp::hide});
  if (page_ == Page::ready) out.push_back(ResetCountdown{});
  out.push_back(StopTimer{Timer::page_unresponsive});
  out.push_back(StopTimer{Timer::request_pending});
  // Started afresh by every hide; a showing before it fires leaves it nothing to do. A page
  // given up on holds nothing to give back.
  if (page_ == Page::loading || page_ == Page::ready)
    out.push_back(StartTimer{Timer::page_rest, settings_.rest_page_after});
}

void OverlayState::start_request(PowerAction action, Effects& out, bool direct) {
  request_ = Request{next_request_++, action};
  out.push_back(StartRequest{request_->id, action, direct, updates_, install_updates_});
}

void OverlayState::end_request(Effects& out, bool kept) {
  out.push_back(EndRequest{request_->id, kept});
  out.push_back(StopTimer{Timer::request_pending});
  request_.reset();
}

void OverlayState::start_countdown_if_due(Effects& out) {
  if (phase_ != Phase::counting || page_ != Page::ready || !window_shown_ || countdown_started_)
    return;
  countdown_started_ = true;
  out.push_back(StartCountdown{action_, seconds_, heading_});
}

// A page that has just loaded knows nothing: it is told what the overlay is showing.
void OverlayState::tell_page_its_state(Effects& out) {
  if (page_ != Page::ready) return;
  switch (phase_) {
    case Phase::hidden:
      break;
    case Phase::counting:
      start_countdown_if_due(out);
      break;
    case Phase::stopped:
      std::visit(
          [&](const auto& stop) {
            using T = std::decay_t<decltype(stop)>;
            if constexpr (std::is_same_v<T, stop::NotAllowed>)
              out.push_back(ShowNotAllowed{requested_});
            else if constexpr (std::is_same_v<T, stop::Unsaved>)
              out.push_back(ShowUnsaved{requested_, stop.lines});
            else
              out.push_back(ShowRefusal{requested_, stop.reason, stop.anyway});
          },
          stop_);
      break;
    case Phase::requested:
      out.push_back(ShowRequest{requested_});
      break;
  }
}

// A page put to rest comes back with the window that the showing makes afresh, which loads it:
// no load of its own is asked for, and none of the reload budget is spent.
void OverlayState::wake_page() {
  if (page_ == Page::resting) page_ = Page::loading;
}

void OverlayState::load_page(Effects& out) {
  page_ = Page::loading;
  out.push_back(PageEffect{PageOp::load});
}

}  // namespace dorvane::core::overlay
