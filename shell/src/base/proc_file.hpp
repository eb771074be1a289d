#pragma once
// A file of /proc read whole. Their size is not known before they are read (stat says 0), and
// they are read in one go, as the kernel makes them afresh for each read from the start.

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "dorvane/shell/unique_fd.hpp"

namespace dorvane::shell {

// Nothing where it cannot be opened or read; cut at `limit` bytes.
inline std::optional<std::string> read_proc_file(const std::string& path, std::size_t limit) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  std::string text;
  std::array<char, 8192> buffer;
  while (text.size() < limit) {
    const auto got = ::read(fd.get(), buffer.data(), buffer.size());
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    text.append(buffer.data(), static_cast<std::size_t>(got));
  }
  return text;
}

}  // namespace dorvane::shell
