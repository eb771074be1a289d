#pragma once

#include <cstdint>
#include <span>

namespace dorvane::shell {

// Raw pixels, 4 bytes each in the order red, green, blue, alpha (not premultiplied), rows from
// the top.
struct Icon {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

}  // namespace dorvane::shell
