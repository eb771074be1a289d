// The clean-up walk: removes what lies inside a folder, working only through directory
// descriptors it holds.
//
// Deleting is the one place where the program removes the user's files, so the walk never goes
// wider than the folders it is given. Every step below the folder it is given is taken relative
// to a directory descriptor the walk holds: nothing is looked up by a rebuilt path and no symbolic
// link is ever followed, so a folder swapped for a link while the walk runs is removed as a link.
// Every failure is passed over and the walk goes on with the next entry.
//
// What running programs use is passed over, as Windows does by itself: never a socket, FIFO or
// device node, nor a file or folder that a process holds open, maps or works in (cleanup_in_use
// says which, read before the walk starts). A folder that is in use stays, though what it holds
// may go; a folder left holding something simply fails to be removed, and so do its parents. A
// folder that a process runs under (its root) stays whole, as a mount point does.
//
// The walk also counts what it removes: each entry whose removal succeeded, and the blocks that
// each regular file had allocated, read just before it is unlinked. Only regular files are looked
// at for that (and for whether they are in use); links go on the listing's word alone.

#include "cleanup_walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cleanup_in_use.hpp"
#include "dorvane/shell/unique_fd.hpp"

namespace dorvane::cleanup {

using shell::UniqueFd;
namespace {

// Large enough that a directory of a few thousand entries is read in one call.
constexpr size_t listing_buffer_size = 256 * 1024;

// Descriptors the walk keeps open at most; the rest of a deep path is reopened on the way back.
constexpr size_t min_open_dirs = 4;
constexpr size_t max_open_dirs = 64;

// How often an entry that keeps changing between a directory and something else is retried.
constexpr int type_race_retries = 3;

// What makes a directory the same one when it is opened again, and which mount it belongs to.
struct Identity {
  dev_t dev = 0;
  ino_t ino = 0;
  uint64_t mount_id = 0;
  bool has_mount_id = false;
};

bool identify(int fd, Identity& out) {
  struct statx stx;
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_INO | STATX_MNT_ID, &stx) != 0) {
    return false;
  }
  out.dev = makedev(stx.stx_dev_major, stx.stx_dev_minor);
  out.ino = stx.stx_ino;
  out.has_mount_id = (stx.stx_mask & STATX_MNT_ID) != 0;
  out.mount_id = out.has_mount_id ? stx.stx_mnt_id : 0;
  return true;
}

bool same_directory(const Identity& a, const Identity& b) {
  return a.dev == b.dev && a.ino == b.ino;
}

// A directory on another filesystem, or a bind mount of part of this one, is a mount point: the
// walk leaves it alone, because what is mounted there does not belong to the folder.
bool same_mount(const Identity& child, const Identity& parent) {
  if (child.dev != parent.dev) return false;
  if (child.has_mount_id && parent.has_mount_id) return child.mount_id == parent.mount_id;
  return true;
}

// Emptying the root of the filesystem is never what a temporary-folder variable means.
bool is_filesystem_root(const Identity& id) {
  struct stat root;
  if (::stat("/", &root) != 0) return true;  // Unknown root: refuse rather than guess.
  return id.dev == root.st_dev && id.ino == root.st_ino;
}

size_t open_dir_budget() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return max_open_dirs;
  }
  return std::clamp<size_t>(limit.rlim_cur / 8, min_open_dirs, max_open_dirs);
}

bool is_dot_or_dot_dot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// What the walk passes over, looked up by what a look at an entry gives.
class Keeper {
 public:
  // `mapped_device` is the device number /proc/PID/maps gives the files of the walk's mount.
  Keeper(const InUse& in_use, dev_t mapped_device)
      : in_use_(in_use), mapped_device_(mapped_device) {}

  bool holds(dev_t dev, ino_t ino) const {
    return in_use_.holds({dev, ino}) ||
           (mapped_device_ != dev && in_use_.holds({mapped_device_, ino}));
  }

  bool is_process_root(const Identity& id) const { return in_use_.is_root({id.dev, id.ino}); }

  bool keeps(const struct stat& st) const {
    return is_never_removed_kind(st.st_mode) || holds(st.st_dev, st.st_ino);
  }

