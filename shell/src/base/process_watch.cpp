#include "dorvane/shell/process_watch.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <utility>

#include "base/proc_file.hpp"
#include "dorvane/shell/unique_fd.hpp"
#include "gobject_ptr.hpp"

namespace dorvane::shell {
namespace {

namespace conditions = core::conditions;

// Small files of /proc whole, or nothing.
std::optional<std::string> read_small(const std::string& path) {
  return read_proc_file(path, std::size_t{1} << 20);
}

// The last part of a process's executable's path; empty where it cannot be read (another
// user's process, a kernel thread).
std::string exe_base(const std::string& proc_entry) {
  std::array<char, 4096> target;
  const auto got = ::readlink((proc_entry + "/exe").c_str(), target.data(), target.size());
  if (got <= 0 || static_cast<std::size_t>(got) >= target.size()) return {};
  std::string_view path(target.data(), static_cast<std::size_t>(got));
  // A program replaced on disk while it runs (an upgrade) is still the same program.
  if (path.ends_with(" (deleted)")) path.remove_suffix(10);
  return std::string(path.substr(path.rfind('/') + 1));
}

int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  errno = ENOSYS;
  return -1;
#endif
}

class Watch final : public ProcessWatch {
 public:
  Watch(conditions::Process process, std::function<void()> ended, bool use_pidfd)
      : process_(std::move(process)), boot_id_(current_boot_id()), ended_(std::move(ended)) {
    if (use_pidfd && process_.pid) pidfd_.reset(open_pidfd(*process_.pid));
    // Opened first and looked at after, so that a process that ended, or whose PID was given
    // again, in between is not missed.
    if (has_ended()) {
      source_.reset(g_idle_add(&Watch::on_idle, this));
    } else if (pidfd_) {
      source_.reset(g_unix_fd_add(pidfd_.get(), G_IO_IN, &Watch::on_pidfd, this));
    } else {
      source_.reset(g_timeout_add_seconds(static_cast<guint>(conditions::poll_interval.count()),
                                          &Watch::on_poll, this));
    }
  }
  bool by_pidfd() const override { return static_cast<bool>(pidfd_); }

 private:
  bool has_ended() const {
    if (!process_.pid) return true;
    return conditions::pid_ended(process_, read_pid_stat(*process_.pid), boot_id_);
  }

  // The source goes now, and the callback may destroy the watch.
  gboolean fire() {
    source_.fired();
    auto ended = std::move(ended_);
    ended();
    return G_SOURCE_REMOVE;
  }

  static gboolean on_idle(gpointer self) { return static_cast<Watch*>(self)->fire(); }
  static gboolean on_pidfd(gint, GIOCondition, gpointer self) {
    return static_cast<Watch*>(self)->fire();
  }
  static gboolean on_poll(gpointer self_ptr) {
    auto* self = static_cast<Watch*>(self_ptr);
    return self->has_ended() ? self->fire() : G_SOURCE_CONTINUE;
  }

  conditions::Process process_;
  std::string boot_id_;
  std::function<void()> ended_;
  UniqueFd pidfd_;
  SourceId source_;  // declared after the descriptor it may watch, so removed before it closes
};

}  // namespace

std::unique_ptr<ProcessWatch> watch_process_end(const core::conditions::Process& process,
                                                std::function<void()> ended, bool use_pidfd) {
  return std::make_unique<Watch>(process, std::move(ended), use_pidfd);
}

std::optional<core::conditions::PidStat> read_pid_stat(pid_t pid) {
  const auto text = read_small("/proc/" + std::to_string(pid) + "/stat");
  if (!text) return std::nullopt;
  return core::conditions::parse_pid_stat(*text);
}

std::string current_boot_id() {
  auto text = read_small("/proc/sys/kernel/random/boot_id").value_or("");
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

std::optional<core::conditions::Process> process_by_pid(pid_t pid) {
  const auto stat = read_pid_stat(pid);
  if (!stat || stat->state == 'Z' || stat->state == 'X') return std::nullopt;
  core::conditions::Process process;
  process.pid = pid;
  process.boot_id = current_boot_id();
  process.start_ticks = stat->start_ticks;
  if (core::conditions::valid_process_name(stat->comm)) process.name = stat->comm;
  return process;
}

std::size_t count_by_name(std::string_view name, const std::string& proc) {
  DIR* dir = ::opendir(proc.c_str());
  if (!dir) return 0;
  const uid_t me = ::getuid();
  std::size_t count = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view pid = entry->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string_view::npos) continue;
    const std::string path = proc + "/" + std::string(pid);
    struct stat about;
    if (::stat(path.c_str(), &about) != 0 || about.st_uid != me) continue;
    const auto text = read_small(path + "/stat");
    const auto stat = text ? core::conditions::parse_pid_stat(*text) : std::nullopt;
    // A zombie has ended; only its parent has yet to hear of it.
    if (!stat || stat->state == 'Z' || stat->state == 'X') continue;
    // The executable's path is read only when the command name alone does not tell.
    if (core::conditions::name_matches(name, stat->comm, {}) ||
        core::conditions::name_matches(name, stat->comm, exe_base(path)))
      ++count;
  }
  ::closedir(dir);
  return count;
}

}  // namespace dorvane::shell
