#pragma once
// The commands the overlay page calls, and the one dispatcher that answers them.

#include "dorvane/shell/app.hpp"

namespace dorvane {

void trigger_overlay(shell::App& app);
void close_all_open_windows();

// Answers a call of one of the seven commands and returns true; false for any other name.
bool dispatch(shell::Invoke& call);

}  // namespace dorvane
