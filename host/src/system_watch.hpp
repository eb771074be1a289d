#pragma once
// What the system says while the overlay shows: what this computer lets the user do and who
// else is logged in, read once per showing, and who is holding a power-off or sleep off, read again
// every second until the overlay goes. Answers for a showing that has ended are dropped.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "dorvane/shell/app.hpp"
#include "dorvane/shell/power_info.hpp"

namespace dorvane {

inline constexpr std::chrono::milliseconds holders_poll{1000};

struct SystemWatch {
  using Reader = std::function<void(bool with_abilities, std::function<void(shell::PowerInfo)>)>;
  Reader read = shell::read_power_info;
  std::uint64_t showing = 0;  // the showing read for; 0 while hidden
  std::optional<shell::App::TimerId> poll;
  // The page calls last made, made again for a page that has loaded afresh.
  std::string offers_call;
  std::string holders_call;
  std::string others_call;
  std::string updates_call;
  // The updates prepared as last read, and whether the user wants them installed this showing.
  std::optional<core::OfflineUpdates> updates;
  bool install_updates = true;
};

// Starts or ends the reading as the overlay's showing has changed. Event-loop thread.
void follow_showing(shell::App& app);

// Tells a freshly loaded page what it was told before.
void tell_page_again(shell::App& app);

}  // namespace dorvane
