#pragma once
// Hands links of the page to the desktop's URL opener instead of the web view.

#include <memory>

#include "dorvane/shell/plugin.hpp"

namespace dorvane::shell {

// With interception on, a primary-button click without Meta or Alt on a link that opens a new
// browsing context (target "_blank", or any link with Ctrl or Shift held) goes to the desktop.
std::unique_ptr<Plugin> opener(bool intercept_links);

}  // namespace dorvane::shell
