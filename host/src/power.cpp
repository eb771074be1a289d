#include "power.hpp"

#include "dorvane/core/power_refusal.hpp"
#include "overlay.hpp"

namespace dorvane {
namespace {

namespace ov = core::overlay;

ov::RequestEnded ending(std::uint64_t id, const shell::ProgramEnd& end) {
  if (!end.exited) return {id, ov::Outcome::ended, {}};
  if (auto reason = core::refusal_reason(end.exited, end.code, end.error_output))
    return {id, ov::Outcome::refused, std::move(*reason)};
  return {id, ov::Outcome::done, {}};
}

void run_systemctl(shell::App& app, OverlayControl& control, std::uint64_t id, PowerAction action) {
  auto started = shell::spawn_watched(
      {"systemctl", std::string(core::systemctl_argument(action))},
      [&app, id](const shell::ProgramEnd& end) { overlay_event(app, ending(id, end)); });
  if (started) {
    control.request.program = std::move(started.value());
    return;
  }
  control.start_error = started.error();
  overlay_event(app, ov::RequestEnded{id, ov::Outcome::refused, started.error()});
}

// The applications with unsaved work, as lines of the page's list.
std::vector<std::string> unsaved_lines(const std::vector<core::PowerHolder>& by) {
  auto lines = core::holder_lines(by);
  if (lines.more > 0)
    lines.lines.push_back(core::page_holders(lines)["moreText"].get<std::string>());
  return std::move(lines.lines);
}

void on_session_answer(shell::App& app, std::uint64_t id, PowerAction action,
                       shell::SessionAnswer answer) {
  auto* control = app.state<OverlayControl>();
  if (!control || control->request_id != id) return;
  // Called off meanwhile: nothing more is asked, whatever the answer.
  if (!control->state.wants(id)) {
    control->request_id = 0;
    control->request = {};
    return;
  }
  using Kind = shell::SessionAnswer::Kind;
  switch (answer.kind) {
    case Kind::no_session_manager:
      run_systemctl(app, *control, id, action);
      break;
    case Kind::taken:
      overlay_event(app, ov::RequestEnded{id, ov::Outcome::handed_over, {}});
      break;
    case Kind::refused:
      // Never followed by `systemctl` on its own: the session manager may be asking already.
      overlay_event(app, ov::RequestEnded{id, ov::Outcome::refused, std::move(answer.reason),
                                          /*anyway=*/true});
      break;
    case Kind::unsaved_work:
      overlay_event(app,
                    ov::RequestEnded{id, ov::Outcome::held, {}, false, unsaved_lines(answer.by)});
      break;
  }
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
  control.request_id = e.id;
  control.request = {};
  if (e.direct || hides_first(e.action)) {
    run_systemctl(app, control, e.id, e.action);
    return;
  }
  control.request.session = shell::hand_to_session(
      e.action, [&app, id = e.id, action = e.action](shell::SessionAnswer answer) {
        on_session_answer(app, id, action, std::move(answer));
      });
}

std::optional<std::string> confirm_shutdown(shell::App& app) {
  return request(app, ov::PowerRequested{PowerAction::shutdown});
}

std::optional<std::string> confirm_restart(shell::App& app) {
  return request(app, ov::PowerRequested{PowerAction::restart});
}

std::optional<std::string> confirm_hibernate(shell::App& app) {
  return request(app, ov::PowerRequested{PowerAction::hibernate});
}

std::optional<std::string> confirm_suspend(shell::App& app) {
  return request(app, ov::PowerRequested{PowerAction::suspend});
}

std::optional<std::string> confirm_anyway(shell::App& app) {
  return request(app, ov::AnywayRequested{});
}

}  // namespace dorvane
