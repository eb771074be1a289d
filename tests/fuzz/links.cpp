// Any address, as a link the page asks to open and as a navigation the web view decides on.
// Only web, mail and telephone addresses may reach `xdg-open`, judged by GLib's own reading of
// the scheme; a same-origin answer is never given to an address of another origin.

#include "dorvane/core/links.hpp"

#include <glib.h>

#include <cstdint>
#include <string>

#include "check.hpp"

namespace {

using dorvane::fuzz::check;

constexpr std::string_view origin = "dorvane://localhost";

bool opened_scheme(const std::string& url) {
  gchar* scheme = g_uri_parse_scheme(url.c_str());
  if (!scheme) return false;
  bool allowed = false;
  for (const char* name : {"http", "https", "mailto", "tel"})
    allowed = allowed || g_ascii_strcasecmp(scheme, name) == 0;
  g_free(scheme);
  return allowed;
}

// GLib's split of the address, where it can read it at all, puts it on our scheme and host,
// with no user, no port and nothing between the host and the path.
bool same_origin_by_glib(const std::string& url) {
  gchar *scheme = nullptr, *userinfo = nullptr, *host = nullptr;
  gint port = -1;
  if (!g_uri_split(url.c_str(), G_URI_FLAGS_ENCODED, &scheme, &userinfo, &host, &port, nullptr,
                   nullptr, nullptr, nullptr))
    return true;  // unreadable to GLib, so no other origin either
  const bool same = scheme && g_ascii_strcasecmp(scheme, "dorvane") == 0 && !userinfo && host &&
                    g_ascii_strcasecmp(host, "localhost") == 0 && port == -1;
  g_free(scheme);
  g_free(userinfo);
  g_free(host);
  return same;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view url(reinterpret_cast<const char*>(data), size);

  // GLib reads the text as a C string, up to a NUL, as `xdg-open`'s command line and the web
  // view would.
  const std::string text(url);
  if (dorvane::core::may_open_externally(url))
    check(opened_scheme(text), "an address of another scheme may reach xdg-open");
  if (dorvane::core::is_same_origin(url, origin))
    check(same_origin_by_glib(text), "an address of another origin counts as ours");
  return 0;
}
