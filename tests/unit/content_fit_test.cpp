/*
 * Checks the two steps by which a page's message about its size becomes a rectangle on screen.
 * `parse_content_size` accepts a strict JSON object or gives nothing, and `place_content` centres
 * that size in the area, cut to what fits. The two meet in the optional size: where none has been
 * read, placing falls back to the whole area. Both are tested as tables of plain values, so no
 * window is needed.
 */
#include "dorvane/core/content_fit.hpp"

#include <gtest/gtest.h>

namespace dorvane::core {
namespace {

// The keys may come in any order, but each must be there as a number and no others may be.
TEST(ParseContentSize, TakesTwoPositiveSidesAndARadiusAndNothingElse) {
  struct Case {
    const char* message;
    std::optional<ContentSize> size;
  };
  // Sides must be above 0 and at most 65536; a radius of 0 is allowed. The cut radius is half the
  // shorter side: 60 / 2 = 30 for a 380 by 60 box. 1e400 is more than a double can hold and is
  // refused, and the row with "width" twice has no height.
  for (const Case& c : {
           Case{R"({"width": 380, "height": 541.5, "radius": 40})", ContentSize{380, 541.5, 40}},
           Case{R"({"radius": 0, "height": 2, "width": 1})", ContentSize{1, 2, 0}},
           Case{R"({"width": 65536, "height": 0.25, "radius": 0})", ContentSize{65536, 0.25, 0}},
           // Corners rounder than the box allows are cut to half its shorter side.
           Case{R"({"width": 380, "height": 60, "radius": 999})", ContentSize{380, 60, 30}},
           Case{R"({"width": 0, "height": 540, "radius": 40})", std::nullopt},
           Case{R"({"width": 380, "height": 0, "radius": 40})", std::nullopt},
           Case{R"({"width": -380, "height": 540, "radius": 40})", std::nullopt},
           Case{R"({"width": 380, "height": 540, "radius": -1})", std::nullopt},
           Case{R"({"width": 65537, "height": 540, "radius": 40})", std::nullopt},
           Case{R"({"width": 1e400, "height": 540, "radius": 40})", std::nullopt},
           Case{R"({"width": "380", "height": 540, "radius": 40})", std::nullopt},
           Case{R"({"width": null, "height": 540, "radius": 40})", std::nullopt},
           Case{R"({"width": true, "height": 540, "radius": 40})", std::nullopt},
           Case{R"({"width": 380, "height": 540})", std::nullopt},
           Case{R"({"width": 380, "height": 540, "radius": 40, "x": 0})", std::nullopt},
           Case{R"({"width": 380, "width": 540, "radius": 40})", std::nullopt},
           Case{R"([380, 540, 40])", std::nullopt},
           Case{R"("380x540")", std::nullopt},
           Case{R"({"width": 380, "height": 540, "radius": 40)", std::nullopt},
           Case{"", std::nullopt},
       }) {
    EXPECT_EQ(parse_content_size(c.message), c.size) << c.message;
  }
}

TEST(PlaceContent, CentresOnWholePixelsWithinTheArea) {
  struct Case {
    const char* what;
    // Empty until the page has reported a size.
    std::optional<ContentSize> content;
    int area_width, area_height;
    PixelRect placed;
  };
  // Sides become whole pixels first and the rest is then halved: 541.5 becomes 542, and (1080 -
  // 542) / 2 = 269. An odd rest rounds up: (1920 - 381) / 2 = 769.5 gives 770. A side longer than
  // the area is cut to it and starts at 0, and a negative area counts as 0, so no rectangle has a
  // negative side.
  for (const Case& c : {
           Case{"even", ContentSize{380, 540}, 1920, 1080, {770, 270, 380, 540}},
           Case{"a fraction of a pixel taller",
                ContentSize{380, 541.5},
                1920,
                1080,
                {770, 269, 380, 542}},
           Case{"an odd remainder", ContentSize{381, 541}, 1920, 1080, {770, 270, 381, 541}},
           Case{"a scaled monitor", ContentSize{380, 540}, 1092, 614, {356, 37, 380, 540}},
           Case{"taller than the area", ContentSize{380, 900}, 1366, 768, {493, 0, 380, 768}},
           Case{"larger both ways", ContentSize{4000, 3000}, 1920, 1080, {0, 0, 1920, 1080}},
           Case{"no size reported yet", std::nullopt, 1920, 1080, {0, 0, 1920, 1080}},
           Case{"no area yet", ContentSize{380, 540}, 1, 1, {0, 0, 1, 1}},
           Case{"a negative area", ContentSize{380, 540}, -5, 0, {0, 0, 0, 0}},
       }) {
    EXPECT_EQ(place_content(c.content, c.area_width, c.area_height), c.placed) << c.what;
  }
}

}  // namespace
}  // namespace dorvane::core
