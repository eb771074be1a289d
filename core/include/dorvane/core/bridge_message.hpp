#pragma once
// A message the page posts to the host, and the refusals a call meets before any handler sees it.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "dorvane/core/permissions.hpp"

namespace dorvane::core {

inline constexpr std::string_view malformed_bridge_message = "malformed bridge message";

struct BridgeCall {
  std::string command;
  nlohmann::json args;  // always an object; {} when the message has none
};

// The text is a JSON object with a string "command" and, if present, an object "args";
// nothing if it is anything else.
std::optional<BridgeCall> parse_bridge_message(std::string_view text);

// Why the call is refused before it is handed on, or nothing if it may go on. Only pages of our
// own origin reach the host at all, the application's own commands included.
std::optional<std::string> refuse_call(const PermissionTable& table, const CallSite& call);

// "Command <name> not found", the answer to a call nothing handles.
std::string command_not_found(std::string_view name);

}  // namespace dorvane::core