 private:
  const InUse& in_use_;
  dev_t mapped_device_;
};

// What unlinking the entry gives back to the filesystem: a regular file's allocated blocks, when
// this is its last name. A file with other names stays where they are, and so does its space.
std::uint64_t space_of(const struct stat& st) {
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1) return 0;
  return static_cast<std::uint64_t>(st.st_blocks) * 512;
}

// Unlinks a non-directory, counting it if that succeeds; `st` describes it, when known. False
// with errno set when it could not be unlinked.
bool unlink_counted(int dir, const char* name, const struct stat* st, Freed& freed) {
  if (::unlinkat(dir, name, 0) != 0) return false;
  ++freed.entries;
  if (st) freed.bytes += space_of(*st);
  return true;
}

// Unlinks an entry of unknown kind as a file, looking at it first for what it is and its size.
// What the keeper keeps stays and counts as done; a directory is left with errno EISDIR, and what
// cannot be looked at is left as it is.
bool unlink_looked_at(int dir, const char* name, const Keeper& keeper, Freed& freed) {
  struct stat st;
  if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  if (keeper.keeps(st)) return true;
  return unlink_counted(dir, name, &st, freed);
}

bool remove_dir_counted(int dir, const char* name, Freed& freed) {
  if (::unlinkat(dir, name, AT_REMOVEDIR) != 0) return false;
  ++freed.entries;
  return true;
}

// Reads a directory with getdents64 into one buffer and calls `visit(name, d_type)` per entry,
// "." and ".." left out. A failed read ends the listing; what was read so far counts.
template <typename Visit>
void list_directory(int fd, char* buffer, Visit&& visit) {
  for (;;) {
    const ssize_t n = ::getdents64(fd, buffer, listing_buffer_size);
    if (n <= 0) return;
    for (ssize_t pos = 0; pos < n;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + pos);
      pos += entry->d_reclen;
      if (!is_dot_or_dot_dot(entry->d_name)) visit(entry->d_name, entry->d_type);
    }
  }
}

// One directory on the walk's path from the top folder down to where it works.
struct Frame {
  UniqueFd fd;            // Closed at times to stay within the descriptor budget.
  Identity id;            // Checked whenever the directory is opened again.
  bool in_use = false;    // A process works in it or holds it open: emptied, never removed.
  size_t own_name = 0;    // Index of this directory's name among its parent's pending names.
  size_t first = 0;       // Index of this directory's first pending subdirectory name.
  size_t next = 0;        // Index of the next pending subdirectory name.
  size_t end = 0;         // One past its last pending subdirectory name.
  size_t arena_mark = 0;  // Size of the name arena when the directory was entered.
};

// Removes the whole content of one top folder.
//
// Non-directories are unlinked while a directory is read. The names of its subdirectories are
// kept in an arena shared by the whole path (each directory's names sit above its parent's) and
// worked through once the directory has been read to its end. A directory's place therefore lives
// in memory, not in its descriptor, so ancestors' descriptors can be closed to keep within the
// descriptor limit and reopened on the way back up, each checked to be the same directory.
class Walk {
 public:
  Walk(char* buffer, const Keeper& keeper)
      : buffer_(buffer), budget_(open_dir_budget()), keeper_(keeper) {}

  Freed run(UniqueFd top, const Identity& top_id) {
    push_frame(std::move(top), top_id, 0, false);
    while (!frames_.empty()) {
      Frame& frame = frames_.back();
      if (frame.next < frame.end) {
        enter_or_remove(frames_.size() - 1, frame.next++);
      } else if (frames_.size() == 1) {
        break;
      } else {
        leave_child();
      }
    }
    abandon_from(0);
    return freed_;
  }

 private:
  const char* name_at(size_t index) const { return arena_.data() + name_offsets_[index]; }

  void keep_name(const char* name) {
    name_offsets_.push_back(arena_.size());
    arena_.insert(arena_.end(), name, name + std::strlen(name) + 1);
  }

