#pragma once
// Everything the build bakes in for the shell, handed over once at start-up.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dorvane/core/assets.hpp"
#include "dorvane/core/permissions.hpp"
#include "dorvane/core/semver.hpp"
#include "dorvane/shell/icon.hpp"

namespace dorvane::shell {

struct Identity {
  std::string product_name;
  core::SemVer version;
  std::string identifier;  // reverse-domain form
  std::string package_name;
  std::string description;
  std::string author;
};

struct Context {
  Identity identity;
  Icon default_icon;
  const core::AssetTable* assets = nullptr;
  // Capability documents and the permission sets they name; the permission table is built
  // from them once the application is made, so a later launch never parses them.
  std::vector<std::string_view> capabilities;
  std::string_view permission_sets;
  // Scripts every page gets at document start, after the bridge's own. Each is made once the
  // application is, so a later launch that only hands over never builds them (the page's texts
  // are every string of the page, translated).
  std::vector<std::function<std::string()>> page_scripts;
};

// The custom scheme that serves the page files, and the fixed origin of every page.
inline constexpr std::string_view app_scheme = "dorvane";
inline constexpr std::string_view app_origin = "dorvane://localhost";

}  // namespace dorvane::shell
