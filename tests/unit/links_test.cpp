/*
 * Checks two decisions about a URL: whether its scheme may be opened externally, and whether it
 * belongs to a given origin. Each test runs a table of accepted and refused strings. Several
 * refused ones are close to accepted ones, so a plain prefix or substring match would fail.
 */
#include "dorvane/core/links.hpp"

#include <gtest/gtest.h>

namespace dorvane::core {
namespace {

TEST(MayOpenExternally, OnlyWebMailAndPhoneSchemes) {
  struct Case {
    std::string_view url;
    bool allowed;
  };
  // The scheme has to be the whole text before the first colon, in any letter case: httpx and
  // web+http fail, and so does https with no colon. Nothing is trimmed, so a leading space or a
  // tab inside the scheme refuses the URL.
  for (const Case& c : {
           Case{"https://example.com/about", true},
           Case{"http://example.com", true},
           Case{"HTTPS://x", true},
           Case{"Http://x", true},
           Case{"mailto:a@b", true},
           Case{"MailTo:a@b", true},
           Case{"tel:+1", true},
           Case{"https:", true},
           Case{"javascript:alert(1)", false},
           Case{"JavaScript:alert(1)", false},
           Case{"file:///etc/passwd", false},
           Case{"data:text/html,<script>alert(1)</script>", false},
           Case{"dorvane://localhost/overlay.html", false},
           Case{"ftp://example.com", false},
           Case{"httpx://example.com", false},
           Case{"web+http://example.com", false},
           Case{"//host/path", false},
           Case{"/overlay.html", false},
           Case{"overlay.html", false},
           Case{"", false},
           Case{":http", false},
           Case{" http://x", false},
           Case{"\thttp://x", false},
           Case{"ht\ttp://x", false},
           Case{"java\nscript:alert(1)", false},
           Case{"1http://x", false},
           Case{"https", false},
       }) {
    // The quotes make leading blanks visible in a failure message.
    EXPECT_EQ(may_open_externally(c.url), c.allowed) << '"' << c.url << '"';
  }
}

TEST(IsSameOrigin, TheWholeOriginAndNothingMore) {
  constexpr std::string_view origin = "dorvane://localhost";
  struct Case {
    std::string_view url;
    bool same;
  };
  // After the origin only the end, a slash, a question mark or a hash may follow. An @ would turn
  // the origin's text into user information in front of another host, and :8080 names another
  // port.
  for (const Case& c : {
           Case{"dorvane://localhost", true},
           Case{"dorvane://localhost/", true},
           Case{"dorvane://localhost/overlay.html", true},
           Case{"dorvane://localhost?x", true},
           Case{"dorvane://localhost#top", true},
           Case{"DORVANE://LocalHost/overlay.html", true},
           Case{"dorvane://localhost.evil.com", false},
           Case{"dorvane://localhost.evil.com/overlay.html", false},
           Case{"dorvane://localhost:8080/", false},
           Case{"dorvane://localhost@evil.com/", false},
           Case{"dorvane://localhos", false},
           Case{"dorvane://evil.com/dorvane://localhost/", false},
           Case{"https://localhost/", false},
           Case{"https://example.com/", false},
           Case{"/overlay.html", false},
           Case{"", false},
       }) {
    EXPECT_EQ(is_same_origin(c.url, origin), c.same) << '"' << c.url << '"';
  }
}

}  // namespace
}  // namespace dorvane::core