  // Enters an opened directory: unlinks its non-directories and keeps its subdirectories' names.
  void push_frame(UniqueFd dir, const Identity& id, size_t own_name, bool in_use) {
    const int fd = dir.get();
    Frame frame;
    frame.fd = std::move(dir);
    frame.id = id;
    frame.in_use = in_use;
    frame.own_name = own_name;
    frame.first = frame.next = name_offsets_.size();
    frame.arena_mark = arena_.size();
    frames_.push_back(std::move(frame));
    ++open_count_;
    keep_within_budget();

    list_directory(fd, buffer_, [&](const char* name, unsigned char type) {
      // Sockets, FIFOs and devices stay on the listing's word alone. An entry of unknown kind
      // needs a look to be told from a directory, and a regular file one for its size and for
      // whether it is in use; links go without.
      if (is_never_removed_kind(DTTOIF(type))) return;
      struct stat st;
      bool looked = false;
      if (type == DT_UNKNOWN || type == DT_REG) {
        looked = ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (!looked) return;  // Gone, or not to be told whether it is in use.
        type = IFTODT(st.st_mode);
      }
      if (type == DT_DIR) {
        keep_name(name);
      } else if (looked && keeper_.keeps(st)) {
        return;
      } else if (!unlink_counted(fd, name, looked ? &st : nullptr, freed_) && errno == EISDIR) {
        keep_name(name);  // Replaced by a directory since it was listed.
      }
    });
    frames_.back().end = name_offsets_.size();
  }

