#pragma once
// A power-off or restart handed to the desktop's session manager, which asks every program with
// unsaved work before the session ends. Which one, and with which call, is core's choice from
// what the session bus shows at the moment of the request (way_down.hpp).

#include <functional>
#include <string>
#include <vector>

#include "dorvane/core/overlay_action.hpp"
#include "dorvane/core/power_offers.hpp"
#include "dorvane/shell/cancellable.hpp"

namespace dorvane::shell {

// How long a session manager has to take the request before it counts as refused.
inline constexpr int session_call_timeout_ms = 10000;

struct SessionAnswer {
  enum class Kind {
    no_session_manager,  // nothing to hand it to: the service manager is asked directly
    taken,               // the session manager took it and now asks each program
    refused,             // it answered with an error, or not in time
    unsaved_work,        // GNOME: applications hold logging out off, so nothing was asked
  };
  Kind kind = Kind::no_session_manager;
  std::string reason;                 // for `refused`
  std::vector<core::PowerHolder> by;  // for `unsaved_work`: each application by its name
};

// A request under way, which can be called off.
class SessionRequest {
 public:
  SessionRequest() = default;
  // Cancels a call not yet answered; the answer that still comes says it was refused.
  void end() const;

 private:
  friend SessionRequest hand_to_session(core::PowerAction, std::function<void(SessionAnswer)>);
  Cancellable cancel_;
};

// Reads the session bus, then makes the session manager's call, on a worker thread; `done` runs
// on the caller's event loop.
SessionRequest hand_to_session(core::PowerAction action, std::function<void(SessionAnswer)> done);

}  // namespace dorvane::shell
