// The freedesktop thumbnail cache as the clean-up meets it on a real disk: files of many sizes,
// a sparse one, hard links inside and to the outside, links out of it and, where root may mount,
// filesystems mounted inside. Its five folders are emptied and stay, nothing outside is touched,
// and the space reported is what the removed files had allocated.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "cleanup.hpp"
#include "scratch.hpp"

namespace fs = std::filesystem;

namespace dorvane::cleanup::test {
namespace {

const char* const folders[] = {"normal", "large", "x-large", "xx-large", "fail"};

// The clean-up reads these; only XDG_CACHE_HOME is set, to the scratch folder's cache.
const char* const variables[] = {"TEMP",       "LOCALAPPDATA",   "ProgramData",
                                 "SystemRoot", "XDG_CACHE_HOME", "HOME"};

class ThumbnailCache : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : variables) ::unsetenv(name);
    ::setenv("XDG_CACHE_HOME", (scratch_ / "cache").c_str(), 1);
    for (const char* folder : folders) fs::create_directories(thumbnails() + "/" + folder);
  }
  void TearDown() override {
    for (const char* name : variables) ::unsetenv(name);
  }

  std::string thumbnails() const { return scratch_ / "cache/thumbnails"; }
  std::string thumbnail(const std::string& path) const { return thumbnails() + "/" + path; }

  // Every entry inside the five folders, each counted as the walk counts it.
  Freed all_inside() const {
    Freed freed;
    for (const char* folder : folders) freed += tally_below(thumbnail(folder));
    return freed;
  }

  void expect_folders_empty_and_kept() const {
    std::set<std::string> only_folders(std::begin(folders), std::end(folders));
    EXPECT_EQ(list_tree(thumbnails()), only_folders);
  }

  ScratchDir scratch_;
};

void write_bytes(const std::string& path, size_t size) {
  fs::create_directories(fs::path(path).parent_path());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  const std::string chunk(64 * 1024, 'p');
  for (size_t done = 0; done < size;) {
    const ssize_t n = ::write(fd, chunk.data(), std::min(chunk.size(), size - done));
    ASSERT_GT(n, 0) << path;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

// A file of `size` bytes with only its last byte written: it takes far less space than its size.
void write_sparse(const std::string& path, off_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::pwrite(fd, "x", 1, size - 1), 1);
  ::close(fd);
}

std::uint64_t allocated(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return static_cast<std::uint64_t>(st.st_blocks) * 512;
}

TEST_F(ThumbnailCache, EmptiedWithItsFoldersKeptAndItsSpaceCounted) {
  const std::string outside = scratch_ / "outside";
  make_tree(outside, {{"file"}, {"dir/kept"}, {"shared"}});
  const struct {
    const char* path;
    size_t size;
  } files[] = {
      {"normal/0a.png", 0},
      {"normal/1b.png", 1},
      {"normal/.2c.png", 4095},
      {"large/3d.png", 4096},
      {"large/4e.png", 4097},
      {"x-large/5f.png", 100'000},
      {"xx-large/6a.png", 1'500'000},
      {"fail/gnome-thumbnail-factory/7b.png", 300},
      {"fail/gnome-thumbnail-factory/8c.png", 70'000},
  };
  for (const auto& file : files) write_bytes(thumbnail(file.path), file.size);
  const off_t sparse_size = 50'000'000;
  write_sparse(thumbnail("xx-large/sparse.png"), sparse_size);
  make_tree(thumbnails(), {{"normal/pair-1.png"},
                           {"normal/pair-2.png", Kind::hard_link, "normal/pair-1.png"},
                           {"large/shared.png", Kind::hard_link, "../../outside/shared"},
                           {"normal/link-to-file", Kind::symlink, outside + "/file"},
                           {"large/link-to-dir", Kind::symlink, outside + "/dir"},
                           {"x-large/relative-link", Kind::symlink, "../../../outside/dir"},
                           {"fail/empty-factory", Kind::dir}});
  const std::set<std::string> outside_tree = list_tree(outside);

  // The space is what the files had allocated; the pair is freed once, by its last name, and the
  // file shared with the outside not at all.
  std::uint64_t bytes =
      allocated(thumbnail("xx-large/sparse.png")) + allocated(thumbnail("normal/pair-1.png"));
  for (const auto& file : files) bytes += allocated(thumbnail(file.path));
  ASSERT_LT(bytes, static_cast<std::uint64_t>(sparse_size));  // Blocks, not sizes.
  size_t entries = 0;
  for (const char* folder : folders) entries += list_tree(thumbnail(folder)).size();

  const Freed freed = free_up_space();

  expect_folders_empty_and_kept();
  EXPECT_EQ(freed.bytes, bytes);
  EXPECT_EQ(freed.entries, entries);
  EXPECT_EQ(list_tree(outside), outside_tree);
  EXPECT_EQ(read_file(outside + "/file"), "file");
  EXPECT_EQ(fs::hard_link_count(outside + "/shared"), 1u);
}

// The cache's folders are usually a single filesystem with the home folder; one mounted inside,
// or a bind mount of another folder, is left alone with its mount point and counts for nothing.
TEST_F(ThumbnailCache, MountsInsideAreLeftAloneAndNotCounted) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount";
  const std::string outside = scratch_ / "outside";
  make_tree(outside, {{"kept"}});
  make_tree(thumbnails(), {{"normal/a.png"},
                           {"normal/mnt", Kind::dir},
                           {"large/bind", Kind::dir},
                           {"fail/factory/b.png"}});
  Freed going;
  for (const char* path : {"normal/a.png", "fail/factory/b.png", "fail/factory"}) {
    going += tally_of_entry(thumbnail(path));
  }

  constexpr int cannot_mount = 10;
  const int status = run_in_child([&] {
    // A mount namespace of its own: the mounts vanish with the child.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", thumbnail("normal/mnt").c_str(), "tmpfs", 0, "size=1m") != 0 ||
        ::mount(outside.c_str(), thumbnail("large/bind").c_str(), nullptr, MS_BIND, nullptr) != 0) {
      return cannot_mount;
    }
    make_entry(thumbnail("normal/mnt"), {"on-tmpfs"});
    const Freed freed = free_up_space();
    if (!exists_no_follow(thumbnail("normal/mnt/on-tmpfs"))) return 1;
    if (!exists_no_follow(thumbnail("large/bind/kept"))) return 2;
    if (list_tree(thumbnail("normal")) != std::set<std::string>{"mnt", "mnt/on-tmpfs"}) return 3;
    if (!fs::is_empty(thumbnail("fail"))) return 3;
    return freed == going ? 0 : 4;
  });
  if (status == cannot_mount) GTEST_SKIP() << "mounting is not allowed here";

  EXPECT_EQ(status, 0) << "1: mounted filesystem emptied, 2: bind mount emptied, 3: rest kept, "
                          "4: counted what stayed";
  EXPECT_EQ(read_file(outside + "/kept"), "kept");
}

}  // namespace
}  // namespace dorvane::cleanup::test
