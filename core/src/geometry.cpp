#include "dorvane/core/geometry.hpp"

#include <cmath>

namespace dorvane::core {

std::optional<Monitor> choose_monitor(const std::optional<std::optional<Monitor>>& primary,
                                      const std::optional<std::vector<Monitor>>& all) {
  if (primary && *primary) return **primary;
  if (all && !all->empty()) return all->front();
  return std::nullopt;
}

LogicalRect to_logical(const Monitor& monitor) {
  // Toolkits report a scale of at least 1; anything else would give an infinite or mirrored
  // window, so it is read as no scaling.
  double scale = std::isfinite(monitor.scale) && monitor.scale > 0 ? monitor.scale : 1.0;
  return {
      static_cast<double>(monitor.x) / scale,
      static_cast<double>(monitor.y) / scale,
      static_cast<double>(monitor.width) / scale,
      static_cast<double>(monitor.height) / scale,
  };
}

}  // namespace dorvane::core
