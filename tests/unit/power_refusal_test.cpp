/*
 * Checks how a failed command or a service's error message is reduced to one short line for the
 * page. Tables of raw text go through refusal_reason, which also weighs how the process ended, and
 * refusal_text, which has only the message. Both are held to the same trimming, UTF-8 repair and
 * length limit, and signal_reason is checked for its wording.
 */
#include "dorvane/core/power_refusal.hpp"

#include <gtest/gtest.h>

namespace dorvane::core {
namespace {

const std::string inhibited =
    "Operation inhibited by \"Backup\" (user alice), reason is \"Copying files\".";

TEST(RefusalReason, TheFirstLineOfErrorOutputElseTheStatus) {
  struct Case {
    const char* name;
    bool exited;
    int code;
    std::string output;
    // Empty when there is nothing to report: after exit status 0, even with output, and after a
    // signal, even with half a message.
    std::optional<std::string> reason;
  };
  // Must stay longer than refusal_reason_limit, or the cases that expect a cut would fail.
  const std::string long_line(300, 'a');
  // "é" is two bytes; placed so that the limit falls between them.
  const std::string straddling = std::string(refusal_reason_limit - 1, 'b') + "\xC3\xA9" + "cc";
  // The limit counts bytes of text, and the three-byte ellipsis comes on top. In the straddling
  // case the first byte of "é" would still fit but the second would not, so the whole character is
  // dropped and limit - 1 bytes remain before the ellipsis.
  for (const Case& c : {
           Case{"success", true, 0, "", std::nullopt},
           Case{"success with messages", true, 0, "Warning: something\n", std::nullopt},
           Case{"ended by a signal", false, 15, "half a message", std::nullopt},
           Case{"silent", true, 1, "", "exit status 1"},
           Case{"only blanks", true, 4, " \n\t\r\n\n", "exit status 4"},
           Case{"one line", true, 1, inhibited + "\n", inhibited},
           Case{"first of several", true, 1, inhibited + "\nCall systemctl -i\n", inhibited},
           Case{"after blank lines", true, 1, "\n  \r\n\tAccess denied\t\r\nmore\n",
                "Access denied"},
           Case{"without a newline", true, 1, "Access denied", "Access denied"},
           Case{"invalid UTF-8", true, 1, "bad \xFF byte\n", "bad \xEF\xBF\xBD byte"},
           Case{"too long", true, 1, long_line,
                std::string(refusal_reason_limit, 'a') + "\xE2\x80\xA6"},
           Case{"too long inside a character", true, 1, straddling,
                std::string(refusal_reason_limit - 1, 'b') + "\xE2\x80\xA6"},
       }) {
    EXPECT_EQ(refusal_reason(c.exited, c.code, c.output), c.reason) << c.name;
  }
}

// A session manager's or PackageKit's error message reaches the page as systemctl's words do.
TEST(RefusalText, AServicesMessageAsThePageShowsIt) {
  const std::string long_line(300, 'a');
  const struct {
    const char* name;
    std::string message;
    // Blank input gives an empty string here, since there is no exit status to fall back on as
    // refusal_reason does.
    std::string text;
  } cases[] = {
      {"one line", "Prepared update is out of date", "Prepared update is out of date"},
      {"several lines", "Logout was cancelled\nby Text Editor\n", "Logout was cancelled"},
      {"after blanks", " \r\n\t Not now \n", "Not now"},
      {"invalid UTF-8", "bad \xC3 byte", "bad \xEF\xBF\xBD byte"},
      {"too long", long_line, std::string(refusal_reason_limit, 'a') + "\xE2\x80\xA6"},
      {"no words", " \n\t\n", ""},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal_text(c.message), c.text) << c.name;
}

TEST(SignalReason, NamesTheSignal) {
  EXPECT_EQ(signal_reason(9), "ended by signal SIGKILL");
  EXPECT_EQ(signal_reason(15), "ended by signal SIGTERM");
  // A number that names no signal is shown as it is.
  EXPECT_EQ(signal_reason(1000), "ended by signal 1000");
}

}  // namespace
}  // namespace dorvane::core
