/*
 * Checks the text of the desktop entry that starts the program in the tray, and the reading of a
 * true-or-false setting.
 */
#include "dorvane/core/autostart.hpp"

#include <gtest/gtest.h>

namespace dorvane::core {
namespace {

std::string exec_line(const std::string& entry) {
  // The 6 is the length of the line break plus "Exec="; searching again from start + 1 steps over
  // that break and finds the one that ends the line.
  const auto start = entry.find("\nExec=");
  return entry.substr(start + 6, entry.find('\n', start + 1) - start - 6);
}

TEST(Autostart, StartsTheProgramInTheTray) {
  const auto entry = autostart_entry("/usr/bin/dorvane-pc");
  EXPECT_TRUE(entry.starts_with("[Desktop Entry]\nType=Application\n"));
  EXPECT_NE(entry.find("\nName=Dorvane\n"), std::string::npos);
  struct Case {
    std::string program, exec;
  };
  // The value is unescaped twice, as a string and as a quoted argument, so a dollar sign or quote
  // needs two backslashes. A percent sign is doubled because a single one starts a field code.
  for (const Case& c : {
           Case{"/usr/bin/dorvane-pc", "/usr/bin/dorvane-pc --background"},
           Case{"/home/a b/dorvane-pc", "\"/home/a b/dorvane-pc\" --background"},
           Case{"/opt/$x/dorvane-pc", "\"/opt/\\\\$x/dorvane-pc\" --background"},
           Case{"/opt/100%/dorvane-pc", "\"/opt/100%%/dorvane-pc\" --background"},
           Case{"/opt/a\"b", "\"/opt/a\\\\\"b\" --background"},
       })
    EXPECT_EQ(exec_line(autostart_entry(c.program)), c.exec) << c.program;
}

TEST(Autostart, TheSettingIsTrueOrFalse) {
  EXPECT_EQ(parse_switch("true"), true);
  EXPECT_EQ(parse_switch("false"), false);
  for (const char* other : {"", "yes", "1", "True", " true"})
    EXPECT_EQ(parse_switch(other), std::nullopt) << other;
}

}  // namespace
}  // namespace dorvane::core
