/*
 * Tests how an address is answered from a table of Brotli-compressed page files, and the decoding
 * steps beneath that. TestTable compresses plain texts and offers them as an AssetTable; the
 * parameterised cases pass an address through resolve_request and compare status, content type and
 * body with what went in. A miss is answered with status 500 and a text naming the path looked
 * for, so those cases also show how the address was cut and decoded. The table's exact lookup,
 * brotli_decompress and percent_decode are then tested on their own, mainly at their limits.
 */
#include "dorvane/core/assets.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "support.hpp"

namespace dorvane::core {
namespace {

using namespace std::string_literals;

constexpr std::string_view origin = "dorvane://localhost";
// U+FFFD, the replacement character, as its three UTF-8 bytes.
const std::string fffd = "\xEF\xBF\xBD";

// A table like the generated one, compressed here from plain texts.
class TestTable {
 public:
  struct File {
    std::string key, plain, content_type;
  };

  // Compresses every file before the first entry is made, so streams_ no longer grows while
  // entries are built from it. File, stream and entry share one index, which corrupt() relies on.
  explicit TestTable(std::vector<File> files) : files_(std::move(files)) {
    for (const File& file : files_) streams_.push_back(test::brotli_compress(file.plain));
    for (std::size_t i = 0; i < files_.size(); ++i)
      assets_.push_back({files_[i].key, streams_[i], files_[i].content_type});
  }
  // Deleting the copy also leaves the class without a move. page_table() can still return one by
  // value, because the returned temporary is constructed directly in the caller's variable.
  TestTable(const TestTable&) = delete;

  AssetTable table() const { return AssetTable(assets_); }
  // Replaces a file's stream with bytes that are not a Brotli stream.
  void corrupt(std::size_t index) {
    // Changing the stream is not enough: the entry was made from the old bytes, so it is set again
    // from the new ones.
    streams_[index] = {0xFF, 0xFF, 0xFF, 0xFF};
    assets_[index].compressed = streams_[index];
  }

