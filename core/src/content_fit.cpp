#include "dorvane/core/content_fit.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace dorvane::core {
namespace {

// Larger than any screen, in logical pixels; a report beyond it is not a layout.
constexpr double largest_side = 1 << 16;

std::optional<double> length(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  const double value = it->get<double>();
  if (!std::isfinite(value) || value < 0 || value > largest_side) return std::nullopt;
  return value;
}

// Centred as a page centres a box (at a fraction of a pixel), then put on the nearest pixel,
// as the page's own drawing snaps it.
int centred(double content, int area) {
  return std::max(0, static_cast<int>(std::lround((area - content) / 2)));
}

}  // namespace

std::optional<ContentSize> parse_content_size(std::string_view message) {
  const auto parsed = nlohmann::json::parse(message, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object() || parsed.size() != 3) return std::nullopt;
  const auto width = length(parsed, "width");
  const auto height = length(parsed, "height");
  const auto radius = length(parsed, "radius");
  if (!width || !height || !radius || *width == 0 || *height == 0) return std::nullopt;
  return ContentSize{*width, *height, std::min(*radius, std::min(*width, *height) / 2)};
}

PixelRect place_content(const std::optional<ContentSize>& content, int area_width,
                        int area_height) {
  area_width = std::max(area_width, 0);
  area_height = std::max(area_height, 0);
  if (!content) return {0, 0, area_width, area_height};
  const int width = std::min(static_cast<int>(std::ceil(content->width)), area_width);
  const int height = std::min(static_cast<int>(std::ceil(content->height)), area_height);
  return {std::min(centred(content->width, area_width), area_width - width),
          std::min(centred(content->height, area_height), area_height - height), width, height};
}

}  // namespace dorvane::core
