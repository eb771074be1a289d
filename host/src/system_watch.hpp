#pragma once
// What the system says while the overlay shows: what this computer lets the user do and who
// else is logged in, read once per showing, and who is holding a power-off or sleep off, read
// again every second until the overlay goes. What is read goes to the overlay's state as events;
// answers for a showing that has ended are dropped.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "dorvane/shell/app.hpp"
#include "dorvane/shell/builder.hpp"
#include "dorvane/shell/power_info.hpp"
#include "dorvane/shell/shutdown_watch.hpp"
#include "dorvane/shell/state.hpp"

namespace dorvane {

inline constexpr std::chrono::milliseconds holders_poll{1000};

// Registered as shared host state; used on the event-loop thread only.
struct SystemWatch {
  using Reader = std::function<void(bool with_abilities, std::function<void(shell::PowerInfo)>)>;
  Reader read = shell::read_power_info;
  std::uint64_t showing = 0;  // the showing read for; 0 while hidden
  // Counts the starts of a reading. A showing hidden and shown again (a refused hibernation
  // brings it back) keeps its number; a reading still on its way from before it was hidden must
  // not start a second chain beside the new one.
  std::uint64_t round = 0;
  shell::Timer poll;
  // Whether the system is going down: a power request's program ended by a signal then is the
  // shutdown it asked for, and otherwise a refusal.
  std::unique_ptr<shell::ShutdownWatch> going_down;
};

// Registers the watch's state and has it follow the overlay's showings.
void manage_system_watch(shell::StateMap& states);
void manage_system_watch(shell::Builder& builder);
void follow_showings_with_system_watch(shell::App& app);

// Listens, for the life of the process, for the login manager's word that the system is going
// down, and tells the overlay's state.
void watch_going_down(shell::App& app);

}  // namespace dorvane
