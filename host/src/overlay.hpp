#pragma once
// The overlay window, and the one place where it is shown and hidden.

#include "dorvane/core/overlay_action.hpp"
#include "dorvane/shell/app.hpp"

namespace dorvane {

using core::ActionGuard;
using core::OverlayAction;

inline constexpr const char* overlay_label = "overlay-main";

void create_overlay_windows(shell::App& app);

void show_overlay(shell::App& app, OverlayAction action);
void cancel_and_hide(shell::App& app, ActionGuard& guard);
void cancel_shutdown(shell::App& app, ActionGuard& guard);

// Shows the overlay with focus but starts no countdown and leaves the guard alone: the page
// stays as it is, to show why a request came to nothing.
void show_overlay_stopped(shell::App& app);

}  // namespace dorvane
