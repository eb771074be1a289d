#pragma once
// One process per desktop session: the first claims a well-known name on the session bus and
// serves one method; a later launch calls it and ends with status 0.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dorvane/shell/plugin.hpp"

namespace dorvane::shell {

using SingleInstanceCallback =
    std::function<void(App&, std::vector<std::string> argv, std::string cwd)>;

// The callback runs on the hand-off's own thread. A call that comes before the application is
// ready (its set-up hook has run) is held, unanswered, and given to the callback on the
// event-loop thread once it is, in the order the calls came; each is answered once the callback
// has taken it.
std::unique_ptr<Plugin> single_instance(SingleInstanceCallback callback);

// How long a later launch waits for the running process to answer.
inline constexpr int hand_off_timeout_ms = 5000;

}  // namespace dorvane::shell
