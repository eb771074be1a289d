#pragma once
// Which addresses leave the web view, and which stay in it.

#include <string_view>

namespace dorvane::core {

// "http:", "https:", "mailto:" and "tel:" addresses may be handed to the desktop.
bool may_open_externally(std::string_view url);

// The scheme and authority of `url` are exactly `origin` ("dorvane://localhost").
bool is_same_origin(std::string_view url, std::string_view origin);

}  // namespace dorvane::core
