#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dorvane::core {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release;
  std::string build;

  // "MAJOR.MINOR.PATCH[-pre][+build]", no leading zeros; nothing if the text is not one.
  static std::optional<SemVer> parse(std::string_view text);
  std::string to_string() const;
  bool operator==(const SemVer&) const = default;
};

}  // namespace dorvane::core
