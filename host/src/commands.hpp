#pragma once
// The commands the overlay page calls, and the one dispatcher that answers them.

#include "dorvane/shell/app.hpp"

namespace dorvane {

// Each command of the page's table has its operation, even where it is one call or none, so the
// dispatcher reads as the table does.
void trigger_overlay(shell::App& app);
void close_all_open_windows();

// Answers a call of one of the seven commands and returns true; false for any other name.
bool dispatch(shell::Invoke& call);

}  // namespace dorvane
