#include "dorvane/shell/spawn.hpp"

#include <gio/gio.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "dorvane/shell/webkit_environment.hpp"
#include "gobject_ptr.hpp"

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

// A started program and what to do when it ends; owned by the pending read or wait, and seen
// by the program's handle while that lasts.
struct Watch {
  Ptr<GSubprocess> process;
  std::function<void(const ProgramEnd&)> on_end;
  std::string error_output;
};

// Keeps the program's own messages where they went before the pipe: on the host's stderr.
void pass_on(const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t written = write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (written <= 0) return;
    done += static_cast<std::size_t>(written);
  }
}

using WatchRef = std::shared_ptr<Watch>;

// In the child, before it runs the program: a watched program is ended with the host, however
// the host ends (the display gone, a crash), so that a request waiting for a password cannot
// act once the host that could end it is gone. Async-signal-safe calls only.
void end_with_host(gpointer host_pid) {
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // The host may have ended before the line above.
  if (getppid() != static_cast<pid_t>(GPOINTER_TO_INT(host_pid))) _exit(127);
}

void finish(std::unique_ptr<WatchRef> ref) {
  Watch* watch = ref->get();
  pass_on(watch->error_output);
  GSubprocess* process = watch->process.get();
  ProgramEnd end;
  end.exited = g_subprocess_get_if_exited(process);
  end.code =
      end.exited ? g_subprocess_get_exit_status(process) : g_subprocess_get_term_sig(process);
  end.error_output = std::move(watch->error_output);
  if (watch->on_end) watch->on_end(end);
}

void on_waited(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<WatchRef> ref(static_cast<WatchRef*>(data));
  // Waiting without a cancellable fails only if the program cannot be waited for at all.
  if (!g_subprocess_wait_finish((*ref)->process.get(), result, nullptr)) return;
  finish(std::move(ref));
}

void on_communicated(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<WatchRef> ref(static_cast<WatchRef*>(data));
  Watch* watch = ref->get();
  GBytesPtr bytes;
  if (!g_subprocess_communicate_finish(watch->process.get(), result, nullptr, out(bytes),
                                       nullptr)) {
    // The pipe could not be read to its end; the exit status still tells the outcome.
    GSubprocess* process = watch->process.get();
    g_subprocess_wait_async(process, nullptr, on_waited, ref.release());
    return;
  }
  if (bytes) {
    gsize size = 0;
    const auto* data_ptr = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    watch->error_output.assign(data_ptr, size);
  }
  finish(std::move(ref));
}

}  // namespace

Status spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return Status::failure(std::system_category().message(EINVAL));
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = 0;
  auto env = child_environment();
  const int err = posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), env.data());
  if (err != 0) return Status::failure(std::system_category().message(err));

  // The exit status is of no interest; the watch only collects it so the child does not linger.
  g_child_watch_add(
      pid, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
  return {};
}

void WatchedProgram::end() const {
  // Once its end has been reported the process is reaped, and its pid may be someone else's.
  if (const auto watch = std::static_pointer_cast<Watch>(watch_.lock()))
    g_subprocess_send_signal(watch->process.get(), SIGTERM);
}

Result<WatchedProgram> spawn_watched(const std::vector<std::string>& argv,
                                     std::function<void(const ProgramEnd&)> on_end) {
  using R = Result<WatchedProgram>;
  if (argv.empty()) return R::failure(std::system_category().message(EINVAL));
  std::vector<const char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(a.c_str());
  args.push_back(nullptr);

  // Standard input and output stay shared with the host, as for any program it starts.
  auto launcher =
      Ptr<GSubprocessLauncher>::adopt(g_subprocess_launcher_new(static_cast<GSubprocessFlags>(
          G_SUBPROCESS_FLAGS_STDIN_INHERIT | G_SUBPROCESS_FLAGS_STDERR_PIPE)));
  auto env = child_environment();
  g_subprocess_launcher_set_environ(launcher.get(), env.data());
  g_subprocess_launcher_set_child_setup(launcher.get(), end_with_host,
                                        GINT_TO_POINTER(static_cast<int>(getpid())), nullptr);

  GErrorPtr error;
  auto process = Ptr<GSubprocess>::adopt(
      g_subprocess_launcher_spawnv(launcher.get(), args.data(), out(error)));
  if (!process) return R::failure(error->message);

  GSubprocess* started = process.get();
  auto watch = std::make_shared<Watch>(Watch{std::move(process), std::move(on_end), {}});
  WatchedProgram program;
  program.watch_ = watch;
  g_subprocess_communicate_async(started, nullptr, nullptr, on_communicated,
                                 new WatchRef(std::move(watch)));
  return program;
}

}  // namespace dorvane::shell
