// Any bytes as a message from the page, with the calling window's label and the web view's
// address on the first two lines (an empty address line: the view has none). Against the real
// capability and permission sets, every message becomes a call or a refusal with exactly the
// text the page expects, and whatever a call carries can be answered as valid JSON.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "check.hpp"
#include "dorvane/core/bridge_message.hpp"
#include "dorvane/core/links.hpp"

namespace {

using dorvane::fuzz::check;
using nlohmann::json;

constexpr std::string_view origin = "dorvane://localhost";
constexpr std::string_view overlay_label = "overlay-main";

std::string read(const char* path) {
  std::ifstream in(path);
  std::string text{std::istreambuf_iterator<char>(in), {}};
  check(!text.empty(), "a capability file cannot be read");
  return text;
}

struct Permissions {
  dorvane::core::PermissionTable table;
  std::set<std::string> overlay_operations;  // what the default capability grants the overlay
};

Permissions real_permissions() {
  static const std::string capability = read(DORVANE_CAPABILITY_FILE);
  static const std::string sets = read(DORVANE_PERMISSION_SETS_FILE);
  Permissions permissions{dorvane::core::build_permission_table({capability}, sets), {}};
  const json document = json::parse(capability), all_sets = json::parse(sets);
  check(document.at("windows") == json::array({overlay_label}), "the default capability changed");
  for (const auto& set : document.at("permissions"))
    for (const auto& operation : all_sets.at(set.get<std::string>()))
      permissions.overlay_operations.insert(operation.get<std::string>());
  return permissions;
}

// The message as the page's bridge builds it: a JSON object with a string "command" and, if
// present, an object "args".
bool well_formed(std::string_view message) {
  const json parsed = json::parse(message, nullptr, false);
  return !parsed.is_discarded() && parsed.is_object() && parsed.contains("command") &&
         parsed["command"].is_string() && (!parsed.contains("args") || parsed["args"].is_object());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Permissions permissions = real_permissions();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string_view label = dorvane::fuzz::take_line(input);
  const std::string_view address = dorvane::fuzz::take_line(input);
  const std::string_view message = input;

  const auto call = dorvane::core::parse_bridge_message(message);
  check(call.has_value() == well_formed(message),
        call ? "a malformed message is taken as a call" : "a well-formed message is refused");
  if (!call) return 0;
  check(call->args.is_object(), "a call's arguments are not an object");

  const bool local = !address.empty() && dorvane::core::is_same_origin(address, origin);
  const auto refusal =
      dorvane::core::refuse_call(permissions.table, {call->command, label, label, local});
  const bool own = !call->command.starts_with(dorvane::core::plugin_prefix);
  const bool allowed =
      local &&
      (own || (label == overlay_label && permissions.overlay_operations.contains(call->command)));
  if (!allowed) {
    check(refusal == "Command " + call->command + " not allowed by ACL",
          refusal ? "a refusal's text is not the one the page expects"
                  : "a call is let through that should be refused");
    return 0;
  }
  check(!refusal.has_value(), "a permitted call is refused");

  // Whatever of the call a handler hands back must reach the page as JSON it can parse.
  std::string answer;
  try {
    answer = call->args.dump();
  } catch (const json::exception&) {
    dorvane::fuzz::fail("a call's arguments cannot be written as JSON");
  }
  check(json::parse(answer, nullptr, false) == call->args, "an answer does not read back");
  return 0;
}
