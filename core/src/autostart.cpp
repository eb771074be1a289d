#include "dorvane/core/autostart.hpp"

namespace dorvane::core {
namespace {

// An argument of an Exec key: as it stands where it holds no reserved character, else in double
// quotes with `"`, `` ` ``, `$` and `\` escaped; and since the key's value is itself unescaped
// first, every backslash is then written twice.
std::string exec_argument(std::string_view word) {
  constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`=%";
  if (!word.empty() && word.find_first_of(reserved) == std::string_view::npos)
    return std::string(word);
  std::string quoted = "\"";
  for (const char c : word) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string out;
  for (const char c : quoted) {
    if (c == '\\') out += '\\';
    out += c == '%' ? std::string("%%") : std::string(1, c);
  }
  return out;
}

}  // namespace

std::string autostart_entry(std::string_view program) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Dorvane\n"
         "Comment=Dorvane in the tray, for schedules and quick power-offs\n"
         "Exec=" +
         exec_argument(program) +
         " --background\n"
         "Icon=dorvane-pc\n"
         "NoDisplay=true\n"
         "X-GNOME-Autostart-enabled=true\n";
}

std::optional<bool> parse_switch(std::string_view value) {
  if (value == "true") return true;
  if (value == "false") return false;
  return std::nullopt;
}

}  // namespace dorvane::core
