#include "dorvane/shell/quiet_sampler.hpp"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <array>

namespace dorvane::shell {
namespace {

std::optional<std::string> read_whole(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  std::array<char, 8192> buffer;
  while (true) {
    const auto got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    text.append(buffer.data(), static_cast<std::size_t>(got));
    // Far more than a machine's worth of disks or interfaces.
    if (text.size() > 4 << 20) break;
  }
  ::close(fd);
  return text;
}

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
  if (!stat || !disks || !net || !memory) return std::nullopt;
  return core::quiet::make_sample(at, *stat, *disks, *net, *memory);
}

}  // namespace dorvane::shell
