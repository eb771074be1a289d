#pragma once
// The power requests the overlay's state starts. A power-off or restart is handed to the
// desktop's session manager where one runs, so that programs with unsaved work are asked first;
// whatever the way down sends elsewhere, and whatever no session manager takes, goes to the
// service manager's `systemctl`. Whether a request may start is the overlay's state's decision;
// how each ends is reported back to it as an event.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "dorvane/core/overlay_state.hpp"
#include "dorvane/shell/session_power.hpp"
#include "dorvane/shell/spawn.hpp"

namespace dorvane {

// How long the program, as it ends, waits for a service to take back what it set.
inline constexpr int exit_call_timeout_ms = 2000;

// Carries out one request at a time: the one the overlay's state started last and has not ended.
// Answers for any other are dropped. Event-loop thread only.
class Power {
 public:
  using Report = std::function<void(core::overlay::RequestEnded)>;
  // Says what the user must know and nothing else shows: prepared updates that could not be
  // taken back.
  using Tell = std::function<void(const std::string&)>;
  Power(Report report, Tell tell) : report_(std::move(report)), tell_(std::move(tell)) {}
  Power(const Power&) = delete;
  Power& operator=(const Power&) = delete;

  // Starts the request: the prepared updates set to be installed first where the user wants
  // them, then the session manager's call, or `systemctl`, or the one after the other. A
  // `systemctl` that cannot be started is reported as a refusal, and its reason answered.
  std::optional<std::string> start(const core::overlay::StartRequest& request);
  // The request is over, as the overlay's state says: whatever it would still do is not done,
  // and what it set (prepared updates) is taken back unless the system is on its way down with
  // it. Answers the request's action where it is kept.
  std::optional<core::PowerAction> end(const core::overlay::EndRequest& end);
  // As the program ends: prepared updates that a request still under way set to be installed
  // are taken back at once, unless the system is going down.
  void take_back_updates_now(bool going_down);

 private:
  // What request `id` has started. Kept until the overlay's state says the request is over.
  struct Request {
    std::uint64_t id = 0;
    core::PowerAction action = core::PowerAction::shutdown;
    bool update_triggered = false;
    shell::SessionRequest session;
    shell::WatchedProgram program;
  };

  bool wants(std::uint64_t id) const { return request_.id == id && id != 0; }
  std::optional<std::string> go_down(std::uint64_t id, core::PowerAction action, bool direct);
  std::optional<std::string> run_systemctl(std::uint64_t id, core::PowerAction action);
  void on_session_answer(std::uint64_t id, core::PowerAction action, shell::SessionAnswer answer);

  // Takes back prepared updates on a worker; a failure is told.
  void call_off_updates();

  Report report_;
  Tell tell_;
  Request request_;
};

}  // namespace dorvane
