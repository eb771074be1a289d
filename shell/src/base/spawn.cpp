#include "dorvane/shell/spawn.hpp"

#include <glib.h>
#include <spawn.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "dorvane/shell/webkit_environment.hpp"

extern char** environ;

namespace dorvane::shell {
namespace {

constexpr std::size_t choices = std::size(webkit_environment);

// Taken before main runs, so before the user-interface module adds its own values.
const std::array<bool, choices> set_by_user = [] {
  std::array<bool, choices> set{};
  for (std::size_t i = 0; i < choices; ++i)
    set[i] = std::getenv(webkit_environment[i].name) != nullptr;
  return set;
}();

bool is_ours(const char* entry) {
  for (std::size_t i = 0; i < choices; ++i) {
    const std::size_t length = std::strlen(webkit_environment[i].name);
    if (!set_by_user[i] && std::strncmp(entry, webkit_environment[i].name, length) == 0 &&
        entry[length] == '=')
      return true;
  }
  return false;
}

// The host's environment without the WebKit choices the program made for itself.
std::vector<char*> child_environment() {
  std::vector<char*> entries;
  for (char** entry = environ; *entry; ++entry)
    if (!is_ours(*entry)) entries.push_back(*entry);
  entries.push_back(nullptr);
  return entries;
}

}  // namespace

Status spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return std::system_category().message(EINVAL);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = 0;
  auto env = child_environment();
  const int err = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), env.data());
  if (err != 0) return std::system_category().message(err);

  // The exit status is of no interest; the watch only collects it so the child does not linger.
  g_child_watch_add(
      pid, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
  return {};
}

}  // namespace dorvane::shell
