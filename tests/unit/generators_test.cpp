// The build-time generators run as programs on folders and images made here, the way the build
// runs them; their output is read back as C++ text.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <sstream>

#include "dorvane/core/assets.hpp"
#include "support.hpp"

namespace dorvane {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// The bytes of the array `name` in generated source: hex values between "name[...] = {" and "}".
std::vector<std::uint8_t> array_bytes(const std::string& source, const std::string& name) {
  std::size_t start = source.find(name + "[");
  if (start == std::string::npos) throw std::runtime_error("no array " + name);
  start = source.find('{', start) + 1;
  std::size_t end = source.find('}', start);
  std::vector<std::uint8_t> bytes;
  std::istringstream values(source.substr(start, end - start));
  for (std::string value; std::getline(values, value, ',');) {
    if (value.find_first_not_of(" \n") == std::string::npos) continue;
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(value, nullptr, 16)));
  }
  return bytes;
}

// Undoes the escapes a generated string literal may hold.
std::string unquote(const std::string& literal) {
  std::string text;
  for (std::size_t i = 1; i + 1 < literal.size(); ++i) {
    if (literal[i] != '\\') {
      text += literal[i];
    } else if (literal[i + 1] >= '0' && literal[i + 1] <= '7') {
      text += static_cast<char>(std::stoi(literal.substr(i + 1, 3), nullptr, 8));
      i += 3;
    } else {
      text += literal[++i];
    }
  }
  return text;
}

struct Entry {
  std::string key;
  std::string plain;
  std::string content_type;
};

// The string literal starting at `pos`; `pos` is moved past it.
std::string literal_at(const std::string& source, std::size_t& pos) {
  std::size_t start = pos;
  for (++pos; source.at(pos) != '"'; ++pos) {
    if (source[pos] == '\\') ++pos;
  }
  ++pos;
  return unquote(source.substr(start, pos - start));
}

// The table a generated source defines, in its order, each entry decompressed. Entries are
// written as {"key", file_N, "type"}.
std::vector<Entry> generated_entries(const std::string& source) {
  std::vector<Entry> entries;
  std::size_t pos = source.find("entries[] = {");
  if (pos == std::string::npos) throw std::runtime_error("no table");
  while ((pos = source.find("{\"", pos)) != std::string::npos) {
    ++pos;
    Entry entry;
    entry.key = literal_at(source, pos);
    std::size_t name_start = source.find("file_", pos);
    pos = source.find(',', name_start);
    std::string array = source.substr(name_start, pos - name_start);
    pos = source.find('"', pos);
    entry.content_type = literal_at(source, pos);
    std::optional<std::string> plain = core::brotli_decompress(array_bytes(source, array));
    if (!plain) throw std::runtime_error(array + " does not decompress");
    entry.plain = std::move(*plain);
    entries.push_back(std::move(entry));
  }
  return entries;
}

int gen_page_files(const fs::path& folder, const fs::path& out, const fs::path& log) {
  return test::run({DORVANE_GEN_PAGE_FILES, folder.string(), out.string()}, log);
}

class GenPageFiles : public ::testing::Test {
 protected:
  test::TempDir temp;
  fs::path pages = temp.path() / "pages";
  fs::path out = temp.path() / "out" / "page_files.cpp";
  fs::path log = temp.path() / "log";
};

TEST_F(GenPageFiles, StoresEveryFileUnderItsKeyInOrder) {
  std::string binary;
  for (int i = 0; i < 256 * 64; ++i) binary += static_cast<char>((i * 7919) % 256);
  const std::vector<Entry> files = {
      {"/a b.css", "p { margin: 0 }", "text/css"},
      {"/empty.txt", "", "application/octet-stream"},
      {"/icon.svg", "<svg/>", "image/svg+xml"},
      {"/nested/deeper/data.bin", binary, "application/octet-stream"},
      {"/nested/page.html", "<p>\xC3\xA9</p>", "text/html"},
      {"/overlay.js", "startCountdown('shutdown');", "text/javascript"},
      {"/picture.PNG", "\x89PNG\0"s, "application/octet-stream"},
      {"/picture.png", "\x89PNG\0\0"s, "image/png"},
      {"/quote\"back\\slash\n.txt", "odd name", "application/octet-stream"},
      {"/z\xC3\xA9.html", "<p>z</p>", "text/html"},
  };
  for (const Entry& file : files) test::write_file(pages / file.key.substr(1), file.plain);
  fs::create_directories(pages / "empty-folder");

  ASSERT_EQ(gen_page_files(pages, out, log), 0) << test::read_file(log);
  const std::string source = test::read_file(out);
  std::vector<Entry> entries = generated_entries(source);
  ASSERT_EQ(entries.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(entries[i].key, files[i].key);
    EXPECT_TRUE(entries[i].plain == files[i].plain) << files[i].key;
    EXPECT_EQ(entries[i].content_type, files[i].content_type) << files[i].key;
  }
  EXPECT_NE(source.find("#include \"generated.hpp\""), std::string::npos);
  EXPECT_NE(source.find("core::AssetTable page_files{entries}"), std::string::npos);
  std::istringstream lines(source);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 100u) << line;
}

