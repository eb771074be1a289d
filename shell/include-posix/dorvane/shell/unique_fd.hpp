#pragma once
// A file descriptor with one owner: closed when the owner goes, handed on only by moving. Plain
// POSIX, so that code which links no GLib (the clean-up walk) holds its descriptors the same way.

#include <dirent.h>
#include <unistd.h>

#include <memory>
#include <utility>

namespace dorvane::shell {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (const int old = std::exchange(fd_, fd); old >= 0) ::close(old);
  }
  // Closes it now, for a caller that must know whether what it wrote got through: false, with
  // errno saying why, when the kernel reports an error. Closed either way.
  bool close() {
    const int old = release();
    return old < 0 || ::close(old) == 0;
  }

 private:
  int fd_ = -1;
};

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

// The listing of the folder open at `fd`, which then owns the descriptor; null, with errno saying
// why, when it cannot be read (and the descriptor is closed).
inline UniqueDir open_listing(UniqueFd fd) {
  UniqueDir dir(::fdopendir(fd.get()));
  if (dir) fd.release();
  return dir;
}

}  // namespace dorvane::shell
