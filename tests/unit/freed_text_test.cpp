#include "dorvane/core/freed_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace dorvane::core {
namespace {

TEST(FormatSize, DecimalUnitsWithAtMostThreeDigits) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  };
  for (const Case& c : {
           Case{0, "0 bytes"},
           Case{1, "1 byte"},
           Case{2, "2 bytes"},
           Case{999, "999 bytes"},
           Case{1'000, "1.0 kB"},
           Case{1'049, "1.0 kB"},
           Case{1'050, "1.1 kB"},  // Halves round up.
           Case{4'096, "4.1 kB"},
           Case{99'949, "99.9 kB"},
           Case{99'950, "100 kB"},  // Rounds to 100.0: the decimal goes.
           Case{100'499, "100 kB"},
           Case{100'500, "101 kB"},
           Case{999'499, "999 kB"},
           Case{999'500, "1.0 MB"},  // Would be "1000 kB".
           Case{1'000'000, "1.0 MB"},
           Case{312'000'000, "312 MB"},
           Case{312'499'999, "312 MB"},
           Case{999'949'999, "1.0 GB"},
           Case{1'500'000'000, "1.5 GB"},
           Case{2'000'000'000'000, "2.0 TB"},
           Case{3'000'000'000'000'000, "3.0 PB"},
           Case{999'500'000'000'000'000, "1.0 EB"},
           Case{std::numeric_limits<std::uint64_t>::max(), "18.4 EB"},
       }) {
    EXPECT_EQ(format_size(c.bytes), c.text) << c.bytes;
  }
}

TEST(FreedSummary, SaysHowMuchOrThatThereWasNothing) {
  EXPECT_EQ(freed_summary(0), "Nothing to free");
  EXPECT_EQ(freed_summary(1), "Freed 1 byte");
  EXPECT_EQ(freed_summary(4'096), "Freed 4.1 kB");
  EXPECT_EQ(freed_summary(312'000'000), "Freed 312 MB");
}

}  // namespace
}  // namespace dorvane::core
