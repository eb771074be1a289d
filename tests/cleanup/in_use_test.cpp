// What running programs use stays: sockets, FIFOs and device nodes whoever uses them, and files
// and folders that real processes hold open, map, work in or run under, found by device and
// inode. The folders that hold them stay too; everything else goes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cleanup.hpp"
#include "cleanup_in_use.hpp"
#include "dorvane/shell/unique_fd.hpp"
#include "scratch.hpp"

namespace fs = std::filesystem;

namespace dorvane::cleanup::test {

using shell::UniqueFd;
namespace {

// Child processes that each set something up, say so, and then hold it until they are let go.
// They are forked before the test opens anything of its own, so that none of them holds what the
// test holds.
class Holders {
 public:
  Holders() {
    if (::pipe2(ready_, O_CLOEXEC) != 0 || ::pipe2(release_, O_CLOEXEC) != 0) std::abort();
  }
  ~Holders() { let_go(); }

  // Runs `set_up` in a new child; true once it reports success and holds.
  bool start(const std::function<bool()>& set_up) {
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
      ::close(release_[1]);
      const char answer = set_up() ? 'y' : 'n';
      if (::write(ready_[1], &answer, 1) != 1) ::_exit(2);
      char ignored;
      while (::read(release_[0], &ignored, 1) < 0 && errno == EINTR) {
      }
      ::_exit(0);
    }
    pids_.push_back(pid);
    char answer = 0;
    while (::read(ready_[0], &answer, 1) < 0 && errno == EINTR) {
    }
    return answer == 'y';
  }

