#pragma once
// Processes to outlive: one by its PID, told the moment it ends, and the user's processes by
// name, counted on request.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dorvane/core/conditions.hpp"

namespace dorvane::shell {

class ProcessWatch {
 public:
  virtual ~ProcessWatch() = default;
  // Which way the watch learns of the end: a pidfd the kernel wakes, or /proc looked at every
  // `core::conditions::poll_interval`.
  virtual bool by_pidfd() const = 0;
};

// Calls `ended` once, on the calling thread's event loop, when the process `process` names by
// its PID has ended (at once, from the loop, when it has already), for as long as the returned
// watch lives. `use_pidfd` false takes the /proc way even where the kernel has pidfds.
std::unique_ptr<ProcessWatch> watch_process_end(const core::conditions::Process& process,
                                                std::function<void()> ended, bool use_pidfd = true);

// /proc/PID/stat now; unset when there is no such process.
std::optional<core::conditions::PidStat> read_pid_stat(pid_t pid);

// This boot's identity, as the kernel gives it (/proc/sys/kernel/random/boot_id); empty when it
// cannot be read.
std::string current_boot_id();

// The PID given on a command line made into a process to watch: its boot, its start and its
// name as they are now. Unset when no such process runs.
std::optional<core::conditions::Process> process_by_pid(pid_t pid);

// How many of this user's processes answer to `name` (core::conditions::name_matches), under
// `proc` (the real /proc unless a test gives another).
std::size_t count_by_name(std::string_view name, const std::string& proc = "/proc");

}  // namespace dorvane::shell
