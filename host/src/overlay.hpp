#pragma once
// The overlay window, and the one place where it is shown and hidden.

#include "dorvane/core/overlay_action.hpp"
#include "dorvane/shell/app.hpp"

namespace dorvane {

using core::ActionGuard;
using core::OverlayAction;
using core::ShownAction;

inline constexpr const char* overlay_label = "overlay-main";

void create_overlay_windows(shell::App& app);

void show_overlay(shell::App& app, OverlayAction action);
void cancel_and_hide(shell::App& app, ActionGuard& guard);
void cancel_shutdown(shell::App& app, ActionGuard& guard);

// Shows the overlay with focus but starts no countdown and leaves the guard alone: the page
// stays as it is, to show why a request came to nothing.
void show_overlay_stopped(shell::App& app);
// The overlay's page has loaded (again): while the overlay is shown, its countdown starts over
// for the action it was shown for. The guard is left as it is, so a power action already
// started is not started twice.
void overlay_page_ready(shell::App& app);
// The overlay has to go without its page (Esc before the page could take it, or a page that
// keeps losing its process): the same as a cancel.
void dismiss_overlay(shell::App& app);

}  // namespace dorvane
