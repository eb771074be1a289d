// Emptying one folder on a filesystem that does not hold still: every kind of entry and odd name,
// links swapped in while the walk runs, entries it may not remove, trees deeper than the
// descriptor limit, a folder moved away mid-walk, mount points, and the filesystem root.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/fanotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cleanup.hpp"
#include "scratch.hpp"

namespace fs = std::filesystem;

extern char** environ;

namespace dorvane::cleanup::test {
namespace {

constexpr uid_t nobody = 65534;
constexpr gid_t no_group = 65534;

bool is_empty_dir(const std::string& path) { return fs::is_empty(path); }

bool limit_descriptors(rlim_t count) {
  const rlimit limit{count, count};
  return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// Every kind of entry that may go, and names a shell or a text decoder would stumble over, each at
// the top of the folder and two levels down. (Sockets, FIFOs and devices stay: in_use_test.cpp.)
TEST(RemoveDirContents, RemovesEveryKindAndNameWithoutReachingOutside) {
  ScratchDir scratch;
  const std::string outside_file = scratch / "outside/file";
  const std::string outside_dir = scratch / "outside/dir";
  make_tree(scratch.path(), {{"outside/file"}, {"outside/dir/kept"}});

  const std::string long_name(255, 'n');
  std::vector<Entry> entries = {
      {"plain"},
      {"empty-dir", Kind::dir},
      {"dir/with/content"},
      {"hard-link", Kind::hard_link, "outside/file"},
      {"link-to-file", Kind::symlink, outside_file},
      {"link-to-dir", Kind::symlink, outside_dir},
      {"relative-link-to-dir", Kind::symlink, "../outside/dir"},
      {"broken-link", Kind::symlink, "missing"},
      {"loop", Kind::symlink, "loop"},
      {"line\nbreak"},
      {"line\nbreak-dir/x"},
      {"bad-\xff\xfe"},
      {"bad-\xc0-dir/y"},
      {"-rf"},
      {"--", Kind::dir},
      {"-"},
      {".hidden"},
      {"...", Kind::dir},
      {" "},
      {"*"},
      {long_name},
      {std::string(255, 'd') + "/" + long_name},
      {"no-permissions"},
      {"no-permissions-dir/z"},
  };
  for (const char* prefix : {"temp/", "temp/n/m/"}) {
    for (Entry entry : entries) {
      entry.path = prefix + entry.path;
      make_entry(scratch.path(), entry);
    }
    // Mode bits stop only other users; as root the walk must not trip over them.
    if (::geteuid() == 0) {
      ASSERT_EQ(::chmod((scratch / prefix + "no-permissions").c_str(), 0), 0);
      ASSERT_EQ(::chmod((scratch / prefix + "no-permissions-dir").c_str(), 0), 0);
    }
  }
  // Counted as the walk finds them: a listing of known types, so only regular files are looked
  // at, and the hard link to the outside file frees no space.
  const Freed going = tally_below(scratch / "temp");
  const int fds_before = count_open_fds();

  EXPECT_EQ(remove_dir_contents(scratch / "temp"), going);

  EXPECT_EQ(count_open_fds(), fds_before);
  EXPECT_TRUE(is_empty_dir(scratch / "temp"));
  EXPECT_EQ(list_tree(scratch / "outside"), (std::set<std::string>{"file", "dir", "dir/kept"}));
  EXPECT_EQ(read_file(outside_file), "outside/file");
  EXPECT_EQ(fs::hard_link_count(outside_file), 1u);
}

// A directory large enough to need several reads of its listing.
TEST(RemoveDirContents, RemovesAFolderOfManyEntries) {
  ScratchDir scratch(Storage::memory);
  const std::string temp = scratch / "temp";
  ASSERT_EQ(::mkdir(temp.c_str(), 0755), 0);
  const int dir = ::open(temp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  for (int i = 0; i < 12000; ++i) {
    const std::string name = "a-fairly-long-file-name-to-fill-the-listing-" + std::to_string(i);
    if (i % 1000 == 0) {
      ASSERT_EQ(::mkdirat(dir, name.c_str(), 0755), 0);
    } else {
      const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      ASSERT_GE(fd, 0);
      ::close(fd);
    }
  }
  ::close(dir);

  remove_dir_contents(temp);

  EXPECT_TRUE(is_empty_dir(temp));
}

TEST(RemoveDirContents, PathsThatNameNoFolderDoNothing) {
  ScratchDir scratch;
  make_tree(scratch.path(), {{"x/kept"}, {"file"}});
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(::chdir(scratch.path().c_str()), 0);

  remove_dir_contents("");
  remove_dir_contents(std::string("x\0y", 3));  // Would be "x" if cut at the zero byte.
  remove_dir_contents(scratch / "file");
  remove_dir_contents(scratch / "missing");
  remove_dir_contents(scratch / "file/below-a-file");

  ASSERT_EQ(::chdir(cwd), 0);
  EXPECT_EQ(list_tree(scratch.path()), (std::set<std::string>{"x", "x/kept", "file"}));
}

// A second thread keeps exchanging folders with links to an outside folder while the walk runs.
// Whatever the interleaving, the walk must meet the link as a link and never empty the outside.
TEST(RemoveDirContents, FolderSwappedForALinkNeverLeadsOutside) {
  constexpr int runs = 200, pair_count = 4;
  ScratchDir scratch(Storage::memory);
  const std::string outside = scratch / "outside";
  const std::string temp = scratch / "temp";
  make_tree(scratch.path(), {{"outside/s1"}, {"outside/dir/s2"}});
  const std::set<std::string> outside_tree = {"s1", "dir", "dir/s2"};

  // Pairs of a folder and a link, at the top and one level down.
  std::vector<Entry> tree;
  std::vector<std::pair<std::string, std::string>> pairs;
  for (int i = 0; i < pair_count; ++i) {
    const std::string sub = "sub" + std::to_string(i), link = "link" + std::to_string(i);
    for (const std::string& dir : {sub, sub + "/inner"}) {
      tree.push_back({dir + "/f"});
      tree.push_back({dir + "/deeper/g"});
    }
    tree.push_back({link, Kind::symlink, outside});
    tree.push_back({sub + "/link", Kind::symlink, outside});
    pairs.emplace_back(temp + "/" + sub, temp + "/" + link);
    pairs.emplace_back(temp + "/" + sub + "/inner", temp + "/" + sub + "/link");
  }

  for (int run = 0; run < runs; ++run) {
    make_tree(temp, tree);
    std::atomic<bool> stop{false};
    std::atomic<int> swaps{0};
    std::thread swapper([&] {
      while (!stop.load(std::memory_order_relaxed)) {
        for (const auto& [a, b] : pairs) {
          if (::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) ==
              0) {
            swaps.fetch_add(1, std::memory_order_relaxed);
          }
        }
      }
    });
    while (swaps.load() < 2 * pair_count)
      std::this_thread::yield();  // Racing before the walk starts.
    remove_dir_contents(temp);
    stop = true;
    swapper.join();

    ASSERT_EQ(list_tree(outside), outside_tree) << "run " << run;
    ASSERT_TRUE(fs::is_directory(fs::symlink_status(temp))) << "run " << run;
    fs::remove_all(temp);  // A race may leave something behind; the next run starts afresh.
  }
}

// Run as an unprivileged user, the walk meets a folder it may not open, a read-only folder and a
// sticky folder with someone else's file; everything else around them still goes.
TEST(RemoveDirContents, EntriesThatCannotBeRemovedLeaveTheRestGoing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  ScratchDir scratch;
  const std::string temp = scratch / "temp";
  make_tree(scratch.path(), {{"temp/a"},
                             {"temp/b/c"},
                             {"temp/b/d/e"},
                             {"temp/locked/x"},
                             {"temp/locked/sub/y"},
                             {"temp/read-only/z"},
                             {"temp/read-only/sub/w"},
                             {"temp/sticky/root-owned"},
                             {"temp/sticky/own"},
                             {"temp/zz/last"}});
  ASSERT_EQ(::chown(scratch.path().c_str(), nobody, no_group), 0);
  for (const auto& item : fs::recursive_directory_iterator(temp)) {
    ASSERT_EQ(::lchown(item.path().c_str(), nobody, no_group), 0);
  }
  ASSERT_EQ(::chown(temp.c_str(), nobody, no_group), 0);
  ASSERT_EQ(::chown((temp + "/sticky").c_str(), 0, 0), 0);
  ASSERT_EQ(::chown((temp + "/sticky/root-owned").c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod((temp + "/sticky").c_str(), 01777), 0);
  ASSERT_EQ(::chmod((temp + "/read-only").c_str(), 0555), 0);
  ASSERT_EQ(::chmod((temp + "/locked").c_str(), 0), 0);
  // Only what is actually removed counts.
  Freed going;
  for (const char* path :
       {"a", "b/c", "b/d/e", "b/d", "b", "read-only/sub/w", "sticky/own", "zz/last", "zz"}) {
    going += tally_of_entry(temp + "/" + path);
  }

  const int status = run_in_child([&] {
    if (::setgroups(0, nullptr) != 0 || ::setgid(no_group) != 0 || ::setuid(nobody) != 0) {
      return 2;
    }
    return remove_dir_contents(temp) == going ? 0 : 3;
  });

  ASSERT_EQ(status, 0) << "2: cannot act as another user, 3: counted what was not removed";
  EXPECT_EQ(list_tree(temp),
            (std::set<std::string>{"locked", "locked/x", "locked/sub", "locked/sub/y", "read-only",
                                   "read-only/z", "read-only/sub", "sticky", "sticky/root-owned"}));
}

void make_chain(const std::string& top, int depth) {
  ASSERT_EQ(::mkdir(top.c_str(), 0755), 0);
  int dir = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  for (int level = 0; level < depth; ++level) {
    if (level % 100 == 0) ::close(::openat(dir, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    ASSERT_EQ(::mkdirat(dir, "d", 0755), 0);
    const int next = ::openat(dir, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(dir);
    ASSERT_GE(next, 0);
    dir = next;
  }
  ::close(dir);
}

// Ten thousand nested folders with room for only 64 descriptors: the walk keeps a few open,
// reopens the rest on the way back up, and gives every one back. With the process's descriptors
// nearly used up by others, it gets by with the three it can still open.
TEST(RemoveDirContents, RemovesATreeDeeperThanTheDescriptorLimit) {
  constexpr int depth = 10000;
  for (const int spare : {0, 3}) {
    SCOPED_TRACE(spare == 0 ? "within its own budget" : "with three descriptors to spare");
    ScratchDir scratch(Storage::memory);
    const std::string temp = scratch / "temp";
    make_chain(temp, depth);

    const int status = run_in_child([&] {
      if (!limit_descriptors(64)) return 2;
      if (spare > 0) {
        // Use up all but `spare` descriptors, keeping one back for counting them.
        std::vector<int> fillers;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers.push_back(fd);
        for (int i = 0; i < spare + 1 && !fillers.empty(); ++i) {
          ::close(fillers.back());
          fillers.pop_back();
        }
      }
      const int before = count_open_fds();
      remove_dir_contents(temp);
      if (count_open_fds() != before) return 3;
      return is_empty_dir(temp) ? 0 : 4;
    });

    EXPECT_EQ(status, 0) << "2: no limit, 3: descriptors left open, 4: not emptied";
    EXPECT_TRUE(is_empty_dir(temp));
  }
}

// Runs the walk over `top` in a child allowed 64 descriptors and holds it, through a permission
// event, when it first opens `held`; `while_held` runs then, before the walk goes on. Returns the
// child's wait status, or nothing where the kernel gives no permission events on folders.
std::optional<int> walk_held_at(const std::string& top, const std::string& held,
                                const std::function<void()>& while_held) {
  const int fan = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
  if (fan < 0) return std::nullopt;
  if (::fanotify_mark(fan, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_ONDIR, AT_FDCWD, held.c_str()) != 0) {
    ::close(fan);
    return std::nullopt;
  }

  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fan);
    if (!limit_descriptors(64)) ::_exit(2);
    remove_dir_contents(top);
    ::_exit(0);
  }
  EXPECT_GE(child, 0);

  pollfd ready{fan, POLLIN, 0};
  if (child > 0 && ::poll(&ready, 1, 10000) == 1) {
    alignas(fanotify_event_metadata) char buffer[4096];
    const ssize_t n = ::read(fan, buffer, sizeof buffer);
    if (n >= static_cast<ssize_t>(sizeof(fanotify_event_metadata))) {
      const auto* event = reinterpret_cast<const fanotify_event_metadata*>(buffer);
      while_held();
      const fanotify_response allow{event->fd, FAN_ALLOW};
      EXPECT_EQ(::write(fan, &allow, sizeof allow), static_cast<ssize_t>(sizeof allow));
      ::close(event->fd);
    }
  }
  ::close(fan);  // Lets the walk go on even if no event was answered.
  int status = -1;
  if (child > 0) EXPECT_EQ(::waitpid(child, &status, 0), child);
  return status;
}

// A folder already entered is moved out of the tree while the walk is deep inside it. Reopening
// its parent through ".." then leads out of the tree; the walk must notice and not remove
// anything there. The walk is held at a known point by a permission event on the deepest folder.
TEST(RemoveDirContents, FolderMovedOutMidWalkIsNotFollowedBack) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for fanotify";
  constexpr int depth = 30, moved_level = 20;
  ScratchDir scratch;
  const std::string temp = scratch / "temp";
  std::string path = temp, moved;
  for (int level = 1; level <= depth; ++level) {
    path += "/d" + std::to_string(level);
    if (level == moved_level) moved = path;
    make_entry(scratch.path(), {fs::relative(path, scratch.path()).string() + "/f"});
  }
  make_tree(scratch.path(), {{"outside/sentinel"}});
  const std::string moved_to = scratch / "outside/d" + std::to_string(moved_level);

  bool moved_in_time = false;
  const auto status = walk_held_at(
      temp, path, [&] { moved_in_time = ::rename(moved.c_str(), moved_to.c_str()) == 0; });
  if (!status) GTEST_SKIP() << "no permission events on folders";

  ASSERT_TRUE(moved_in_time);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_EQ(read_file(scratch / "outside/sentinel"), "outside/sentinel");
  EXPECT_TRUE(fs::is_directory(moved_to)) << "the moved folder was removed from outside";
  EXPECT_TRUE(is_empty_dir(temp));
}

// Siblings beside a chain of folders that the walk has not reached yet, by level.
std::vector<int> waiting_siblings(const std::vector<std::string>& level_path, int levels) {
  std::vector<int> waiting(levels + 1, 0);
  for (int level = 1; level <= levels; ++level)
    for (const auto& entry : fs::directory_iterator(level_path[level]))
      if (entry.path().filename().string().starts_with("s")) ++waiting[level];
  return waiting;
}

// Two folders renamed while the walk is deep in a chain with few descriptors allowed: the folder
// it comes back up through is moved out of the tree, so its parent has to be found again by name
// from the top, and on that way down one folder has been renamed. The walk carries on in the
// deepest folder it found again and removes the sibling folders still waiting there; only what
// was renamed away stays. The walk is held at a known point by a permission event.
TEST(RemoveDirContents, FoldersRenamedMidWalkLeaveNoWaitingSiblingBehind) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for fanotify";
  // With 64 descriptors the walk keeps 8 folders open, so when it is held at the deepest level,
  // every folder from the first level to well below the moved one has been closed.
  constexpr int depth = 30, moved_out = 15, siblings = 20;
  constexpr int sibling_levels = moved_out - 2;  // Levels where a renamed child is found by name.
  ScratchDir scratch;
  const auto relative = [&](const std::string& path) {
    return fs::relative(path, scratch.path()).string();
  };
  std::vector<std::string> level_path{scratch / "temp"};
  for (int level = 1; level <= depth; ++level) {
    level_path.push_back(level_path.back() + "/d" + std::to_string(level));
    make_entry(scratch.path(), {relative(level_path.back()) + "/f"});
  }
  // The listing puts some siblings before the chain and some after it; those after it are still
  // waiting when the walk is held.
  for (int level = 1; level <= sibling_levels; ++level)
    for (int i = 0; i < siblings; ++i)
      make_entry(scratch.path(), {relative(level_path[level] + "/s" + std::to_string(i)) + "/f"});
  make_tree(scratch.path(), {{"outside/sentinel"}});
  const std::string moved_out_to = scratch / "outside/moved";

  int renamed_level = 0;
  const auto status = walk_held_at(level_path[0], level_path[depth], [&] {
    // The level with the most siblings still waiting loses its chain child to a rename.
    const auto waiting = waiting_siblings(level_path, sibling_levels);
    const auto most = std::max_element(waiting.begin(), waiting.end());
    if (*most > 0 && ::rename(level_path[moved_out].c_str(), moved_out_to.c_str()) == 0) {
      const int level = static_cast<int>(most - waiting.begin());
      const std::string renamed = level_path[level + 1] + "-renamed";
      if (::rename(level_path[level + 1].c_str(), renamed.c_str()) == 0) renamed_level = level;
    }
  });
  if (!status) GTEST_SKIP() << "no permission events on folders";

  ASSERT_GT(renamed_level, 0) << "the walk was not held with siblings waiting";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  const auto left = waiting_siblings(level_path, renamed_level);
  for (int level = 1; level <= renamed_level; ++level)
    EXPECT_EQ(left[level], 0) << "siblings left behind on level " << level;
  EXPECT_EQ(read_file(scratch / "outside/sentinel"), "outside/sentinel");
  EXPECT_TRUE(fs::is_directory(moved_out_to)) << "the moved folder was removed from outside";
  EXPECT_TRUE(fs::exists(level_path[renamed_level + 1] + "-renamed"));
}

// Inside a chroot, so that a failure could only empty the scratch folder: every spelling of the
// root is refused, while an ordinary folder beside them is still emptied.
TEST(RemoveDirContents, FilesystemRootIsNeverCleaned) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for chroot";
  ScratchDir scratch;
  make_tree(scratch.path(),
            {{"kept"}, {"dir/kept"}, {"root-link", Kind::symlink, "/"}, {"temp/gone"}});
  const int status = run_in_child([&] {
    if (::chroot(scratch.path().c_str()) != 0 || ::chdir("/") != 0) return 2;
    for (const char* root : {"/", "//", "///", "/.", "/./", "/dir/..", "/root-link", "/root-link/",
                             "/root-link/.", "."}) {
      remove_dir_contents(root);
      ::setenv("TEMP", root, 1);
      free_up_space();
    }
    remove_dir_contents("/temp");
    return 0;
  });

  ASSERT_EQ(status, 0);
  EXPECT_EQ(list_tree(scratch.path()),
            (std::set<std::string>{"kept", "dir", "dir/kept", "root-link", "temp"}));
}

// A filesystem mounted inside the folder, and a bind mount of an outside folder, are left alone
// with their mount points; the walk goes on around them.
TEST(RemoveDirContents, MountsInsideTheFolderAreLeftAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount";
  ScratchDir scratch;
  const std::string temp = scratch / "temp";
  make_tree(scratch.path(), {{"temp/a"},
                             {"temp/mnt", Kind::dir},
                             {"temp/sub/b"},
                             {"temp/sub/bind", Kind::dir},
                             {"outside/kept"}});
  constexpr int cannot_mount = 10;
  const int status = run_in_child([&] {
    // A mount namespace of its own: the mounts vanish with the child.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", (temp + "/mnt").c_str(), "tmpfs", 0, "size=1m") != 0 ||
        ::mount((scratch / "outside").c_str(), (temp + "/sub/bind").c_str(), nullptr, MS_BIND,
                nullptr) != 0) {
      return cannot_mount;
    }
    make_entry(temp, {"mnt/kept"});
    remove_dir_contents(temp);
    if (!exists_no_follow(temp + "/mnt/kept")) return 1;
    if (!exists_no_follow(temp + "/sub/bind/kept")) return 2;
    if (exists_no_follow(temp + "/a") || exists_no_follow(temp + "/sub/b")) return 3;
    return 0;
  });
  if (status == cannot_mount) GTEST_SKIP() << "mounting is not allowed here";