  void let_go() {
    if (release_[1] >= 0) ::close(release_[1]);
    release_[1] = -1;
    for (const pid_t pid : pids_) {
      int status;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
    pids_.clear();
  }

 private:
  int ready_[2] = {-1, -1};
  int release_[2] = {-1, -1};
  std::vector<pid_t> pids_;
};

bool open_and_keep(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC) >= 0;  // Held until the process ends.
}

bool map_and_close(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  void* mapped = ::mmap(nullptr, 1, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);  // Only the mapping is left to show that the file is in use.
  return mapped != MAP_FAILED;
}

// A socket bound at `path` and listening, as a server's is; -1 if it cannot be made.
int listen_at(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 4) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::set<std::string> with_parents(const std::vector<std::string>& paths) {
  std::set<std::string> all;
  for (const std::string& path : paths) {
    for (size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
      all.insert(path.substr(0, slash));
    }
    all.insert(path);
  }
  return all;
}

// The clean-up as the page runs it, over TEMP and Explorer's thumbnail caches: what is in use
// stays wherever it lies, with the folders above it, and the walk goes on past it.
TEST(InUse, TheCleanUpPassesOverWhatRunningProgramsUse) {
  ScratchDir scratch;
  const std::string temp = scratch / "temp", explorer = scratch / "lad/Microsoft/Windows/Explorer";
  make_tree(temp, {{"plain"},
                   {"gone-dir/a/b"},
                   {"socket/stale.sock", Kind::socket},
                   {"fifo/pipe", Kind::fifo},
                   {"download/file.iso.part"},
                   {"download/other-name", Kind::hard_link, "download/file.iso.part"},
                   {"download/finished.iso"},
                   {"before-rename"},
                   {"deep/a/b/held-by-test"},
                   {"deep/a/sibling/gone"},
                   {"deep/a/gone"},
                   {"work/inside-the-working-folder"},
                   {"work/sub/gone"},
                   {"mapped/lib.so"},
                   {"mapped-sibling/gone"}});
  make_tree(explorer, {{"thumbcache_held.db"}, {"thumbcache_96.db"}});
  if (::geteuid() == 0) make_tree(temp, {{"device/null", Kind::char_device}, {"root/etc/x"}});
  std::vector<std::string> kept = {"socket/stale.sock",
                                   "socket/listening.sock",
                                   "fifo/pipe",
                                   "download/file.iso.part",
                                   "download/other-name",
                                   "renamed",
                                   "deep/a/b/held-by-test",
                                   "work",
                                   "mapped/lib.so"};
  // A folder a process runs under stays whole.
  if (::geteuid() == 0) kept.insert(kept.end(), {"device/null", "root/etc/x"});

  Holders holders;
  ASSERT_TRUE(holders.start([&] { return open_and_keep(temp + "/download/file.iso.part"); }));
  ASSERT_TRUE(holders.start([&] { return open_and_keep(temp + "/before-rename"); }));
  ASSERT_TRUE(holders.start([&] { return open_and_keep(explorer + "/thumbcache_held.db"); }));
  ASSERT_TRUE(holders.start([&] { return ::chdir((temp + "/work").c_str()) == 0; }));
  ASSERT_TRUE(holders.start([&] { return map_and_close(temp + "/mapped/lib.so"); }));
  ASSERT_TRUE(holders.start([&] { return listen_at(temp + "/socket/listening.sock") >= 0; }));
  if (::geteuid() == 0) {
    ASSERT_TRUE(holders.start([&] { return ::chroot((temp + "/root").c_str()) == 0; }));
  }
  // Renamed once it is open: what counts is the file, not the name it was opened by.
  ASSERT_EQ(::rename((temp + "/before-rename").c_str(), (temp + "/renamed").c_str()), 0);
  // This process is a running program too.
  const UniqueFd held_by_test(::open((temp + "/deep/a/b/held-by-test").c_str(), O_RDONLY));
  ASSERT_GE(held_by_test.get(), 0);

  const std::set<std::string> left = with_parents(kept);
  Freed going;
  for (const std::string& path : list_tree(temp)) {
    if (left.count(path) == 0) going += tally_of_entry(temp + "/" + path);
  }
  going += tally_of_entry(explorer + "/thumbcache_96.db");
  ::setenv("TEMP", temp.c_str(), 1);
  ::setenv("LOCALAPPDATA", (scratch / "lad").c_str(), 1);

  const Freed freed = free_up_space();

  ::unsetenv("TEMP");
  ::unsetenv("LOCALAPPDATA");
  EXPECT_EQ(list_tree(temp), left);
  EXPECT_EQ(list_tree(explorer), std::set<std::string>{"thumbcache_held.db"});
  EXPECT_EQ(freed, going);
  EXPECT_EQ(read_file(temp + "/download/file.iso.part"), "download/file.iso.part");
  holders.let_go();

  // Let go of, the same files are free to go.
  remove_dir_contents(temp);
  const std::set<std::string> still = list_tree(temp);
  for (const std::string& path : still) {
    struct stat st;
    ASSERT_EQ(::lstat((temp + "/" + path).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode) || is_never_removed_kind(st.st_mode) ||
                path == "deep/a/b/held-by-test")
        << path;
  }
}

// Deeper than the walk keeps descriptors open for, a folder some process works in stays with its
// parents; the folders around it on every level, some reached only after the walk comes back up
// through parents it had to close and reopen, still go.
TEST(InUse, AFolderInUseDeepDownLeavesTheRestGoing) {
  constexpr int depth = 200, working_level = 150;
  ScratchDir scratch(Storage::memory);
  const std::string temp = scratch / "temp";
  std::string path = temp, working;
  std::vector<std::string> chain;
  for (int level = 1; level <= depth; ++level) {
    path += "/d";
    chain.push_back(fs::relative(path, temp).string());
    if (level == working_level) working = path;
    make_tree(path, {{"file"}, {"s1/x"}, {"s2/y"}});
  }
  // Siblings made after the chain as well: whichever order the listing gives, some of them wait
  // until the walk comes back up.
  for (const std::string& level : chain) make_tree(temp + "/" + level, {{"t1/x"}, {"t2"}});

  Holders holders;
  ASSERT_TRUE(holders.start([&] { return ::chdir(working.c_str()) == 0; }));
  const int status = run_in_child([&] {
    const rlimit limit{64, 64};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 2;
    remove_dir_contents(temp);
    return 0;
  });

  ASSERT_EQ(status, 0);
  EXPECT_EQ(list_tree(temp), std::set<std::string>(chain.begin(), chain.begin() + working_level));
}

// The kernel's maps give a file's device as its filesystem's, which on btrfs is not the one stat
// gives: a mapped file known only by that device number stays all the same.
TEST(InUse, AMappedFileIsFoundByItsFilesystemsDeviceNumber) {
  ScratchDir scratch;
  const std::string temp = scratch / "temp";
  make_tree(temp, {{"mapped"}, {"other"}});
  struct stat st;
  ASSERT_EQ(::lstat((temp + "/mapped").c_str(), &st), 0);
  struct statx top;
  ASSERT_EQ(::statx(AT_FDCWD, temp.c_str(), 0, STATX_MNT_ID, &top), 0);
  if ((top.stx_mask & STATX_MNT_ID) == 0) GTEST_SKIP() << "no mount ids from statx";
  const dev_t filesystem_device = makedev(0xfff, 0xabcde);  // Unlike any stat device here.

  InUse in_use;
  in_use.add_mount(top.stx_mnt_id, filesystem_device);
  in_use.add({filesystem_device, st.st_ino});
  remove_dir_contents(temp, in_use);

  EXPECT_EQ(list_tree(temp), std::set<std::string>{"mapped"});
}

// Reading /proc finds what this process holds, maps and works in, and what a folder's mount
// numbers its mapped files by.
TEST(InUse, ReadFromProcFindsThisProcesssOwnFiles) {
  ScratchDir scratch;
  make_tree(scratch.path(), {{"held"}, {"mapped"}, {"unused"}});
  const UniqueFd held(::open((scratch / "held").c_str(), O_RDONLY));
  ASSERT_TRUE(map_and_close(scratch / "mapped"));
  auto id_of = [](const std::string& path) {
    struct stat st;
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return FileId{st.st_dev, st.st_ino};
  };

  const InUse in_use = read_in_use();

  EXPECT_TRUE(in_use.holds(id_of(scratch / "held")));
  EXPECT_TRUE(in_use.holds(id_of(scratch / "mapped")));
  EXPECT_TRUE(in_use.holds(id_of(fs::current_path())));
  EXPECT_FALSE(in_use.holds(id_of(scratch / "unused")));
  struct statx top;
  ASSERT_EQ(::statx(AT_FDCWD, scratch.path().c_str(), 0, STATX_MNT_ID, &top), 0);
  if (top.stx_mask & STATX_MNT_ID) EXPECT_TRUE(in_use.mount_device(top.stx_mnt_id).has_value());
}

TEST(InUse, MapsLines) {
  const struct {
    const char* line;
    std::optional<FileId> file;
  } cases[] = {
      {"7f3c1a200000-7f3c1a228000 r--p 00000000 fd:01 1835033                    "
       "/usr/lib/x86_64-linux-gnu/libc.so.6",
       FileId{makedev(0xfd, 0x01), 1835033}},
      {"7f3c1a228000-7f3c1a3bd000 r-xp 00028000 103:0a 99 /tmp/a name with spaces (deleted)",
       FileId{makedev(0x103, 0x0a), 99}},
      {"7ffd5c0f0000-7ffd5c112000 rw-p 00000000 00:1a 18446744073709551615 /dev/shm/x",
       FileId{makedev(0, 0x1a), static_cast<ino_t>(18446744073709551615ull)}},
      {"55d0c2a5a000-55d0c2a7b000 rw-p 00000000 00:00 0                          [heap]",
       std::nullopt},
      {"7f3c1a3bd000-7f3c1a3c1000 rw-p 00000000 00:00 0 ", std::nullopt},
      {"", std::nullopt},
      {"garbage", std::nullopt},
      {"7f-80 r--p 00000000 fd01 12 /x", std::nullopt},
      {"7f-80 r--p 00000000 fd:01 12x /x", std::nullopt},
      {"7f-80 r--p 00000000 fd:01 -12 /x", std::nullopt},
      {"7f-80 r--p 00000000 zz:01 12 /x", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto file = parse_maps_line(c.line);
    ASSERT_EQ(file.has_value(), c.file.has_value());
    if (file) {
      EXPECT_EQ(major(file->dev), major(c.file->dev));
      EXPECT_EQ(minor(file->dev), minor(c.file->dev));
      EXPECT_EQ(file->ino, c.file->ino);
    }
  }
}

TEST(InUse, MountinfoLines) {
  const struct {
    const char* line;
    std::optional<std::uint64_t> id;
    dev_t device;
  } cases[] = {
      {"36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw,errors=continue", 36,
       makedev(98, 0)},
      {"2841 29 0:612 / /tmp/x rw,relatime shared:1555 - tmpfs tmpfs rw", 2841, makedev(0, 612)},
      {"29 1 259:1048575 / / rw - ext4 /dev/vda rw", 29, makedev(259, 1048575)},
      {"", std::nullopt, 0},
      {"x 35 98:0 / /", std::nullopt, 0},
      {"36 35 98 / /", std::nullopt, 0},
      {"36 35 62:a / /", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto mount = parse_mountinfo_line(c.line);
    ASSERT_EQ(mount.has_value(), c.id.has_value());
    if (mount) {
      EXPECT_EQ(mount->id, *c.id);
      EXPECT_EQ(mount->device, c.device);
    }
  }
}

}  // namespace
}  // namespace dorvane::cleanup::test
