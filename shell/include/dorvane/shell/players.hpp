#pragma once
// The media players on the session bus (MPRIS: org.mpris.MediaPlayer2.*) and whether each is
// playing, followed as players come, go and change.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dorvane::shell {

class PlayerWatch {
 public:
  virtual ~PlayerWatch() = default;
};

// Calls `changed` on the calling thread's event loop with every player's PlaybackStatus
// ("Playing", "Paused", "Stopped"; empty for one that did not say), first once all the players
// there at the start have answered, then at each change, for as long as the returned watch
// lives. Without a session bus it never calls.
std::unique_ptr<PlayerWatch> watch_players(
    std::function<void(std::vector<std::string> statuses)> changed);

}  // namespace dorvane::shell
