#include "dorvane/core/freed_text.hpp"

#include <array>
#include <string>

#include "dorvane/core/i18n.hpp"

namespace dorvane::core {
namespace {

struct Unit {
  const char* name;
  std::uint64_t size;
};

constexpr std::array<Unit, 6> units = {{{"kB", 1'000},
                                        {"MB", 1'000'000},
                                        {"GB", 1'000'000'000},
                                        {"TB", 1'000'000'000'000},
                                        {"PB", 1'000'000'000'000'000},
                                        {"EB", 1'000'000'000'000'000'000}}};

// bytes / step, rounded half up, without the overflow of adding half a step first.
std::uint64_t rounded(std::uint64_t bytes, std::uint64_t step) {
  return bytes / step + (bytes % step >= step - step / 2 ? 1 : 0);
}

}  // namespace

std::string format_size(std::uint64_t bytes) {
  if (bytes == 1) return "1 byte";
  if (bytes < units.front().size) return std::to_string(bytes) + " bytes";
  // The first unit in which the rounded figure stays below 1000: 999,999 bytes is "1.0 MB",
  // not "1000 kB".
  for (std::size_t i = 0; i < units.size(); ++i) {
    const Unit& unit = units[i];
    const bool last = i + 1 == units.size();
    const std::uint64_t tenths = rounded(bytes, unit.size / 10);
    if (tenths < 1000) {
      return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + unit.name;
    }
    const std::uint64_t whole = rounded(bytes, unit.size);
    if (whole < 1000 || last) return std::to_string(whole) + " " + unit.name;
  }
  return {};  // Not reached: the last unit always answers.
}

std::string freed_summary(std::uint64_t bytes) {
  if (bytes == 0) return tr("Nothing to free");
  // TRANSLATORS: %s is an amount of disk space, such as "312 MB".
  return filled(tr("Freed %s"), "%s", format_size(bytes));
}

}  // namespace dorvane::core
