#pragma once
// Temporary folders, environment variables set for one test, a recording fake `systemctl`
// first on PATH, standard error sent to a file, and a look at this process's children. Started
// programs are reaped by the default main context, so the waiting helpers iterate it while they
// wait.

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.hpp"

namespace dorvane::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_file(const fs::path& path, const std::string& text, fs::perms perms) {
  fs::create_directories(path.parent_path());
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path.string());
  }
  fs::permissions(path, perms);
}

// Sets (or, with no value, unsets) one environment variable and puts it back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value)
      setenv(name_.c_str(), value->c_str(), 1);
    else
      unsetenv(name_.c_str());
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_.c_str(), old_->c_str(), 1);
    else
      unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A folder that is the whole search path while the object lives, so nothing can reach the
// real `systemctl`. With `install()` it holds a fake that appends one line per call to a log:
// each argument in brackets, so "[poweroff]" shows exactly one argument and no options.
class FakeSystemctl {
 public:
  FakeSystemctl() : path_env_("PATH", (dir_.path() / "bin").string()) {
    fs::create_directories(dir_.path() / "bin");
  }

  // `extra` runs after the line is written, e.g. "exit 3".
  void install(const std::string& extra = {}) {
    write_file(program(),
               "#!/bin/sh\n"
               "for a in \"$@\"; do printf '[%s]' \"$a\"; done >> '" +
                   log().string() +
                   "'\n"
                   "echo >> '" +
                   log().string() +
                   "'\n"
                   "printf '%s|%s|%s\\n' \"$PWD\" \"$DORVANE_PROBE\" "
                   "\"${WEBKIT_SKIA_ENABLE_CPU_RENDERING-unset}\" >> '" +
                   env_log().string() + "'\n" + extra + "\n",
               fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  }

  fs::path program() const { return dir_.path() / "bin" / "systemctl"; }
  fs::path log() const { return dir_.path() / "systemctl.log"; }
  // The working directory, $DORVANE_PROBE and one of the program's own WebKit choices each call
  // saw, one line per call.
  fs::path env_log() const { return dir_.path() / "env.log"; }

  std::vector<std::string> lines() const { return split(read_file(log())); }
  std::vector<std::string> env_lines() const { return split(read_file(env_log())); }

 private:
  static std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  TempDir dir_;
  ScopedEnv path_env_;
};

// Sends this process's standard error to a file while the object lives.
class RedirectedStderr {
 public:
  explicit RedirectedStderr(const fs::path& file) : saved_(dup(STDERR_FILENO)) {
    std::fflush(stderr);
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || saved_ < 0) throw std::runtime_error("cannot redirect standard error");
    dup2(fd, STDERR_FILENO);
    close(fd);
  }
  ~RedirectedStderr() {
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  RedirectedStderr(const RedirectedStderr&) = delete;
  RedirectedStderr& operator=(const RedirectedStderr&) = delete;

 private:
  int saved_;
};

// Started programs run side by side, so the order of their log lines says nothing.
inline std::vector<std::string> sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

struct Child {
  pid_t pid;
  char state;  // as in /proc/<pid>/stat: 'Z' for a zombie
};

// The processes whose parent is this process, from /proc.
inline std::vector<Child> children() {
  std::vector<Child> out;
  const pid_t self = getpid();
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat;
    try {
      stat = read_file(entry.path() / "stat");
    } catch (const std::ios_base::failure&) {
      continue;  // the process ended between the listing and the reading
    }
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    pid_t ppid = 0;
    if (!(rest >> state >> ppid)) continue;
    if (ppid == self) out.push_back({static_cast<pid_t>(std::stol(name)), state});
  }
  return out;
}

inline bool any_running_child() {
  for (const auto& child : children())
    if (child.state != 'Z') return true;
  return false;
}

// Iterates the default main context until `done` holds or the time is up.
inline bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
}

// Waits until every program started so far has run to its end, so a fake's log is complete.
inline bool settle() {
  return pump_until([] { return !any_running_child(); });
}

}  // namespace dorvane::test