 private:
  std::vector<File> files_;
  std::vector<std::vector<std::uint8_t>> streams_;
  std::vector<Asset> assets_;
};

const std::string markup =
    "<!doctype html><title>Shutdown</title><p>Ausschalten \xE2\x8F\xBB</p>\n";
const std::string script = "function startCountdown(action) { /* \xC3\xA9 */ }\n";
const std::string style = "body { background: rgba(0, 0, 0, 0.4); }\n";
// The s suffix keeps the zero bytes, where a plain literal would end at the first one. 0x89 and
// 0xFF are not valid UTF-8, so a body treated as text on its way would come out changed.
const std::string picture = "\x89PNG\r\n\x1A\n\0\0\0\rIHDR\xFF\xFE\0\x01"s;
const std::string docs_index = "<p>docs</p>";
const std::string accented = "p { color: red }";

// The order matters to the tests that call corrupt(): 0 is the overlay page and 2 the style sheet.
// Adding "/index.html" would break the cases that expect a bare origin to fail. The accented key
// holds raw UTF-8 bytes, so an encoded address matches it only after decoding.
TestTable page_table() {
  return TestTable({
      {"/overlay.html", markup, "text/html"},
      {"/overlay.js", script, "text/javascript"},
      {"/glass.css", style, "text/css"},
      {"/avatar-round.png", picture, "image/png"},
      {"/docs/index.html", docs_index, "text/html"},
      {"/caf\xC3\xA9.css", accented, "text/css"},
  });
}

struct RequestCase {
  std::string uri;
  int status;
  std::string content_type;
  std::string body;
};

// GoogleTest finds this by argument lookup and prints the address for a failing case, instead of a
// dump of the struct's bytes.
void PrintTo(const RequestCase& c, std::ostream* os) { *os << '"' << c.uri << '"'; }

class ResolveRequest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(ResolveRequest, AnswersFromTheTableOnly) {
  TestTable files = page_table();
  const RequestCase& c = GetParam();
  AssetResponse response = resolve_request(files.table(), c.uri, origin);
  EXPECT_EQ(response.status, c.status);
  EXPECT_EQ(response.content_type, c.content_type);
  EXPECT_EQ(response.body, c.body);
}

// The path in the message is decoded and has lost one leading and one trailing slash:
// "/glass.css//" is reported as "glass.css/", and "/%2F..%2F..%2Fetc%2Fpasswd" as
// "/../../etc/passwd".
std::string not_found(const std::string& path) { return "asset not found: " + path; }

// For "/docs" neither that key nor "/docs.html" exists, so "/docs/index.html" answers. Cases are
// named by index because test names allow no slashes, dots or colons; inserting a case renumbers
// those after it.
INSTANTIATE_TEST_SUITE_P(
    Files, ResolveRequest,
    ::testing::Values(
        RequestCase{"dorvane://localhost/overlay.html", 200, "text/html", markup},
        RequestCase{"dorvane://localhost/glass.css", 200, "text/css", style},
        RequestCase{"dorvane://localhost/overlay.js", 200, "text/javascript", script},
        RequestCase{"dorvane://localhost/avatar-round.png", 200, "image/png", picture},
        // The ".html" and "/index.html" fallbacks.
        RequestCase{"dorvane://localhost/overlay", 200, "text/html", markup},
        RequestCase{"dorvane://localhost/docs", 200, "text/html", docs_index},
        RequestCase{"dorvane://localhost/docs/", 200, "text/html", docs_index},
        // Query, fragment, encoding and one trailing separator do not change the file.
        RequestCase{"dorvane://localhost/overlay.js?v=2", 200, "text/javascript", script},
        RequestCase{"dorvane://localhost/overlay.js#top", 200, "text/javascript", script},
        RequestCase{"dorvane://localhost/overlay.js?a#b?c", 200, "text/javascript", script},
        RequestCase{"dorvane://localhost/glass%2Ecss", 200, "text/css", style},
        RequestCase{"dorvane://localhost/glass%2ecss", 200, "text/css", style},
        RequestCase{"dorvane://localhost/overlay.html/", 200, "text/html", markup},
        RequestCase{"dorvane://localhost/caf%C3%A9.css", 200, "text/css", accented},
        // A bare path is resolved the same way as a full address.
        RequestCase{"/overlay.html", 200, "text/html", markup}),
    [](const auto& info) { return "file_" + std::to_string(info.index); });

// The last address begins with the full text of the origin, so comparing the beginning alone would
// accept it; the host must also end there. The name ending in %00 keeps its zero byte and
// therefore differs from the real key.
INSTANTIATE_TEST_SUITE_P(
    Missing, ResolveRequest,
    ::testing::Values(
        // The table holds no index page.
        RequestCase{"dorvane://localhost", 500, "text/plain", not_found("index.html")},
        RequestCase{"dorvane://localhost/", 500, "text/plain", not_found("index.html")},
        RequestCase{"dorvane://localhost?x=1", 500, "text/plain", not_found("index.html")},
        RequestCase{"dorvane://localhost/#top", 500, "text/plain", not_found("index.html")},
        RequestCase{"dorvane://localhost/missing.png", 500, "text/plain", not_found("missing.png")},
        // Keys are case-sensitive, and only one trailing separator goes.
        RequestCase{"dorvane://localhost/OVERLAY.HTML", 500, "text/plain",
                    not_found("OVERLAY.HTML")},
        RequestCase{"dorvane://localhost/glass.css//", 500, "text/plain", not_found("glass.css/")},
        // Nothing is normalised, so no path reaches anything but a key of the table.
        RequestCase{"dorvane://localhost/../overlay.html", 500, "text/plain",
                    not_found("../overlay.html")},
        RequestCase{"dorvane://localhost/%2F..%2F..%2Fetc%2Fpasswd", 500, "text/plain",
                    not_found("/../../etc/passwd")},
        RequestCase{"dorvane://localhost//etc/passwd", 500, "text/plain", not_found("/etc/passwd")},
        RequestCase{"dorvane://localhost/docs/../overlay.html", 500, "text/plain",
                    not_found("docs/../overlay.html")},
        RequestCase{"dorvane://localhost/overlay.html%00", 500, "text/plain",
                    not_found("overlay.html\0"s)},
        RequestCase{"dorvane://localhost/%FF.png", 500, "text/plain", not_found(fffd + ".png")},
        // Another host is not this origin; its whole address fails as a path.
        RequestCase{"dorvane://localhost.evil/overlay.html", 500, "text/plain",
                    not_found("dorvane://localhost.evil/overlay.html")}),
    [](const auto& info) { return "missing_" + std::to_string(info.index); });

// The key is found here and only decoding fails, yet the answer is the same as for a key that does
// not exist.
TEST(ResolveRequestCorrupt, AStoredStreamThatDoesNotDecodeIsNotServed) {
  TestTable files = page_table();
  files.corrupt(2);  // "/glass.css"
  AssetResponse response = resolve_request(files.table(), "dorvane://localhost/glass.css", origin);
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(response.content_type, "text/plain");
  EXPECT_EQ(response.body, not_found("glass.css"));
}

TEST(AssetTable, FindsExactKeysOnly) {
  TestTable files = page_table();
  AssetTable table = files.table();
  // ASSERT rather than EXPECT, as the next line dereferences the result.
  ASSERT_NE(table.find("/overlay.js"), nullptr);
  EXPECT_EQ(table.find("/overlay.js")->content_type, "text/javascript");
  // Near misses: no leading slash, one character short, one too many, another case. The fallbacks
  // for ".html" and index pages are not part of find().
  for (std::string_view key : {"overlay.js", "/overlay.j", "/overlay.jss", "/Overlay.js", "", "/"})
    EXPECT_EQ(table.find(key), nullptr) << key;
}

TEST(AssetTable, ReadsPlainBytesOnEveryCall) {
  TestTable files = page_table();
  AssetTable table = files.table();
  EXPECT_EQ(table.read("/avatar-round.png"), picture);
  EXPECT_EQ(table.read("/avatar-round.png"), picture);
  EXPECT_EQ(table.read("/missing"), std::nullopt);
  // A new table is taken after the change, so that the read sees the replaced entry.
  files.corrupt(0);
  EXPECT_EQ(files.table().read("/overlay.html"), std::nullopt);
}

TEST(BrotliDecompress, RoundTripsAnyContent) {
  std::string large(3 * 1024 * 1024, '\0');  // far beyond the first output buffer
  // Since 4099 is 16 * 256 + 3, the byte written rises by 3 each time (0, 3, 6 and so on), so the
  // zeros are broken up by changing values.
  for (std::size_t i = 0; i < large.size(); i += 4099) large[i] = static_cast<char>(i);
  // The empty string has a valid stream of its own, which must decode to an empty string and not
  // to nullopt.
  for (const std::string& plain : {std::string(), "a"s, markup, picture, large}) {
    std::optional<std::string> decoded = brotli_decompress(test::brotli_compress(plain));
    ASSERT_TRUE(decoded.has_value()) << plain.size();
    // Compared inside EXPECT_TRUE so that a failure prints the size and not three megabytes of
    // content.
    EXPECT_TRUE(*decoded == plain) << plain.size();
  }
}

// One byte missing, one byte too many, arbitrary bytes and no bytes at all: each must give nullopt
// rather than the part that could be decoded.
TEST(BrotliDecompress, RejectsWhatIsNotOneCompleteStream) {
  std::vector<std::uint8_t> stream = test::brotli_compress(markup);
  std::vector<std::uint8_t> truncated(stream.begin(), stream.end() - 1);
  std::vector<std::uint8_t> trailing = stream;
  trailing.push_back(0);
  std::vector<std::uint8_t> garbage = {0xFF, 0x00, 0x12, 0x34, 0x56};
  for (const auto& bad : {truncated, trailing, garbage, std::vector<std::uint8_t>{}})
    EXPECT_EQ(brotli_decompress(bad), std::nullopt) << bad.size();
}

struct DecodeCase {
  std::string text, decoded;
};

class PercentDecode : public ::testing::TestWithParam<DecodeCase> {};

// Bytes are decoded first and checked as UTF-8 afterwards. Checked one at a time, the two halves
// of "%C3%A9" would each be replaced instead of forming one letter.
TEST_P(PercentDecode, DecodesBytesThenReplacesInvalidUtf8) {
  EXPECT_EQ(percent_decode(GetParam().text), GetParam().decoded);
}

// In "%%41" the first "%" is followed by "%4", which is not two hex digits, so it stays and "%41"
// becomes "A". "%E2%82" is the start of a valid sequence and gives one replacement, but 0x80 may
// not follow 0xE0, so in "%E0%80%AF" each byte is replaced by itself, giving three.
INSTANTIATE_TEST_SUITE_P(
    Cases, PercentDecode,
    ::testing::Values(
        DecodeCase{"plain/path.css", "plain/path.css"}, DecodeCase{"a%20b", "a b"},
        DecodeCase{"%2e%2E%2f", "../"}, DecodeCase{"%00", "\0"s},
        // A "%" without two hex digits stays as it is.
        DecodeCase{"%", "%"}, DecodeCase{"%4", "%4"}, DecodeCase{"%zz", "%zz"},
        DecodeCase{"%%41", "%A"}, DecodeCase{"100%", "100%"}, DecodeCase{"%4g", "%4g"},
        // Well-formed UTF-8, encoded or not.
        DecodeCase{"caf%C3%A9", "caf\xC3\xA9"}, DecodeCase{"caf\xC3\xA9", "caf\xC3\xA9"},
        DecodeCase{"%E2%8F%BB", "\xE2\x8F\xBB"}, DecodeCase{"%F0%9F%98%80", "\xF0\x9F\x98\x80"},
        DecodeCase{"%F4%8F%BF%BF", "\xF4\x8F\xBF\xBF"},
        // Each maximal invalid prefix becomes one U+FFFD.
        DecodeCase{"%FF", fffd}, DecodeCase{"\xFF", fffd}, DecodeCase{"%80x", fffd + "x"},
        DecodeCase{"%C3", fffd}, DecodeCase{"%C3%28", fffd + "("}, DecodeCase{"%E2%82", fffd},
        DecodeCase{"%E2%82a", fffd + "a"}, DecodeCase{"%F0%9F%98", fffd},
        DecodeCase{"%C0%AF", fffd + fffd},                      // overlong
        DecodeCase{"%E0%80%AF", fffd + fffd + fffd},            // overlong
        DecodeCase{"%ED%A0%80", fffd + fffd + fffd},            // surrogate
        DecodeCase{"%F4%90%80%80", fffd + fffd + fffd + fffd},  // beyond U+10FFFF
        DecodeCase{"%F5%80", fffd + fffd}),
    [](const auto& info) { return "case_" + std::to_string(info.index); });

}  // namespace
}  // namespace dorvane::core
