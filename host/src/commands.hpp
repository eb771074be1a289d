#pragma once
// The commands the overlay page calls, and the one dispatcher that answers them.

#include <optional>
#include <string>

#include "dorvane/shell/app.hpp"
#include "overlay.hpp"

namespace dorvane {

std::optional<std::string> confirm_shutdown(ActionGuard& guard);
std::optional<std::string> confirm_restart(ActionGuard& guard);
void trigger_overlay(shell::App& app);
void close_all_open_windows();

// Answers a call of one of the seven commands and returns true; false for any other name.
bool dispatch(shell::Invoke& call);

}  // namespace dorvane
