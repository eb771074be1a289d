#pragma once

#include <webkit2/webkit2.h>

#include "dorvane/core/assets.hpp"

namespace dorvane::shell::gtk {

// Serves the page files under the application's scheme, which the web view treats as secure.
// Each request is resolved and decompressed on a worker thread, not on the event loop. Without a
// table every request gets the answer for a missing file (500).
void register_page_scheme(WebKitWebContext* context, const core::AssetTable* table);

}  // namespace dorvane::shell::gtk
