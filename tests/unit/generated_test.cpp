// What the program carries: the page files and the default icon, generated from the source tree
// the same way the program's build does it.

#include "generated.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <map>

#include "support.hpp"

namespace dorvane {
namespace {

namespace fs = std::filesystem;

std::map<std::string, fs::path> page_folder_files() {
  std::map<std::string, fs::path> files;
  const fs::path folder = DORVANE_PAGE_FOLDER;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file())
      files["/" + entry.path().lexically_relative(folder).generic_string()] = entry.path();
  }
  return files;
}

// The window size a Brotli stream declares in its first bits (RFC 7932, section 9.1).
int window_bits(std::span<const std::uint8_t> stream) {
  unsigned bits = stream[0] | (stream.size() > 1 ? stream[1] << 8 : 0);
  if ((bits & 1) == 0) return 16;
  if (unsigned n = (bits >> 1) & 7; n != 0) return 17 + static_cast<int>(n);
  if (unsigned m = (bits >> 4) & 7; m != 0) return 8 + static_cast<int>(m);
  return 17;
}

TEST(GeneratedPageFiles, HoldEveryFileOfThePageFolderByteForByte) {
  const std::map<std::string, fs::path> files = page_folder_files();
  const core::AssetTable& table = generated::page_files;
  ASSERT_EQ(table.entries().size(), files.size());
  for (const auto& [key, path] : files) {
    SCOPED_TRACE(key);
    const core::Asset* asset = table.find(key);
    ASSERT_NE(asset, nullptr);
    std::optional<std::string> plain = table.read(key);
    ASSERT_TRUE(plain.has_value());
    EXPECT_TRUE(*plain == test::read_file(path)) << "differs from " << path;
    EXPECT_EQ(window_bits(asset->compressed), 22);
  }
}

TEST(GeneratedPageFiles, ServeTheOverlayPageWithItsContentTypes) {
  const std::map<std::string_view, std::string_view> types = {
      {"overlay.html", "text/html"},
      {"overlay.js", "text/javascript"},
      {"glass.css", "text/css"},
      {"avatar-round.png", "image/png"},
  };
  for (const auto& [name, type] : types) {
    SCOPED_TRACE(name);
    const fs::path path = fs::path(DORVANE_PAGE_FOLDER) / name;
    core::AssetResponse response = core::resolve_request(
        generated::page_files, "dorvane://localhost/" + std::string(name), "dorvane://localhost");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.content_type, type);
    EXPECT_TRUE(response.body == test::read_file(path));
  }
}

TEST(GeneratedDefaultIcon, IsTheIconFileAsStraightRgba) {
  static_assert(sizeof generated::default_icon_rgba == 4096);
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(DORVANE_ICON_FILE, &error);
  ASSERT_NE(pixbuf, nullptr) << error->message;
  ASSERT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf));
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      for (int c = 0; c < 4; ++c) {
        ASSERT_EQ(generated::default_icon_rgba[(y * 32 + x) * 4 + c],
                  pixels[y * stride + x * 4 + c])
            << "pixel " << x << "," << y << " channel " << c;
      }
    }
  }
  g_object_unref(pixbuf);

  // A rounded square: transparent corners, an opaque middle.
  auto alpha = [](int x, int y) { return generated::default_icon_rgba[(y * 32 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(0, 0), 0);
  EXPECT_EQ(alpha(31, 0), 0);
  EXPECT_EQ(alpha(0, 31), 0);
  EXPECT_EQ(alpha(31, 31), 0);
  EXPECT_EQ(alpha(16, 16), 255);
}

}  // namespace
}  // namespace dorvane
