#pragma once
// What the build generates from the page folder, the icon set and the capability files.

#include <cstdint>
#include <string_view>

#include "dorvane/core/assets.hpp"

namespace dorvane::generated {

extern const core::AssetTable page_files;

inline constexpr std::uint32_t default_icon_width = 32;
inline constexpr std::uint32_t default_icon_height = 32;
extern const std::uint8_t default_icon_rgba[default_icon_width * default_icon_height * 4];

extern const std::string_view capability_default;
extern const std::string_view permission_sets;

}  // namespace dorvane::generated
