#pragma once
// What running programs are using, as the clean-up must pass it over: the files and folders that
// the user's processes hold open, map into memory, work in or run under, read from /proc once
// per clean-up and known by device and inode.
//
// On Windows, for which the clean-up's folder list was made, a file in use cannot be deleted and
// the clean-up passes over it by itself; on Linux nothing stops the deletion, so the clean-up
// looks first.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace dorvane::cleanup {

// A file as the kernel knows it, whatever its names.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FileId&) const = default;
};

class InUse {
 public:
  // Nothing in use.
  InUse() = default;

  void add(FileId id) { ids_.insert(id); }
  bool holds(FileId id) const { return ids_.contains(id); }

  // A folder that a process runs under (chroot): everything it can reach lies inside.
  void add_root(FileId id) { roots_.insert(id); }
  bool is_root(FileId id) const { return roots_.contains(id); }

  std::size_t size() const { return ids_.size() + roots_.size(); }

  // The device number that /proc/PID/maps gives the files of a mount: its filesystem's own,
  // which on btrfs is not the one stat gives.
  void add_mount(std::uint64_t mount_id, dev_t device) { mounts_[mount_id] = device; }
  std::optional<dev_t> mount_device(std::uint64_t mount_id) const;

 private:
  struct Hash {
    std::size_t operator()(const FileId& id) const noexcept {
      return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(id.ino) * 0x9e3779b97f4a7c15u ^
                                        static_cast<std::uint64_t>(id.dev));
    }
  };
  std::unordered_set<FileId, Hash> ids_;
  std::unordered_set<FileId, Hash> roots_;
  std::unordered_map<std::uint64_t, dev_t> mounts_;
};

// Reads once through the processes of this user that `proc` (the proc filesystem) lets us read,
// this one among them: what each holds open (its fd links), its working folder and the files it
// has mapped, and apart from those its root folder. Only regular files and folders are kept; a
// process that ends or cannot be read meanwhile is passed over. Nothing is looked up through a
// filesystem's server: a stalled network or FUSE mount cannot hold the clean-up.
InUse read_in_use(const std::string& proc = "/proc");

// The file of one line of /proc/PID/maps ("start-end perms offset major:minor inode path"), or
// nothing for an anonymous mapping or a line of another shape.
std::optional<FileId> parse_maps_line(std::string_view line);

// The mount id and device of one line of /proc/PID/mountinfo ("id parent major:minor ...").
struct MountLine {
  std::uint64_t id = 0;
  dev_t device = 0;
};
std::optional<MountLine> parse_mountinfo_line(std::string_view line);

// Kinds the clean-up never removes, whoever uses them: a socket (a running server's listening
// address, which no descriptor list shows), a FIFO and a device node.
bool is_never_removed_kind(mode_t mode);

}  // namespace dorvane::cleanup
