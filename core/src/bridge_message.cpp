#include "dorvane/core/bridge_message.hpp"

namespace dorvane::core {

std::optional<BridgeCall> parse_bridge_message(std::string_view text) {
  auto parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  const auto command = parsed.find("command");
  if (command == parsed.end() || !command->is_string()) return std::nullopt;
  const auto args = parsed.find("args");
  if (args != parsed.end() && !args->is_object()) return std::nullopt;
  return BridgeCall{command->get<std::string>(),
                    args == parsed.end() ? nlohmann::json::object() : std::move(*args)};
}

std::optional<std::string> refuse_call(const PermissionTable& table, const CallSite& call) {
  if (!call.local_origin) return "Command " + std::string(call.command) + " not allowed by ACL";
  PermissionResult permission = check_permission(table, call);
  if (!permission.allowed) return std::move(permission.error);
  return std::nullopt;
}

std::string command_not_found(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

}  // namespace dorvane::core
