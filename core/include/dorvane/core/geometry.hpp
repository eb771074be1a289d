#pragma once
// Which monitor the overlay covers, and where, in logical units.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dorvane::core {

// A whole monitor (not its work area) in physical pixels.
struct Monitor {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double scale = 1.0;
};

struct LogicalRect {
  double x, y, width, height;
  bool operator==(const LogicalRect&) const = default;
};

// The primary monitor if there is one, otherwise the first listed; `nullopt` arguments stand
// for a query that failed.
std::optional<Monitor> choose_monitor(const std::optional<std::optional<Monitor>>& primary,
                                      const std::optional<std::vector<Monitor>>& all);

// Position and size divided by the scale factor.
LogicalRect to_logical(const Monitor& monitor);

}  // namespace dorvane::core
