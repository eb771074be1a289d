#pragma once
// The page bridge: the global object every page gets, and the transport behind it.

#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "dorvane/shell/context.hpp"

#define BRIDGE_HANDLER "dorvane"

namespace dorvane::shell::gtk {

// Adds the bridge script and the given scripts to run at document start, and the script
// message handler whose replies answer the page's calls.
void install_bridge(WebKitUserContentManager* content, const std::vector<std::string>& scripts);

// Adds a script that runs at the start of every document of the top frame.
void add_start_script(WebKitUserContentManager* content, const std::string& source);

// The script that hands one event to the page's listeners; data goes in as JSON text.
std::string event_script(std::string_view event, const nlohmann::json& payload);

// Event names are letters, digits, "-", "/", ":" and "_".
bool is_valid_event_name(std::string_view event);

}  // namespace dorvane::shell::gtk
