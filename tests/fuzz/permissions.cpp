// Capability text of any shape, built into the permission table or refused with an error, and
// the check of calls against it. Input: the command name, the window label and the flags on
// three lines ("l": the page is of our own origin; "s": the last document holds the permission
// sets instead of the real ones), then capability documents separated by lines of "%%".
// Property: a plug-in operation is allowed exactly when some capability names a set holding
// it, for a window pattern matching the label and an origin the capability accepts.

#include "dorvane/core/permissions.hpp"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "check.hpp"

namespace {

using dorvane::fuzz::check;
using nlohmann::json;

std::string real_sets() {
  std::ifstream in(DORVANE_PERMISSION_SETS_FILE);
  std::string text{std::istreambuf_iterator<char>(in), {}};
  check(!text.empty(), "the permission sets file cannot be read");
  return text;
}

std::vector<std::string_view> split_documents(std::string_view text) {
  constexpr std::string_view separator = "\n%%\n";
  std::vector<std::string_view> documents;
  for (;;) {
    const auto at = text.find(separator);
    documents.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return documents;
    text.remove_prefix(at + separator.size());
  }
}

// "*" stands for any run of characters, everything else for itself; worked out by a table over
// every pair of positions.
bool glob(std::string_view pattern, std::string_view label) {
  std::vector<char> row(label.size() + 1, 0), next(label.size() + 1);
  row[0] = 1;
  for (char p : pattern) {
    next[0] = p == '*' && row[0];
    for (std::size_t j = 1; j <= label.size(); ++j)
      next[j] = p == '*' ? (row[j] || next[j - 1]) : (row[j - 1] && p == label[j - 1]);
    row.swap(next);
  }
  return row[label.size()];
}

// The operations the documents, read here on their own, grant to the call's window and origin.
std::set<std::string> granted(const std::vector<std::string_view>& capabilities, const json& sets,
                              std::string_view label, bool local) {
  std::set<std::string> operations;
  for (std::string_view text : capabilities) {
    const json capability = json::parse(text);
    if (!local && capability.value("local", true)) continue;
    bool window = false;
    for (const auto& pattern : capability.at("windows"))
      window = window || glob(pattern.get<std::string>(), label);
    if (!window) continue;
    for (const auto& set : capability.at("permissions"))
      for (const auto& operation : sets.at(set.get<std::string>()))
        operations.insert(operation.get<std::string>());
  }
  return operations;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string sets_file = real_sets();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string command(dorvane::fuzz::take_line(input));
  // Labels are short names; a long one would only make the matching slow.
  const std::string_view label = dorvane::fuzz::take_line(input).substr(0, 64);
  const std::string_view flags = dorvane::fuzz::take_line(input);
  const bool local = flags.find('l') != std::string_view::npos;

  std::vector<std::string_view> capabilities = split_documents(input);
  std::string_view sets_text = sets_file;
  if (flags.find('s') != std::string_view::npos && capabilities.size() > 1) {
    sets_text = capabilities.back();
    capabilities.pop_back();
  }

  dorvane::core::PermissionTable table;
  try {
    table = dorvane::core::build_permission_table(capabilities, sets_text);
  } catch (const std::invalid_argument& error) {
    check(*error.what() != '\0', "a refusal without a reason");
    return 0;
  }
  const json sets = json::parse(sets_text);
  const std::set<std::string> expected = granted(capabilities, sets, label, local);

  // The fuzzed name, and every operation the sets know of.
  std::vector<std::string> commands = {command};
  for (const auto& [name, operations] : sets.items())
    for (const auto& operation : operations) commands.push_back(operation.get<std::string>());

  for (const std::string& name : commands) {
    const auto result = dorvane::core::check_permission(table, {name, label, label, local});
    if (!name.starts_with(dorvane::core::plugin_prefix)) {
      check(result.allowed, "one of the application's own commands is refused");
      continue;
    }
    check(result.allowed == expected.contains(name),
          result.allowed ? "a call is allowed that no capability grants"
                         : "a call is refused that a capability grants");
    check(result.allowed == !result.grants.empty(), "an allowed call without a grant");
    check(result.allowed ? result.error.empty()
                         : result.error == "Command " + name + " not allowed by ACL",
          "the refusal's text is not the one the page expects");
  }
  return 0;
}
