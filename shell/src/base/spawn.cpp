#include "dorvane/shell/spawn.hpp"

#include <glib.h>
#include <spawn.h>

#include <system_error>

extern char** environ;

namespace dorvane::shell {

Status spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return std::system_category().message(EINVAL);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = 0;
  const int err = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ);
  if (err != 0) return std::system_category().message(err);

  // The exit status is of no interest; the watch only collects it so the child does not linger.
  g_child_watch_add(
      pid, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
  return {};
}

}  // namespace dorvane::shell
