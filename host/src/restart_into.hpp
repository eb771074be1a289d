#pragma once
// "Restart into…" in the tray: the firmware setup, the boot loader's menu or one of its entries,
// set with the login manager and followed by the restart countdown. What was set stands for that
// countdown's restart only: any other end of the showing takes it back.

#include <array>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "dorvane/core/boot_options.hpp"
#include "dorvane/shell/app.hpp"
#include "dorvane/shell/builder.hpp"
#include "dorvane/shell/state.hpp"

namespace dorvane {

// Registered as shared host state; used on the event-loop thread only.
struct RestartInto {
  std::optional<core::BootAbilities> abilities;  // as last read
  core::BootChoice choice;
  // Kind by kind, what the login manager is to have set and what it has from us. One call at a
  // time makes them agree, so the user's last word is the one that stands.
  using Targets = std::array<std::optional<core::BootTarget>, 3>;
  Targets wanted;
  Targets applied;
  struct Call {
    std::size_t kind;
    std::optional<core::BootTarget> sent;  // set, or taken back where empty
  };
  std::optional<Call> calling;
  // Chosen in the tray: counted down for once it is set.
  std::optional<core::BootTarget> to_count_down;
};

void manage_restart_into(shell::StateMap& states);
void manage_restart_into(shell::Builder& builder);

// The submenu's items, for what the login manager offered when last read.
std::vector<core::BootItem> restart_into_items(shell::App& app);
// Reads what the login manager offers again, then `done` on the event loop.
void read_restart_into(shell::App& app, std::function<void()> done);
// Acts on a chosen tray item; false for an id that is none of the submenu's.
bool choose_restart_into(shell::App& app, std::string_view id);

// Has what is set follow the overlay's showings: what its showing no longer restarts into is
// taken back; a restart the system or the session manager took keeps what was set; as the
// program ends, whatever is set, or on its way, is taken back at once unless the system is
// going down.
void follow_showings_with_restart_into(shell::App& app);

}  // namespace dorvane
