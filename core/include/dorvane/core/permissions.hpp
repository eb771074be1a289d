#pragma once
// The table of page-bridge operations that pages may call, and the check of one call.

#include <string>
#include <string_view>
#include <vector>

namespace dorvane::core {

inline constexpr std::string_view plugin_prefix = "plugin:";

struct Grant {
  std::string capability;            // the capability it comes from
  std::vector<std::string> windows;  // patterns matched against the whole label ("*" any run)
  bool local_only = true;            // pages under the application's own scheme only
};

struct PermissionEntry {
  std::string operation;  // "plugin:event|listen"
  std::vector<Grant> grants;
};

struct PermissionTable {
  std::vector<PermissionEntry> entries;
};

// Builds the table from capability documents (JSON text) and the permission sets they name
// ({"core:default": ["plugin:event|listen", ...], ...}). Throws std::invalid_argument on a
// malformed document or an unknown set.
PermissionTable build_permission_table(const std::vector<std::string_view>& capabilities,
                                       std::string_view permission_sets);

struct CallSite {
  std::string_view command;
  std::string_view window_label;
  std::string_view webview_label;
  bool local_origin;
};

struct PermissionResult {
  bool allowed;
  std::vector<const Grant*> grants;  // what allowed a plug-in operation; empty for own commands
  std::string error;                 // "Command <name> not allowed by ACL" when refused
};

PermissionResult check_permission(const PermissionTable& table, const CallSite& call);

// Whole-label match with "*" standing for any run of characters.
bool label_matches(std::string_view pattern, std::string_view label);

}  // namespace dorvane::core
