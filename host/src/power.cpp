#include "power.hpp"

#include <cstdio>

#include "dorvane/core/holders.hpp"
#include "dorvane/core/i18n.hpp"
#include "dorvane/core/power_refusal.hpp"
#include "dorvane/core/prepared_updates.hpp"
#include "dorvane/shell/context.hpp"
#include "dorvane/shell/notify.hpp"
#include "dorvane/shell/offline_updates.hpp"
#include "overlay.hpp"
#include "restart_into.hpp"

namespace dorvane {
namespace {

namespace ov = core::overlay;

constexpr const char* updates_kept_text =
    N_("The updates may still be installed at the next start: %s");

// In the error output, where a log of the session keeps it; the user sees it as well while the
// program runs, but not once it ends, as nothing shows a notification after that.
void say_updates_kept(shell::App* app, const std::string& reason) {
  const auto said = core::filled(core::tr(updates_kept_text), "%s", reason);
  std::fprintf(stderr, "dorvane-pc: %s\n", said.c_str());
  if (app) shell::notify(app->context().identity.product_name, said);
}

// Updates set to be installed on the way down would be installed at the next start after all,
// and the computer powered off once they are in: a request that comes to nothing takes them
// back, and a failure to is said.
void call_off_updates(shell::App& app) {
  shell::set_offline_update({}, [&app](const shell::Status& status) {
    if (!status.ok()) say_updates_kept(&app, status.error());
  });
}

void take_back_updates(shell::App& app, PowerRequest& request) {
  if (std::exchange(request.update_triggered, false)) call_off_updates(app);
}

// How request `id` ended, told to the overlay's state, which says whether it is over and what
// becomes of what it set (end_power_request).
void report(shell::App& app, ov::RequestEnded ended) { overlay_event(app, std::move(ended)); }

ov::RequestEnded ending(std::uint64_t id, const shell::ProgramEnd& end) {
  if (!end.exited) return {id, ov::Outcome::ended, core::signal_reason(end.code)};
  if (auto reason = core::refusal_reason(end.exited, end.code, end.error_output))
    return {id, ov::Outcome::refused, std::move(*reason)};
  return {id, ov::Outcome::done, {}};
}

void run_systemctl(shell::App& app, OverlayControl& control, std::uint64_t id, PowerAction action) {
  auto started = shell::spawn_watched(
      {"systemctl", std::string(core::systemctl_argument(action))},
      [&app, id](const shell::ProgramEnd& end) { report(app, ending(id, end)); });
  if (started) {
    control.request.program = std::move(started.value());
    return;
  }
  control.start_error = started.error();
  report(app, ov::RequestEnded{id, ov::Outcome::refused, started.error()});
}

// The applications with unsaved work, as lines of the page's list.
std::vector<std::string> unsaved_lines(const std::vector<core::PowerHolder>& by) {
  auto lines = core::holder_lines(core::read_busy(by));
  if (lines.more > 0) lines.lines.push_back(core::more_text(lines.more));
  return std::move(lines.lines);
}

// The control, while request `id` is still wanted: an answer for one called off meanwhile is
// dropped, and nothing more is asked for it.
OverlayControl* wanting(shell::App& app, std::uint64_t id) {
  auto* control = app.state<OverlayControl>();
  if (!control || !control->state.wants(id) || control->request.id != id) return nullptr;
  return control;
}

void on_session_answer(shell::App& app, std::uint64_t id, PowerAction action,
                       shell::SessionAnswer answer) {
  auto* control = wanting(app, id);
  if (!control) return;
  using Kind = shell::SessionAnswer::Kind;
  switch (answer.kind) {
    case Kind::no_session_manager:
      run_systemctl(app, *control, id, action);
      break;
    case Kind::taken:
      report(app, ov::RequestEnded{id, ov::Outcome::handed_over, {}});
      break;
    case Kind::refused:
      // Never followed by `systemctl` on its own: the session manager may be asking already.
      report(app, ov::RequestEnded{id, ov::Outcome::refused, std::move(answer.reason),
                                   /*anyway=*/true});
      break;
    case Kind::unsaved_work:
      report(app, ov::RequestEnded{id, ov::Outcome::held, {}, false, unsaved_lines(answer.by)});
      break;
  }
}

// To the desktop's session manager, or straight to `systemctl`.
void go_down(shell::App& app, OverlayControl& control, std::uint64_t id, PowerAction action,
             bool direct) {
  if (direct || hides_first(action)) {
    run_systemctl(app, control, id, action);
    return;
  }
  control.request.session =
      shell::hand_to_session(action, [&app, id, action](shell::SessionAnswer answer) {
        on_session_answer(app, id, action, std::move(answer));
      });
}

std::optional<std::string> request(shell::App& app, ov::Event event) {
  auto* control = app.state<OverlayControl>();
  if (!control) return std::nullopt;
  control->start_error.reset();
  overlay_event(app, std::move(event));
  return std::exchange(control->start_error, std::nullopt);
}

}  // namespace

void start_power_request(shell::App& app, OverlayControl& control, const ov::StartRequest& e) {
  control.request = {};
  control.request.id = e.id;
  control.request.action = e.action;
  const auto step = core::update_step(control.watch.updates.value_or(core::OfflineUpdates{}),
                                      control.watch.install_updates, e.action);
  if (step.call == core::UpdateStep::Call::none) {
    go_down(app, control, e.id, e.action, e.direct);
    return;
  }
  const bool trigger = step.call == core::UpdateStep::Call::trigger;
  shell::set_offline_update(
      trigger ? std::string(step.trigger_action) : std::string(),
      [&app, id = e.id, then = step.then, direct = e.direct, trigger](shell::Status status) {
        auto* control = wanting(app, id);
        if (!control) {
          // Called off while PackageKit was being asked: what it set is taken back.
          if (trigger && status.ok()) call_off_updates(app);
          return;
        }
        // Nothing else is asked: the overlay would not do what it said.
        if (!status.ok()) {
          report(app,
                 ov::RequestEnded{id, ov::Outcome::refused, core::refusal_text(status.error())});
          return;
        }
        control->request.update_triggered = trigger;
        go_down(app, *control, id, then, direct);
      });
}

void take_back_updates_now(shell::App& app) {
  auto* control = app.state<OverlayControl>();
  if (!control || control->state.going_down() || !control->request.update_triggered) return;
  control->request.update_triggered = false;
  if (const auto status = shell::set_offline_update_now({}, exit_call_timeout_ms); !status.ok())
    say_updates_kept(nullptr, status.error());
}

void end_power_request(shell::App& app, OverlayControl& control, const ov::EndRequest& end) {
  if (control.request.id != end.id) return;
  if (!end.kept)
    take_back_updates(app, control.request);
  else if (control.request.action == PowerAction::restart)
    // A restart on its way keeps the start it was chosen to go into.
    restart_into_taken(app);
  control.request.session.end();
  control.request.program.end();
  control.request = {};
}

std::optional<std::string> confirm_shutdown(shell::App& app, std::uint64_t showing) {
  return request(app, ov::PowerRequested{PowerAction::shutdown, showing});
}

std::optional<std::string> confirm_restart(shell::App& app, std::uint64_t showing) {
  return request(app, ov::PowerRequested{PowerAction::restart, showing});
}

std::optional<std::string> confirm_hibernate(shell::App& app, std::uint64_t showing) {
  return request(app, ov::PowerRequested{PowerAction::hibernate, showing});
}

std::optional<std::string> confirm_suspend(shell::App& app, std::uint64_t showing) {
  return request(app, ov::PowerRequested{PowerAction::suspend, showing});
}

std::optional<std::string> confirm_anyway(shell::App& app, std::uint64_t showing) {
  return request(app, ov::AnywayRequested{showing});
}

}  // namespace dorvane
