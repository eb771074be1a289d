/*
 * Reads the kernel's counters for processor, disks, network and memory once, stamps them with the
 * time since boot and has core::quiet::make_sample turn the texts into a sample.
 */
#include "dorvane/shell/quiet_sampler.hpp"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <array>

#include "base/proc_file.hpp"

namespace dorvane::shell {
namespace {

// Far more than a machine's worth of disks or interfaces.
std::optional<std::string> read_whole(const std::string& path) {
  return read_proc_file(path, std::size_t{4} << 20);
}

// CLOCK_BOOTTIME goes on during suspend and is not moved when the wall clock is set. 12 s and
// 345,678,901 ns give 12345.
std::int64_t boot_ms() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

}  // namespace

std::optional<core::quiet::Sample> read_quiet_sample(const std::string& proc) {
  const auto at = boot_ms();
  const auto stat = read_whole(proc + "/stat");
  const auto disks = read_whole(proc + "/diskstats");
  const auto net = read_whole(proc + "/net/dev");
  const auto memory = read_whole(proc + "/meminfo");
  // One unreadable file means no sample, not a partial one.
  if (!stat || !disks || !net || !memory) return std::nullopt;
  return core::quiet::make_sample(at, *stat, *disks, *net, *memory);
}

}  // namespace dorvane::shell