TEST_F(GenPageFiles, LeavesAnUnchangedOutputAlone) {
  test::write_file(pages / "overlay.html", "<p>one</p>");
  ASSERT_EQ(gen_page_files(pages, out, log), 0) << test::read_file(log);
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(1);
  fs::last_write_time(out, old_time);

  ASSERT_EQ(gen_page_files(pages, out, log), 0) << test::read_file(log);
  EXPECT_EQ(fs::last_write_time(out), old_time);

  test::write_file(pages / "overlay.html", "<p>two</p>");
  ASSERT_EQ(gen_page_files(pages, out, log), 0) << test::read_file(log);
  EXPECT_NE(fs::last_write_time(out), old_time);
  EXPECT_EQ(generated_entries(test::read_file(out)).at(0).plain, "<p>two</p>");
}

TEST_F(GenPageFiles, FailsWithAMessage) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
  };
  fs::create_directories(temp.path() / "hollow" / "inner");
  test::write_file(temp.path() / "plain-file", "x");
  test::write_file(pages / "overlay.html", "<p>x</p>");
  for (const Case& c : {
           Case{"missing folder", {(temp.path() / "absent").string(), out.string()}},
           Case{"folders only", {(temp.path() / "hollow").string(), out.string()}},
           Case{"not a folder", {(temp.path() / "plain-file").string(), out.string()}},
           Case{"output not writable", {pages.string(), "/proc/dorvane/page_files.cpp"}},
           Case{"no output given", {pages.string()}},
       }) {
    std::vector<std::string> argv = {DORVANE_GEN_PAGE_FILES};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    EXPECT_NE(test::run(argv, log), 0) << c.what;
    EXPECT_FALSE(test::read_file(log).empty()) << c.what;
    EXPECT_FALSE(fs::exists(out)) << c.what;
  }
}

class GenIcon : public ::testing::Test {
 protected:
  // Writes a PNG whose pixel (x, y) has the colour (x * 8, y * 8, x ^ y) and, if it has
  // alpha, the alpha x * 8: transparent pixels keep their colour, so premultiplying shows.
  fs::path write_png(const char* name, int size, bool alpha) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, size, size);
    guint8* pixels = gdk_pixbuf_get_pixels(pixbuf);
    int stride = gdk_pixbuf_get_rowstride(pixbuf), channels = alpha ? 4 : 3;
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        guint8* p = pixels + y * stride + x * channels;
        p[0] = x * 8, p[1] = y * 8, p[2] = x ^ y;
        if (alpha) p[3] = x * 8;
      }
    }
    fs::path path = temp.path() / name;
    GError* error = nullptr;
    EXPECT_TRUE(gdk_pixbuf_save(pixbuf, path.c_str(), "png", &error, nullptr));
    g_object_unref(pixbuf);
    return path;
  }

  int gen_icon(const fs::path& png) {
    return test::run({DORVANE_GEN_ICON, png.string(), out.string()}, log);
  }

  test::TempDir temp;
  fs::path out = temp.path() / "default_icon.cpp";
  fs::path log = temp.path() / "log";
};

TEST_F(GenIcon, WritesStraightRgbaRowsFromTheTop) {
  for (bool alpha : {true, false}) {
    SCOPED_TRACE(alpha ? "RGBA" : "RGB");
    ASSERT_EQ(gen_icon(write_png("icon.png", 32, alpha)), 0) << test::read_file(log);
    std::vector<std::uint8_t> rgba = array_bytes(test::read_file(out), "default_icon_rgba");
    ASSERT_EQ(rgba.size(), 4096u);
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        const std::uint8_t* p = &rgba[(y * 32 + x) * 4];
        ASSERT_EQ(p[0], x * 8) << x << "," << y;
        ASSERT_EQ(p[1], y * 8) << x << "," << y;
        ASSERT_EQ(p[2], x ^ y) << x << "," << y;
        ASSERT_EQ(p[3], alpha ? x * 8 : 255) << x << "," << y;
      }
    }
  }
}

TEST_F(GenIcon, FailsWithAMessage) {
  test::write_file(temp.path() / "not.png", "not a picture");
  for (const fs::path& png : {write_png("small.png", 16, true), write_png("large.png", 64, true),
                              temp.path() / "not.png", temp.path() / "absent.png"}) {
    EXPECT_NE(gen_icon(png), 0) << png;
    EXPECT_FALSE(test::read_file(log).empty()) << png;
    EXPECT_FALSE(fs::exists(out)) << png;
  }
}

}  // namespace
}  // namespace dorvane
