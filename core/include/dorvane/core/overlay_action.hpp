#pragma once
// What the countdown ends in, and the flag that lets one showing start at most one power action.

#include <atomic>
#include <optional>
#include <string_view>

namespace dorvane::core {

enum class OverlayAction { shutdown, restart };

constexpr std::string_view action_word(OverlayAction action) {
  return action == OverlayAction::restart ? "restart" : "shutdown";
}

// The argument `systemctl` is given for a power action.
constexpr std::string_view power_argument(OverlayAction action) {
  return action == OverlayAction::restart ? "reboot" : "poweroff";
}

// Clear while the current showing has not yet led to a power-off or restart. Changed only by
// sequentially consistent swaps.
struct ActionGuard {
  std::atomic<bool> set{false};

  // Returns the previous value.
  bool swap(bool value) { return set.exchange(value, std::memory_order_seq_cst); }
};

// The action the overlay is shown for, or none while it is hidden. A page loaded again into a
// fresh web process while the overlay is up is given the same countdown from it.
struct ShownAction {
  std::atomic<int> value{hidden};

  void store(std::optional<OverlayAction> action) {
    value.store(action ? static_cast<int>(*action) : hidden, std::memory_order_seq_cst);
  }
  std::optional<OverlayAction> load() const {
    const int v = value.load(std::memory_order_seq_cst);
    if (v == hidden) return std::nullopt;
    return static_cast<OverlayAction>(v);
  }

  static constexpr int hidden = -1;
};

}  // namespace dorvane::core
