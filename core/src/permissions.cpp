/*
 * Turns JSON capabilities and permission sets into a table from plug-in operation to grants, then
 * answers whether one call from one window is covered by it. Building is strict: malformed JSON,
 * an unknown field, a missing field or an unknown set name throws std::invalid_argument, and no
 * partial table is returned. Checking does not throw for a refusal but returns a result with an
 * error text. An operation absent from the table has no grants and is refused.
 */
#include "dorvane/core/permissions.hpp"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace dorvane::core {

namespace {

using nlohmann::json;

// Being noreturn, it lets parse_document end in its catch block without a return value.
[[noreturn]] void reject(const std::string& what) { throw std::invalid_argument(what); }

json parse_document(std::string_view text, const char* what) {
  try {
    return json::parse(text);
  } catch (const json::exception& error) {
    // A syntax error, or a number too large for any type (out_of_range, not parse_error).
    reject(std::string(what) + " is not valid JSON: " + error.what());
  }
}

std::vector<std::string> string_list(const json& value, const std::string& what) {
  if (!value.is_array()) reject(what + " must be a list of strings");
  std::vector<std::string> list;
  for (const json& item : value) {
    if (!item.is_string()) reject(what + " must be a list of strings");
    list.push_back(item.get<std::string>());
  }
  return list;
}

using PermissionSets = std::map<std::string, std::vector<std::string>, std::less<>>;

// Maps each set name to its operations. The whole document is refused if a single operation lacks
// the plug-in prefix, even in a set that no capability uses.
PermissionSets parse_sets(std::string_view text) {
  json document = parse_document(text, "the permission sets");
  if (!document.is_object()) reject("the permission sets must be an object");
  PermissionSets sets;
  for (const auto& [name, operations] : document.items()) {
    std::vector<std::string> list = string_list(operations, "permission set \"" + name + "\"");
    for (const std::string& operation : list) {
      // The application's own commands are never checked, so a set naming one is a mistake.
      if (!operation.starts_with(plugin_prefix))
        reject("permission set \"" + name + "\" names \"" + operation +
               "\", not a plug-in operation");
    }
    sets.emplace(name, std::move(list));
  }
  return sets;
}

struct Capability {
  std::string identifier;
  std::vector<std::string> windows;
  // Stays true when the field is left out, so a capability reaches beyond local content only if it
  // says so.
  bool local = true;
  std::vector<std::string> permissions;
};

Capability parse_capability(std::string_view text) {
  json document = parse_document(text, "a capability");
  if (!document.is_object()) reject("a capability must be an object");
  Capability capability;
  for (const auto& [key, value] : document.items()) {
    if (key == "identifier") {
      if (!value.is_string() || value.get<std::string>().empty())
        reject("a capability's identifier must be a non-empty string");
      capability.identifier = value.get<std::string>();
    } else if (key == "description") {
      if (!value.is_string()) reject("a capability's description must be a string");
    } else if (key == "windows") {
      capability.windows = string_list(value, "a capability's windows");
    } else if (key == "local") {
      if (!value.is_boolean()) reject("a capability's \"local\" must be true or false");
      capability.local = value.get<bool>();
    } else if (key == "permissions") {
      capability.permissions = string_list(value, "a capability's permissions");
    } else {
      // A misspelt key stops the build here; ignored, a mistyped "local" would silently leave the
      // default in force.
      reject("a capability has an unknown field \"" + key + "\"");
    }
  }
  // The loop above has checked the types of the fields that are there, so only presence is left to
  // check. "local" and "description" may be missing.
  for (const char* required : {"identifier", "windows", "permissions"}) {
    if (!document.contains(required))
      reject(std::string("a capability lacks the field \"") + required + "\"");
  }
  return capability;
}

bool window_matches(const Grant& grant, std::string_view label) {
  return std::any_of(grant.windows.begin(), grant.windows.end(),
                     [label](const std::string& pattern) { return label_matches(pattern, label); });
}

}  // namespace

// Inverts the input: capabilities name sets and sets name operations, while a check starts from
// the operation. Each operation collects one grant for every capability and set that lead to it,
// so a capability naming two sets that share an operation adds two equal grants.
PermissionTable build_permission_table(const std::vector<std::string_view>& capabilities,
                                       std::string_view permission_sets) {
  PermissionSets sets = parse_sets(permission_sets);
  std::map<std::string, std::vector<Grant>, std::less<>> grants;
  for (std::string_view text : capabilities) {
    Capability capability = parse_capability(text);
    for (const std::string& set_name : capability.permissions) {
      auto set = sets.find(set_name);
      if (set == sets.end())
        reject("capability \"" + capability.identifier + "\" names the unknown permission set \"" +
               set_name + "\"");
      for (const std::string& operation : set->second)
        grants[operation].push_back({capability.identifier, capability.windows, capability.local});
    }
  }
  PermissionTable table;
  // The map hands out operations in sorted order, each once, so an operation has a single entry
  // and check_permission can stop at the first match.
  for (auto& [operation, list] : grants) table.entries.push_back({operation, std::move(list)});
  return table;
}

PermissionResult check_permission(const PermissionTable& table, const CallSite& call) {
  // The application declares no permissions for its own commands; the command table decides.
  if (!call.command.starts_with(plugin_prefix)) return {true, {}, {}};

  PermissionResult result{false, {}, {}};
  auto entry = std::find_if(table.entries.begin(), table.entries.end(),
                            [&](const PermissionEntry& e) { return e.operation == call.command; });
  if (entry != table.entries.end()) {
    // The result keeps pointers to these grants, so the table must outlive it and stay unmodified.
    // All matching grants are gathered, not just the first.
    for (const Grant& grant : entry->grants) {
      if ((call.local_origin || !grant.local_only) && window_matches(grant, call.window_label))
        result.grants.push_back(&grant);
    }
  }
  result.allowed = !result.grants.empty();
  if (!result.allowed)
    result.error = "Command " + std::string(call.command) + " not allowed by ACL";
  return result;
}

// The pattern must cover the whole label, and "*" stands for any run of characters, including
// none: "main*" matches "main" and "main-2".
bool label_matches(std::string_view pattern, std::string_view label) {
  // Greedy matching with one backtrack point: the last "*" seen absorbs one more character
  // whenever the rest of the pattern fails.
  std::size_t p = 0, l = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (l < label.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = l;
    } else if (p < pattern.size() && pattern[p] == label[l]) {
      ++p;
      ++l;
    } else if (star != std::string_view::npos) {
      // Example: "*ab" against "aab" first takes the leading "a" as the pattern's "a" and fails on
      // the second. The star then absorbs one character, matching restarts at index 1, and "ab"
      // fits.
      p = star + 1;
      l = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // With the label used up, anything but stars left in the pattern means no match: "ab" does not
  // match "a".
  return p == pattern.size();
}

}  // namespace dorvane::core
