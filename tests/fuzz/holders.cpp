// Any inhibitors, as the login manager and the session manager hand them over, read into the busy
// list and into whether "when done" waits. The input is the session manager's pid on the first
// line (empty for none), then one holder a line: what, who, why, mode, pid, "s" for one of the
// session manager's, and the other names it goes by, separated by tabs, those names by commas.
// Properties: the list is short, valid UTF-8, without empty or repeated lines, and never longer
// than the holders it comes from; the wait follows blocking shutdown holders only, never the
// session manager's own lock; neither the wait nor how many holders are named depends on the
// order they were read in.

#include "dorvane/core/holders.hpp"

#include <charconv>
#include <cstdint>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "check.hpp"

namespace {

using dorvane::core::HolderSource;
using dorvane::core::PowerHolder;
using dorvane::fuzz::check;
using dorvane::fuzz::take_line;

std::string_view take_field(std::string_view& line, char separator) {
  const auto end = line.find(separator);
  const auto field = line.substr(0, end);
  line = end == std::string_view::npos ? std::string_view() : line.substr(end + 1);
  return field;
}

std::uint32_t number(std::string_view text) {
  std::uint32_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// Written apart from the code under test: a power-off waits for a blocking shutdown lock that is
// not the session manager's own.
bool waits_for(const std::vector<PowerHolder>& holders, std::optional<std::uint32_t> manager) {
  for (const auto& holder : holders) {
    if (holder.mode != "block") continue;
    if (holder.source == HolderSource::login_manager && manager && holder.pid != 0 &&
        holder.pid == *manager)
      continue;
    std::istringstream what(holder.what);
    for (std::string item; std::getline(what, item, ':');)
      if (item == "shutdown") return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto first = take_line(input);
  const std::optional<std::uint32_t> manager =
      first.empty() ? std::nullopt : std::optional(number(first));

  std::vector<PowerHolder> holders;
  while (!input.empty()) {
    auto line = take_line(input);
    PowerHolder holder;
    holder.what = take_field(line, '\t');
    holder.who = take_field(line, '\t');
    holder.why = take_field(line, '\t');
    holder.mode = take_field(line, '\t');
    holder.pid = number(take_field(line, '\t'));
    if (take_field(line, '\t') == "s") holder.source = HolderSource::session_manager;
    while (!line.empty()) holder.also_known_as.emplace_back(take_field(line, ','));
    holders.push_back(std::move(holder));
  }

  const auto busy = dorvane::core::read_busy(holders, manager);
  const auto lines = dorvane::core::holder_lines(busy);
  check(lines.lines.size() <= dorvane::core::holders_shown, "more lines than are shown");
  check(lines.lines.size() + lines.more <= busy.holders.size(), "more lines than holders");
  check(busy.holders.size() <= holders.size(), "more holders named than were read");
  std::set<std::string> seen;
  for (const auto& line : lines.lines) {
    check(!line.empty(), "an empty line");
    check(dorvane::fuzz::is_utf8(line), "a line that is not UTF-8");
    check(seen.insert(line).second, "the same line twice");
  }
  (void)dorvane::core::page_holders(lines).dump();

  check(busy.holds_shutdown == waits_for(holders, manager),
        "the wait follows something other than the blocking shutdown holders");
  check(lines.held == busy.holds_shutdown, "the page is told another wait");

  const std::vector<PowerHolder> reversed(holders.rbegin(), holders.rend());
  const auto again = dorvane::core::read_busy(reversed, manager);
  check(again.holds_shutdown == busy.holds_shutdown, "the wait depends on the order");
  check(again.holders.size() == busy.holders.size(), "who is named depends on the order");
  return 0;
}
