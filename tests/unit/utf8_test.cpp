// Strict UTF-8: the one check behind the page addresses and the clean-up's file names.

#include "dorvane/core/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace dorvane::core {
namespace {

struct Utf8Case {
  const char* what;
  std::string bytes;
  bool valid;
  std::string repaired;  // with each maximal invalid sequence as U+FFFD
};

const std::string fffd = "\xEF\xBF\xBD";

TEST(Utf8, ChecksAndRepairsStrictly) {
  const Utf8Case cases[] = {
      {"empty", "", true, ""},
      {"ASCII", "thumbcache_32.db", true, "thumbcache_32.db"},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true,
       "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"highest code point", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},
      {"overlong two bytes", "a\xC0\xAF", false, "a" + fffd + fffd},
      {"overlong three bytes", "\xE0\x80\xAF", false, fffd + fffd + fffd},
      {"overlong four bytes", "\xF0\x80\x80\xAF", false, fffd + fffd + fffd + fffd},
      {"surrogate", "\xED\xA0\x80", false, fffd + fffd + fffd},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false, fffd + fffd + fffd + fffd},
      {"lone continuation byte", "\x80z", false, fffd + "z"},
      {"cut short at the end", "x\xE2\x82", false, "x" + fffd},
      {"cut short by ASCII",
       "\xF0\x9F"
       "a",
       false, fffd + "a"},
      {"Latin-1 byte", "caf\xE9", false, "caf" + fffd},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
    EXPECT_EQ(to_valid_utf8(c.bytes), c.repaired);
  }
}

}  // namespace
}  // namespace dorvane::core