  EXPECT_EQ(status, 0) << "1: mounted filesystem emptied, 2: bind mount emptied, 3: rest kept";
  EXPECT_EQ(read_file(scratch / "outside/kept"), "outside/kept");
}

// Runs a program with an argument list, its output discarded; true if it exits with 0.
bool run_quietly(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const bool started = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  return started && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// On ext2 made without the "filetype" feature every listed entry is of unknown type, so the walk
// has to find out what each one is without following it.
TEST(RemoveDirContents, WorksWhereTheListingGivesNoEntryTypes) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount";
  ScratchDir scratch;
  const std::string image = scratch / "ext2.img", mnt = scratch / "mnt";
  make_tree(scratch.path(), {{"mnt", Kind::dir}, {"outside/file"}, {"outside/dir/kept"}});
  constexpr int cannot_mount = 10;
  const int status = run_in_child([&] {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        !run_quietly({"truncate", "-s", "8M", image}) ||
        !run_quietly({"mke2fs", "-q", "-F", "-t", "ext2", "-O", "^filetype", image}) ||
        !run_quietly({"mount", "-o", "loop", image, mnt})) {
      return cannot_mount;
    }
    make_tree(mnt, {{"temp/file"},
                    {"temp/dir/inner"},
                    {"temp/dir/deeper/x"},
                    {"temp/link-to-dir", Kind::symlink, scratch / "outside/dir"},
                    {"temp/link-to-file", Kind::symlink, scratch / "outside/file"}});
    Freed going = tally_below(mnt + "/temp");
    // Told apart without a type in the listing too: what stays, with the folders that hold it.
    make_tree(mnt, {{"temp/fifo", Kind::fifo},
                    {"temp/sockets/sock", Kind::socket},
                    {"temp/held/open"},
                    {"temp/held/gone"}});
    going += tally_of_entry(mnt + "/temp/held/gone");
    const int held = ::open((mnt + "/temp/held/open").c_str(), O_RDONLY | O_CLOEXEC);
    const bool counted = remove_dir_contents(mnt + "/temp") == going;
    const bool emptied =
        list_tree(mnt + "/temp") ==
        std::set<std::string>{"fifo", "sockets", "sockets/sock", "held", "held/open"};
    ::close(held);
    run_quietly({"umount", mnt});
    return !emptied ? 1 : counted ? 0 : 2;
  });
  if (status == cannot_mount) GTEST_SKIP() << "cannot make and mount an ext2 image here";

  EXPECT_EQ(status, 0) << "1: not emptied but for what stays, 2: miscounted";
  EXPECT_EQ(list_tree(scratch / "outside"), (std::set<std::string>{"file", "dir", "dir/kept"}));
}

// Files keep appearing while the walk runs; it reads each folder once and ends.
TEST(RemoveDirContents, FolderThatKeepsFillingDoesNotHoldTheWalk) {
  ScratchDir scratch;
  const std::string busy = scratch / "temp/busy";
  make_tree(scratch.path(), {{"temp/busy/first"}, {"temp/other/x"}});
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; !stop.load(std::memory_order_relaxed); ++i) {
      const std::string name = busy + "/" + std::to_string(i);
      const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (fd >= 0) ::close(fd);
    }
  });
  remove_dir_contents(scratch / "temp");
  stop = true;
  writer.join();

  EXPECT_FALSE(exists_no_follow(scratch / "temp/other"));
  EXPECT_FALSE(exists_no_follow(busy + "/first"));
}

}  // namespace
}  // namespace dorvane::cleanup::test
