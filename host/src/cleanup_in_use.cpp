// One pass over /proc for the clean-up: every process of this user, its open files, its working
// and root folders and its mapped files, each known by device and inode.
//
// The fd, cwd and root links are looked at with statx through the link, which names the very
// file the process has, whatever it is called now; AT_STATX_DONT_SYNC keeps a network or FUSE
// filesystem from being asked, since device and inode are known without it. Mapped files are
// read from the maps text, which gives device and inode as numbers: their paths are never used.

#include "cleanup_in_use.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>
#include <string_view>

#include "dorvane/shell/unique_fd.hpp"

namespace dorvane::cleanup {

using shell::UniqueFd;
namespace {

bool is_pid(const char* name) {
  if (*name == '\0') return false;
  for (const char* c = name; *c; ++c) {
    if (*c < '0' || *c > '9') return false;
  }
  return true;
}

// What a /proc link names, if it is a regular file or a folder, never asking the filesystem's
// server.
std::optional<FileId> link_target(int dir, const char* name) {
  struct statx stx;
  if (::statx(dir, name, AT_STATX_DONT_SYNC, STATX_TYPE | STATX_INO, &stx) != 0) return {};
  if (!S_ISREG(stx.stx_mode) && !S_ISDIR(stx.stx_mode)) return {};
  return FileId{makedev(stx.stx_dev_major, stx.stx_dev_minor), stx.stx_ino};
}

void add_link_target(int dir, const char* name, InUse& in_use) {
  if (const auto id = link_target(dir, name)) in_use.add(*id);
}

void add_open_files(int pid_dir, InUse& in_use) {
  UniqueFd fd(::openat(pid_dir, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return;
  const auto listing = shell::open_listing(std::move(fd));
  if (!listing) return;
  while (const dirent* entry = ::readdir(listing.get())) {
    if (is_pid(entry->d_name)) add_link_target(::dirfd(listing.get()), entry->d_name, in_use);
  }
}

// Reads a whole /proc text file into `text`, reusing its storage; false if it cannot be opened.
bool read_text(int dir, const char* name, std::string& text) {
  const UniqueFd fd(::openat(dir, name, O_RDONLY | O_CLOEXEC));
  if (!fd) return false;
  text.clear();
  constexpr size_t chunk = 64 * 1024;
  for (;;) {
    const size_t used = text.size();
    text.resize(used + chunk);
    const ssize_t n = ::read(fd.get(), text.data() + used, chunk);
    if (n < 0 && errno == EINTR) {
      text.resize(used);
      continue;
    }
    text.resize(used + (n > 0 ? static_cast<size_t>(n) : 0));
    if (n <= 0) return true;
  }
}

template <typename Visit>
void for_each_line(std::string_view text, Visit&& visit) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    visit(text.substr(0, end));
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

void add_mapped_files(int pid_dir, std::string& text, InUse& in_use) {
  if (!read_text(pid_dir, "maps", text)) return;
  FileId last{};
  for_each_line(text, [&](std::string_view line) {
    // A file mapped in several pieces comes on consecutive lines.
    if (const auto id = parse_maps_line(line); id && !(*id == last)) {
      in_use.add(*id);
      last = *id;
    }
  });
}

void add_mounts(int proc, InUse& in_use) {
  std::string text;
  if (!read_text(proc, "self/mountinfo", text)) return;
  for_each_line(text, [&](std::string_view line) {
    if (const auto mount = parse_mountinfo_line(line)) in_use.add_mount(mount->id, mount->device);
  });
}

// Takes the next field, up to a space, off the front of `text`.
std::string_view next_field(std::string_view& text) {
  const size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) {
    text = {};
    return {};
  }
  text.remove_prefix(start);
  const size_t end = std::min(text.find(' '), text.size());
  const std::string_view field = text.substr(0, end);
  text.remove_prefix(end);
  return field;
}

template <typename Number>
bool parse_whole(std::string_view text, Number& out, int base) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// "major:minor", each in `base`.
std::optional<dev_t> parse_device(std::string_view text, int base) {
  const size_t colon = text.find(':');
  unsigned int major = 0, minor = 0;
  if (colon == std::string_view::npos || !parse_whole(text.substr(0, colon), major, base) ||
      !parse_whole(text.substr(colon + 1), minor, base)) {
    return std::nullopt;
  }
  return makedev(major, minor);
}

}  // namespace

std::optional<dev_t> InUse::mount_device(std::uint64_t mount_id) const {
  const auto found = mounts_.find(mount_id);
  if (found == mounts_.end()) return std::nullopt;
  return found->second;
}

std::optional<FileId> parse_maps_line(std::string_view line) {
  next_field(line);  // The address range.
  next_field(line);  // The permissions.
  next_field(line);  // The offset.
  const auto device = parse_device(next_field(line), 16);
  ino_t ino = 0;
  if (!device || !parse_whole(next_field(line), ino, 10) || ino == 0) return std::nullopt;
  return FileId{*device, ino};
}

std::optional<MountLine> parse_mountinfo_line(std::string_view line) {
  MountLine mount;
  if (!parse_whole(next_field(line), mount.id, 10)) return std::nullopt;
  next_field(line);  // The parent's id.
  const auto device = parse_device(next_field(line), 10);
  if (!device) return std::nullopt;
  mount.device = *device;
  return mount;
}

bool is_never_removed_kind(mode_t mode) {
  return S_ISSOCK(mode) || S_ISFIFO(mode) || S_ISCHR(mode) || S_ISBLK(mode);
}

InUse read_in_use(const std::string& proc) {
  InUse in_use;
  UniqueFd fd(::open(proc.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return in_use;
  const auto listing = shell::open_listing(std::move(fd));
  if (!listing) return in_use;
  const int proc_fd = ::dirfd(listing.get());
  add_mounts(proc_fd, in_use);
  const uid_t user = ::geteuid();
  std::string text;  // One buffer for every maps file.
  while (const dirent* entry = ::readdir(listing.get())) {
    if (!is_pid(entry->d_name)) continue;
    const UniqueFd pid_dir(::openat(proc_fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat owner;
    // The process's folder belongs to its user. Only the user's own are read: /proc shows
    // little more of others' to an ordinary user, and what another user keeps in a shared
    // folder such as /tmp is not the user's to remove in the first place.
    if (!pid_dir || ::fstat(pid_dir.get(), &owner) != 0 || owner.st_uid != user) continue;
    add_link_target(pid_dir.get(), "cwd", in_use);
    if (const auto root = link_target(pid_dir.get(), "root")) in_use.add_root(*root);
    add_open_files(pid_dir.get(), in_use);
    add_mapped_files(pid_dir.get(), text, in_use);
  }
  return in_use;
}

}  // namespace dorvane::cleanup
