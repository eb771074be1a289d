#pragma once
// Where a window shows the one part of its page that is drawn: the page reports that part's
// size, and the window puts its web view, of that size, where the page would have centred it.

#include <optional>
#include <string_view>

namespace dorvane::core {

// In CSS pixels, which are the window's logical units; `radius` rounds the element's corners.
struct ContentSize {
  double width = 0, height = 0, radius = 0;
  bool operator==(const ContentSize&) const = default;
};

struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PixelRect&) const = default;
};

// The page's report, {"width": w, "height": h, "radius": r}: the sides finite, positive and no
// larger than any screen, the radius finite and not negative; anything else is refused. A
// radius beyond half the shorter side is cut to it, as the page's own drawing cuts it.
std::optional<ContentSize> parse_content_size(std::string_view message);

// The view's place in an area of the given size: the content's size rounded up to whole pixels,
// centred at the whole pixel nearest to where a page centres it, and cut to the area. No size
// yet: the whole area.
PixelRect place_content(const std::optional<ContentSize>& content, int area_width, int area_height);

}  // namespace dorvane::core
