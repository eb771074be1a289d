#include "power.hpp"

#include <cstdio>

#include "dorvane/core/holders.hpp"
#include "dorvane/core/i18n.hpp"
#include "dorvane/core/power_refusal.hpp"
#include "dorvane/core/prepared_updates.hpp"
#include "dorvane/core/way_down.hpp"
#include "dorvane/shell/offline_updates.hpp"

namespace dorvane {
namespace {

namespace ov = core::overlay;
using core::PowerAction;

constexpr const char* updates_kept_text =
    N_("The updates may still be installed at the next start: %s");

std::string updates_kept(const std::string& reason) {
  return core::filled(core::tr(updates_kept_text), "%s", reason);
}

ov::RequestEnded ending(std::uint64_t id, const shell::ProgramEnd& end) {
  if (!end.exited) return {id, ov::Outcome::ended, core::signal_reason(end.code)};
  if (auto reason = core::refusal_reason(end.exited, end.code, end.error_output))
    return {id, ov::Outcome::refused, std::move(*reason)};
  return {id, ov::Outcome::done, {}};
}

// The applications with unsaved work, as lines of the page's list.
std::vector<std::string> unsaved_lines(const std::vector<core::PowerHolder>& by) {
  auto lines = core::holder_lines(core::read_busy(by));
  if (lines.more > 0) lines.lines.push_back(core::more_text(lines.more));
  return std::move(lines.lines);
}

}  // namespace

std::optional<std::string> Power::run_systemctl(std::uint64_t id, PowerAction action) {
  auto started = shell::spawn_watched({"systemctl", std::string(core::systemctl_argument(action))},
                                      [this, id](const shell::ProgramEnd& end) {
                                        if (wants(id)) report_(ending(id, end));
                                      });
  if (started) {
    request_.program = std::move(started.value());
    return std::nullopt;
  }
  report_(ov::RequestEnded{id, ov::Outcome::refused, started.error()});
  return started.error();
}

void Power::on_session_answer(std::uint64_t id, PowerAction action, shell::SessionAnswer answer) {
  // An answer for a request called off meanwhile is dropped, and nothing more is asked for it.
  if (!wants(id)) return;
  using Kind = shell::SessionAnswer::Kind;
  switch (answer.kind) {
    case Kind::no_session_manager:
      (void)run_systemctl(id, action);
      break;
    case Kind::taken:
      report_(ov::RequestEnded{id, ov::Outcome::handed_over, {}});
      break;
    case Kind::refused:
      // Never followed by `systemctl` on its own: the session manager may be asking already.
      report_(ov::RequestEnded{id, ov::Outcome::refused, std::move(answer.reason),
                               /*anyway=*/true});
      break;
    case Kind::unsaved_work:
      report_(ov::RequestEnded{id, ov::Outcome::held, {}, false, unsaved_lines(answer.by)});
      break;
  }
}

// To the desktop's session manager, or straight to `systemctl`, as the way down says.
std::optional<std::string> Power::go_down(std::uint64_t id, PowerAction action, bool direct) {
  if (direct || !core::through_session(action)) return run_systemctl(id, action);
  request_.session =
      shell::hand_to_session(action, [this, id, action](shell::SessionAnswer answer) {
        on_session_answer(id, action, std::move(answer));
      });
  return std::nullopt;
}

std::optional<std::string> Power::start(const ov::StartRequest& e) {
  request_ = {};
  request_.id = e.id;
  request_.action = e.action;
  const auto step =
      core::update_step(e.updates.value_or(core::OfflineUpdates{}), e.install_updates, e.action);
  if (step.call == core::UpdateStep::Call::none) return go_down(e.id, e.action, e.direct);
  const bool trigger = step.call == core::UpdateStep::Call::trigger;
  shell::set_offline_update(
      trigger ? std::string(step.trigger_action) : std::string(),
      [this, id = e.id, then = step.then, direct = e.direct, trigger](shell::Status status) {
        if (!wants(id)) {
          // Called off while PackageKit was being asked: what it set is taken back.
          if (trigger && status.ok()) call_off_updates();
          return;
        }
        // Nothing else is asked: the overlay would not do what it said.
        if (!status.ok()) {
          report_(ov::RequestEnded{id, ov::Outcome::refused, core::refusal_text(status.error())});
          return;
        }
        request_.update_triggered = trigger;
        (void)go_down(id, then, direct);
      });
  return std::nullopt;
}

void Power::take_back_updates_now(bool going_down) {
  if (going_down || !request_.update_triggered) return;
  request_.update_triggered = false;
  // In the error output, where a log of the session keeps it: nothing shows a notification once
  // the program has ended.
  if (const auto status = shell::set_offline_update_now({}, exit_call_timeout_ms); !status.ok())
    std::fprintf(stderr, "dorvane-pc: %s\n", updates_kept(status.error()).c_str());
}

void Power::call_off_updates() {
  shell::set_offline_update({}, [tell = tell_](const shell::Status& status) {
    if (!status.ok()) tell(updates_kept(status.error()));
  });
}

std::optional<PowerAction> Power::end(const ov::EndRequest& end) {
  if (request_.id != end.id) return std::nullopt;
  // Updates set to be installed on the way down would be installed at the next start after
  // all, and the computer powered off once they are in: a request that comes to nothing takes
  // them back, and a failure to is said.
  if (!end.kept && std::exchange(request_.update_triggered, false)) call_off_updates();
  const auto action = request_.action;
  request_.session.end();
  request_.program.end();
  request_ = {};
  if (end.kept) return action;
  return std::nullopt;
}

}  // namespace dorvane
