#pragma once
// What the system says while the overlay shows: what this computer lets the user do and who
// else is logged in, read once per showing, and who is holding a power-off or sleep off, read again
// every second until the overlay goes. Answers for a showing that has ended are dropped.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "dorvane/shell/app.hpp"
#include "dorvane/shell/power_info.hpp"
#include "dorvane/shell/shutdown_watch.hpp"

namespace dorvane {

inline constexpr std::chrono::milliseconds holders_poll{1000};

struct SystemWatch {
  using Reader = std::function<void(bool with_abilities, std::function<void(shell::PowerInfo)>)>;
  Reader read = shell::read_power_info;
  std::uint64_t showing = 0;  // the showing read for; 0 while hidden
  // Counts the starts of a reading. A showing hidden and shown again (a refused hibernation
  // brings it back) keeps its number; a reading still on its way from before it was hidden must
  // not start a second chain beside the new one.
  std::uint64_t round = 0;
  std::optional<shell::App::TimerId> poll;
  // The page calls last made, made again for a page that has loaded afresh.
  std::string offers_call;
  std::string holders_call;
  std::string others_call;
  std::string updates_call;
  // The updates prepared as last read, and whether the user wants them installed this showing.
  std::optional<core::OfflineUpdates> updates;
  bool install_updates = true;
  // Whether the system is going down: a power request's program ended by a signal then is the
  // shutdown it asked for, and otherwise a refusal.
  std::unique_ptr<shell::ShutdownWatch> going_down;
};

// Starts or ends the reading as the overlay's showing has changed. Event-loop thread.
void follow_showing(shell::App& app);

// Listens, for the life of the process, for the login manager's word that the system is going
// down, and tells the overlay's state.
void watch_going_down(shell::App& app);

// Tells a freshly loaded page what it was told before.
void tell_page_again(shell::App& app);

}  // namespace dorvane