  // Opens the pending subdirectory `name_index` of frame `parent` and enters it, or removes the
  // entry as a link or file if it is no longer a directory.
  void enter_or_remove(size_t parent, size_t name_index) {
    const char* name = name_at(name_index);
    for (int attempt = 0; attempt < type_race_retries; ++attempt) {
      const int parent_fd = frames_[parent].fd.get();
      UniqueFd fd(::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (fd) {
        Identity id;
        // Whatever is mounted inside the folder stays, and so does its mount point. A folder
        // that a process runs under is all of the filesystem it knows: it stays whole too.
        if (!identify(fd.get(), id) || !same_mount(id, frames_[parent].id) ||
            keeper_.is_process_root(id)) {
          return;
        }
        push_frame(std::move(fd), id, name_index, keeper_.holds(id.dev, id.ino));
        return;
      }
      switch (errno) {
        case ELOOP:
        case ENOTDIR:
          // Swapped for a link or another non-directory: remove that, never follow it.
          if (unlink_looked_at(parent_fd, name, keeper_, freed_) || errno != EISDIR) return;
          break;  // A directory again: try once more.
        case EMFILE:
        case ENFILE:
          if (!close_oldest()) return;
          break;
        case ENOENT:
          return;
        default: {
          // It cannot be read (no permission, for one), but it still goes if it is empty and no
          // process works in it.
          struct stat st;
          if (::fstatat(parent_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !keeper_.keeps(st)) {
            remove_dir_counted(parent_fd, name, freed_);
          }
          return;
        }
      }
    }
  }

  // The last frame has been worked through: go back to its parent and remove it there.
  void leave_child() {
    const size_t child = frames_.size() - 1;
    const size_t parent = child - 1;
    const size_t own_name = frames_[child].own_name;
    const bool in_use = frames_[child].in_use;
    const bool parent_open = frames_[parent].fd || reopen_via_dot_dot(parent);
    abandon_from(child);
    // The parent is found again even when the child stays: the walk goes on there.
    if (!parent_open && !restore(parent)) return;
    if (!in_use) remove_dir_counted(frames_[parent].fd.get(), name_at(own_name), freed_);
  }

  // Reopens a closed parent through the last frame's "..". If the last frame was moved
  // meanwhile, ".." is some other directory; the identity check catches that.
  bool reopen_via_dot_dot(size_t parent) {
    UniqueFd fd(::openat(frames_.back().fd.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Identity id;
    if (!fd || !identify(fd.get(), id) || !same_directory(id, frames_[parent].id)) return false;
    mark_reopened(parent, std::move(fd));
    return true;
  }

  // Reopens closed frame `target` by walking down by name from its nearest open ancestor, each
  // step checked. A directory that is no longer where it was is abandoned with everything below
  // it; the walk then carries on in the deepest ancestor that was found again.
  bool restore(size_t target) {
    size_t base = target;
    while (!frames_[base].fd) --base;  // Frame 0 is never closed.
    for (size_t i = base + 1; i <= target; ++i) {
      UniqueFd fd(::openat(frames_[i - 1].fd.get(), name_at(frames_[i].own_name),
                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      Identity id;
      if (!fd || !identify(fd.get(), id) || !same_directory(id, frames_[i].id)) {
        // Frame i - 1 stays open: the walk carries on there with its remaining names.
        abandon_from(i);
        keep_within_budget();
        return false;
      }
      if (i - 1 > base) close_frame(i - 1);  // Opened only as a step on the way down.
      mark_reopened(i, std::move(fd));
    }
    keep_within_budget();
    return true;
  }

  void mark_reopened(size_t i, UniqueFd fd) {
    frames_[i].fd = std::move(fd);
    ++open_count_;
    oldest_open_hint_ = std::min(oldest_open_hint_, i);
  }

  void close_frame(size_t i) {
    if (!frames_[i].fd) return;
    frames_[i].fd.reset();
    --open_count_;
  }

  // Closes the oldest open ancestor, never the top folder nor the directory being worked in.
  // Every frame from 1 up to the hint is known to be closed.
  bool close_oldest() {
    for (size_t i = std::max<size_t>(oldest_open_hint_, 1); i + 1 < frames_.size(); ++i) {
      if (frames_[i].fd) {
        close_frame(i);
        oldest_open_hint_ = i + 1;
        return true;
      }
    }
    return false;
  }

  void keep_within_budget() {
    while (open_count_ > budget_ && close_oldest()) {
    }
  }

  // Drops frame `i` and every frame below it, with their pending names, without removing them.
  void abandon_from(size_t i) {
    if (i >= frames_.size()) return;
    for (size_t j = i; j < frames_.size(); ++j) close_frame(j);
    name_offsets_.resize(frames_[i].first);
    arena_.resize(frames_[i].arena_mark);
    frames_.resize(i);
  }

  char* buffer_;
  size_t budget_;
  const Keeper& keeper_;
  std::vector<Frame> frames_;
  std::vector<char> arena_;
  std::vector<size_t> name_offsets_;
  size_t open_count_ = 0;
  size_t oldest_open_hint_ = 1;
  Freed freed_;
};

// Opens a folder named by a path, following links on the way to it as any path lookup does; what
// lies inside is never reached through a link. The filesystem root is never worked on.
UniqueFd open_top_folder(const std::string& path, Identity& id) {
  if (path.empty() || path.find('\0') != std::string::npos) return {};
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd || !identify(fd.get(), id) || is_filesystem_root(id)) return {};
  return fd;
}

std::unique_ptr<char[]> listing_buffer() {
  // getdents64 records hold 64-bit fields; operator new[] aligns for any fundamental type.
  return std::unique_ptr<char[]>(new char[listing_buffer_size]);
}

// The walk never leaves the top folder's mount, so one device number of mapped files serves it.
Keeper keeper_for(const InUse& in_use, const Identity& top) {
  const auto mapped = top.has_mount_id ? in_use.mount_device(top.mount_id) : std::nullopt;
  return Keeper(in_use, mapped.value_or(top.dev));
}

}  // namespace

Freed remove_dir_contents(const std::string& path) {
  return remove_dir_contents(path, read_in_use());
}

Freed remove_dir_contents(const std::string& path, const InUse& in_use) {
  Identity id;
  UniqueFd fd = open_top_folder(path, id);
  if (!fd) return {};
  const auto buffer = listing_buffer();
  const Keeper keeper = keeper_for(in_use, id);
  return Walk(buffer.get(), keeper).run(std::move(fd), id);
}

Freed remove_entries_named(const std::string& path,
                           const std::function<bool(std::string_view)>& wanted,
                           const InUse& in_use) {
  Identity id;
  const UniqueFd fd = open_top_folder(path, id);
  if (!fd) return {};
  const auto buffer = listing_buffer();
  const Keeper keeper = keeper_for(in_use, id);
  Freed freed;
  list_directory(fd.get(), buffer.get(), [&](const char* name, unsigned char) {
    if (wanted(name)) unlink_looked_at(fd.get(), name, keeper, freed);
  });
  return freed;
}

}  // namespace dorvane::cleanup
