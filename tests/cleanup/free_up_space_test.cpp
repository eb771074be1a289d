// The folder list end to end: which variables are read, which folders they name, and that
// nothing outside those folders' contents is touched. Each case builds a tree, sets variables
// (an "@" in a value stands for the scratch folder), runs the clean-up and compares everything
// left in the scratch folder with what should be left.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "cleanup.hpp"
#include "scratch.hpp"

namespace dorvane::cleanup::test {
namespace {

// The variables the clean-up reads, and look-alikes that it must not read. Unset around every
// case, so that no case reaches the cache folder of whoever runs the tests.
const char* const variables[] = {"TEMP",           "LOCALAPPDATA", "ProgramData", "SystemRoot",
                                 "XDG_CACHE_HOME", "HOME",         "temp",        "Temp",
                                 "LocalAppData",   "PROGRAMDATA",  "systemroot",  "xdg_cache_home"};

struct Case {
  std::string name;
  std::vector<std::pair<std::string, std::string>> env;
  std::vector<Entry> tree;
  std::vector<std::string> left;  // Everything in the scratch folder afterwards, parents included.
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

constexpr Kind F = Kind::file;
constexpr Kind D = Kind::dir;
constexpr Kind L = Kind::symlink;
constexpr Kind P = Kind::fifo;

const std::vector<Entry> every_folder_filled = {
    {"temp/t1", F},
    {"lad/Microsoft/Windows/INetCache/i1", F},
    {"lad/D3DSCache/d1/d2", F},
    {"lad/NVIDIA/DXCache/n1", F},
    {"lad/Microsoft/Windows/WER/w1", F},
    {"lad/Microsoft/Windows/Explorer/thumbcache_1.db", F},
    {"pd/Microsoft/Windows/WER/p1", F},
    {"sr/Temp/s1", F},
    {"sr/Downloaded Program Files/s2", F},
};

const std::vector<std::string> every_folder_emptied = {
    "temp",
    "lad",
    "lad/Microsoft",
    "lad/Microsoft/Windows",
    "lad/Microsoft/Windows/INetCache",
    "lad/D3DSCache",
    "lad/NVIDIA",
    "lad/NVIDIA/DXCache",
    "lad/Microsoft/Windows/WER",
    "lad/Microsoft/Windows/Explorer",
    "pd",
    "pd/Microsoft",
    "pd/Microsoft/Windows",
    "pd/Microsoft/Windows/WER",
    "sr",
    "sr/Temp",
    "sr/Downloaded Program Files",
};

std::vector<std::string> all_paths_of(const std::vector<Entry>& tree) {
  std::vector<std::string> paths;
  for (const Entry& entry : tree) {
    for (size_t slash = entry.path.find('/'); slash != std::string::npos;
         slash = entry.path.find('/', slash + 1)) {
      paths.push_back(entry.path.substr(0, slash));
    }
    paths.push_back(entry.path);
  }
  return paths;
}

// The thumbnail cache's five folders, full, beside what the clean-up leaves alone: the cache's
// other contents, the Trash, and the same folders under the other candidate base.
std::vector<Entry> thumbnails_filled(const std::string& cache, const std::string& other) {
  return {
      {cache + "/thumbnails/normal/0f3a.png", F},
      {cache + "/thumbnails/normal/.hidden", F},
      {cache + "/thumbnails/large/1b2c.png", F},
      {cache + "/thumbnails/x-large/2c3d.png", F},
      {cache + "/thumbnails/xx-large/3d4e.png", F},
      {cache + "/thumbnails/fail/gnome-thumbnail-factory/4e5f.png", F},
      {cache + "/thumbnails/fail/other-factory/5f6a.png", F},
      {cache + "/thumbnails/kept-file", F},
      {cache + "/thumbnails/huge/kept.png", F},
      {cache + "/mesa_shader_cache/kept", F},
      {cache + "/other-app/kept", F},
      {"home/.local/share/Trash/files/kept", F},
      {"home/.local/share/Trash/info/kept.trashinfo", F},
      {other + "/thumbnails/normal/kept.png", F},
  };
}

// All of the above but the five folders' contents, with every parent folder.
std::vector<std::string> thumbnails_emptied(const std::string& cache, const std::string& other) {
  return all_paths_of({
      {cache + "/thumbnails/normal", D},
      {cache + "/thumbnails/large", D},
      {cache + "/thumbnails/x-large", D},
      {cache + "/thumbnails/xx-large", D},
      {cache + "/thumbnails/fail", D},
      {cache + "/thumbnails/kept-file", F},
      {cache + "/thumbnails/huge/kept.png", F},
      {cache + "/mesa_shader_cache/kept", F},
      {cache + "/other-app/kept", F},
      {"home/.local/share/Trash/files/kept", F},
      {"home/.local/share/Trash/info/kept.trashinfo", F},
      {other + "/thumbnails/normal/kept.png", F},
  });
}

std::vector<Case> cases() {
  return {
      {"NothingSetDeletesNothing", {}, every_folder_filled, all_paths_of(every_folder_filled)},
      {"NamesAreCaseSensitive",
       {{"temp", "@/temp"},
        {"Temp", "@/temp"},
        {"LocalAppData", "@/lad"},
        {"PROGRAMDATA", "@/pd"},
        {"systemroot", "@/sr"}},
       every_folder_filled,
       all_paths_of(every_folder_filled)},
      {"AllFourSetEmptiesEveryListedFolder",
       {{"TEMP", "@/temp"},
        {"LOCALAPPDATA", "@/lad"},
        {"ProgramData", "@/pd"},
        {"SystemRoot", "@/sr"}},
       every_folder_filled,
       every_folder_emptied},
      {"TrailingSlashNamesTheSameFolders",
       {{"TEMP", "@/temp/"},
        {"LOCALAPPDATA", "@/lad/"},
        {"ProgramData", "@/pd/"},
        {"SystemRoot", "@/sr/"}},
       every_folder_filled,
       every_folder_emptied},
      {"TempEmptiedWithoutFollowingLinks",
       {{"TEMP", "@/temp"}},
       {{"temp/file", F},
        {"temp/.hidden", F},
        {"temp/empty-dir", D},
        {"temp/a/b/c/deep", F},
        {"temp/a/b/sibling", F},
        {"temp/a/up", L, "../../outside/dir"},
        {"temp/link-to-file", L, "../outside/file"},
        {"temp/link-to-dir", L, "../outside/dir"},
        {"temp/absolute-link", L, "/"},
        {"temp/broken", L, "../nowhere"},
        {"temp/fifo", P},  // Never removed: the clean-up passes over it.
        {"outside/file", F},
        {"outside/dir/kept", F}},
       {"temp", "temp/fifo", "outside", "outside/file", "outside/dir", "outside/dir/kept"}},
      {"TempReachedThroughALinkEmptiesItsTarget",
       {{"TEMP", "@/temp-link"}},
       {{"temp/a/b", F}, {"temp-link", L, "temp"}},
       {"temp", "temp-link"}},
      {"TempNamingAFileDoesNothing",
       {{"TEMP", "@/file"}},
       {{"file", F}, {"other/x", F}},
       {"file", "other", "other/x"}},
      {"TempNamingALinkToAFileDoesNothing",
       {{"TEMP", "@/link"}},
       {{"file", F}, {"link", L, "file"}},
       {"file", "link"}},
      {"TempNamingAFifoDoesNothing", {{"TEMP", "@/fifo"}}, {{"fifo", P}}, {"fifo"}},
      {"TempNamingAMissingPathDoesNothing",
       {{"TEMP", "@/missing"}},
       {{"other/x", F}},
       {"other", "other/x"}},
      {"LocalAppDataWithOnlySomeFolders",
       {{"LOCALAPPDATA", "@/lad"}},
       {{"lad/Microsoft/Windows/INetCache/a", F},
        {"lad/Microsoft/Windows/INetCache/sub/b", F},
        {"lad/NVIDIA/DXCache/c", F},
        {"lad/Microsoft/Windows/kept", F},
        {"lad/Microsoft/kept", F},
        {"lad/NVIDIA/kept", F},
        {"lad/D3DSCache-not", F}},
       {"lad", "lad/Microsoft", "lad/Microsoft/Windows", "lad/Microsoft/Windows/INetCache",
        "lad/Microsoft/Windows/kept", "lad/Microsoft/kept", "lad/NVIDIA", "lad/NVIDIA/DXCache",
        "lad/NVIDIA/kept", "lad/D3DSCache-not"}},
      {"ListedFolderThatIsALinkIsEmptiedThroughIt",
       {{"LOCALAPPDATA", "@/lad"}},
       {{"lad/D3DSCache", L, "../elsewhere"}, {"elsewhere/a/b", F}},
       {"lad", "lad/D3DSCache", "elsewhere"}},
      {"ExplorerRemovesOnlyThumbnailCachesAsFiles",
       {{"LOCALAPPDATA", "@/lad"}},
       {{"lad/Microsoft/Windows/Explorer/thumbcache_", F},
        {"lad/Microsoft/Windows/Explorer/thumbcache_96.db", F},
        {"lad/Microsoft/Windows/Explorer/thumbcache_\xc3\xa9", F},
        {"lad/Microsoft/Windows/Explorer/thumbcache_fifo", P},
        {"lad/Microsoft/Windows/Explorer/thumbcache_link", L, "../../../../outside"},
        {"lad/Microsoft/Windows/Explorer/thumbcache", F},
        {"lad/Microsoft/Windows/Explorer/Thumbcache_x", F},
        {"lad/Microsoft/Windows/Explorer/THUMBCACHE_y", F},
        {"lad/Microsoft/Windows/Explorer/xthumbcache_1", F},
        {"lad/Microsoft/Windows/Explorer/iconcache_16.db", F},
        {"lad/Microsoft/Windows/Explorer/thumbcache_\xff", F},
        {"lad/Microsoft/Windows/Explorer/thumbcache_\xc0\xaf", F},          // Overlong "/".
        {"lad/Microsoft/Windows/Explorer/thumbcache_\xed\xa0\x80", F},      // A surrogate.
        {"lad/Microsoft/Windows/Explorer/thumbcache_\xf4\x90\x80\x80", F},  // Above U+10FFFF.
        {"lad/Microsoft/Windows/Explorer/thumbcache_\xe2\x82", F},          // Cut short.
        {"lad/Microsoft/Windows/Explorer/thumbcache_d/inner", F},
        {"lad/Microsoft/Windows/Explorer/sub/thumbcache_1", F},
        {"outside/kept", F}},
       {"lad",
        "lad/Microsoft",
        "lad/Microsoft/Windows",
        "lad/Microsoft/Windows/Explorer",
        "lad/Microsoft/Windows/Explorer/thumbcache",
        "lad/Microsoft/Windows/Explorer/Thumbcache_x",
        "lad/Microsoft/Windows/Explorer/THUMBCACHE_y",
        "lad/Microsoft/Windows/Explorer/xthumbcache_1",
        "lad/Microsoft/Windows/Explorer/iconcache_16.db",
        "lad/Microsoft/Windows/Explorer/thumbcache_\xff",
        "lad/Microsoft/Windows/Explorer/thumbcache_\xc0\xaf",
        "lad/Microsoft/Windows/Explorer/thumbcache_\xed\xa0\x80",
        "lad/Microsoft/Windows/Explorer/thumbcache_\xf4\x90\x80\x80",
        "lad/Microsoft/Windows/Explorer/thumbcache_\xe2\x82",
        "lad/Microsoft/Windows/Explorer/thumbcache_fifo",  // A FIFO is never removed.
        "lad/Microsoft/Windows/Explorer/thumbcache_d",
        "lad/Microsoft/Windows/Explorer/thumbcache_d/inner",
        "lad/Microsoft/Windows/Explorer/sub",
        "lad/Microsoft/Windows/Explorer/sub/thumbcache_1",
        "outside",
        "outside/kept"}},
      {"ProgramDataAndSystemRootWithoutLocalAppData",
       {{"ProgramData", "@/pd"}, {"SystemRoot", "@/sr"}},
       {{"pd/Microsoft/Windows/WER/r", F},
        {"pd/Microsoft/Windows/WER/q/s", F},
        {"pd/Microsoft/Windows/INetCache/kept", F},
        {"sr/Temp/t", F},
        {"sr/Temp/u/v", F},
        {"sr/Downloaded Program Files/w", F},
        {"sr/Microsoft/Windows/WER/kept", F},
        {"sr/other/kept", F},
        {"lad/Microsoft/Windows/INetCache/kept", F}},
       {"pd",
        "pd/Microsoft",
        "pd/Microsoft/Windows",
        "pd/Microsoft/Windows/WER",
        "pd/Microsoft/Windows/INetCache",
        "pd/Microsoft/Windows/INetCache/kept",
        "sr",
        "sr/Temp",
        "sr/Downloaded Program Files",
        "sr/Microsoft",
        "sr/Microsoft/Windows",
        "sr/Microsoft/Windows/WER",
        "sr/Microsoft/Windows/WER/kept",
        "sr/other",
        "sr/other/kept",
        "lad",
        "lad/Microsoft",
        "lad/Microsoft/Windows",
        "lad/Microsoft/Windows/INetCache",
        "lad/Microsoft/Windows/INetCache/kept"}},
      {"LocalAppDataWithoutTheOthers",
       {{"LOCALAPPDATA", "@/lad"}},
       {{"lad/Microsoft/Windows/WER/w", F},
        {"pd/Microsoft/Windows/WER/kept", F},
        {"sr/Temp/kept", F}},
       {"lad", "lad/Microsoft", "lad/Microsoft/Windows", "lad/Microsoft/Windows/WER", "pd",
        "pd/Microsoft", "pd/Microsoft/Windows", "pd/Microsoft/Windows/WER",
        "pd/Microsoft/Windows/WER/kept", "sr", "sr/Temp", "sr/Temp/kept"}},
      // The scratch folder is the working directory here, so a value of "" that were taken as a
      // relative path would reach these folders.
      {"EmptyValuesAreSkipped",
       {{"TEMP", ""}, {"LOCALAPPDATA", ""}, {"ProgramData", ""}, {"SystemRoot", ""}},
       {{"Microsoft/Windows/INetCache/a", F},
        {"Microsoft/Windows/WER/b", F},
        {"Microsoft/Windows/Explorer/thumbcache_1", F},
        {"Temp/c", F},
        {"Downloaded Program Files/d", F},
        {"e", F}},
       {"Microsoft", "Microsoft/Windows", "Microsoft/Windows/INetCache",
        "Microsoft/Windows/INetCache/a", "Microsoft/Windows/WER", "Microsoft/Windows/WER/b",
        "Microsoft/Windows/Explorer", "Microsoft/Windows/Explorer/thumbcache_1", "Temp", "Temp/c",
        "Downloaded Program Files", "Downloaded Program Files/d", "e"}},
      // The same with relative values: "." would empty the working directory, for a launcher
      // the home folder.
      {"RelativeValuesAreSkipped",
       {{"TEMP", "."}, {"LOCALAPPDATA", "./"}, {"ProgramData", "."}, {"SystemRoot", "sr"}},
       {{"Microsoft/Windows/INetCache/a", F},
        {"Microsoft/Windows/WER/b", F},
        {"Microsoft/Windows/Explorer/thumbcache_1", F},
        {"sr/Temp/c", F},
        {"e", F}},
       {"Microsoft", "Microsoft/Windows", "Microsoft/Windows/INetCache",
        "Microsoft/Windows/INetCache/a", "Microsoft/Windows/WER", "Microsoft/Windows/WER/b",
        "Microsoft/Windows/Explorer", "Microsoft/Windows/Explorer/thumbcache_1", "sr", "sr/Temp",
        "sr/Temp/c", "e"}},
      {"EmptyValueSkipsOnlyItsOwnVariable",
       {{"TEMP", ""}, {"SystemRoot", "@/sr"}},
       {{"Temp/kept", F}, {"sr/Temp/t", F}},
       {"Temp", "Temp/kept", "sr", "sr/Temp"}},
      {"ThumbnailsUnderXdgCacheHome",
       {{"XDG_CACHE_HOME", "@/cache"}, {"HOME", "@/home"}},
       thumbnails_filled("cache", "home/.cache"),
       thumbnails_emptied("cache", "home/.cache")},
      {"ThumbnailsUnderXdgCacheHomeWithTrailingSlash",
       {{"XDG_CACHE_HOME", "@/cache/"}},
       thumbnails_filled("cache", "home/.cache"),
       thumbnails_emptied("cache", "home/.cache")},
      {"ThumbnailsUnderHomeWithoutXdgCacheHome",
       {{"HOME", "@/home"}},
       thumbnails_filled("home/.cache", "cache"),
       thumbnails_emptied("home/.cache", "cache")},
      {"ThumbnailsUnderHomeWhenXdgCacheHomeIsEmpty",
       {{"XDG_CACHE_HOME", ""}, {"HOME", "@/home/"}},
       thumbnails_filled("home/.cache", "cache"),
       thumbnails_emptied("home/.cache", "cache")},
      // The scratch folder is the working directory, so "cache" taken as a path would reach the
      // folder of that name.
      {"ThumbnailsUnderHomeWhenXdgCacheHomeIsRelative",
       {{"XDG_CACHE_HOME", "cache"}, {"HOME", "@/home"}},
       thumbnails_filled("home/.cache", "cache"),
       thumbnails_emptied("home/.cache", "cache")},
      {"NoThumbnailsWhenHomeIsRelative",
       {{"HOME", "home"}},
       thumbnails_filled("home/.cache", "cache"),
       all_paths_of(thumbnails_filled("home/.cache", "cache"))},
      {"NoThumbnailsWhenHomeIsEmpty",
       {{"XDG_CACHE_HOME", "cache"}, {"HOME", ""}},
       thumbnails_filled("home/.cache", "cache"),
       all_paths_of(thumbnails_filled("home/.cache", "cache"))},
      {"ThumbnailsBesideTheWindowsFolders",
       {{"TEMP", "@/temp"},
        {"LOCALAPPDATA", "@/lad"},
        {"ProgramData", "@/pd"},
        {"SystemRoot", "@/sr"},
        {"HOME", "@/home"}},
       [] {
         auto tree = every_folder_filled;
         for (const Entry& entry : thumbnails_filled("home/.cache", "cache")) tree.push_back(entry);
         return tree;
       }(),
       [] {
         auto left = every_folder_emptied;
         for (std::string& path : thumbnails_emptied("home/.cache", "cache")) left.push_back(path);
         return left;
       }()},
  };
}

class FreeUpSpace : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    for (const char* name : variables) ::unsetenv(name);
    ASSERT_NE(::getcwd(cwd_, sizeof cwd_), nullptr);
    ASSERT_EQ(::chdir(scratch_.path().c_str()), 0);
  }
  void TearDown() override {
    for (const char* name : variables) ::unsetenv(name);
    ASSERT_EQ(::chdir(cwd_), 0);
  }

  std::string expand(const std::string& value) const {
    std::string out;
    for (char c : value) {
      if (c == '@') {
        out += scratch_.path();
      } else {
        out += c;
      }
    }
    return out;
  }

  ScratchDir scratch_;
  char cwd_[4096] = {};
};

TEST_P(FreeUpSpace, LeavesExactlyWhatIsOutsideTheList) {
  const Case& c = GetParam();
  make_tree(scratch_.path(), c.tree);
  for (const auto& [name, value] : c.env) ::setenv(name.c_str(), expand(value).c_str(), 1);
  const std::set<std::string> expected(c.left.begin(), c.left.end());
  // What goes is everything the tree made that is not left.
  const std::vector<std::string> made = all_paths_of(c.tree);
  Freed going;
  for (const std::string& path : std::set<std::string>(made.begin(), made.end())) {
    if (expected.count(path) == 0) going += tally_of_entry(scratch_ / path);
  }
  const int fds_before = count_open_fds();

  EXPECT_EQ(free_up_space(), going);

  EXPECT_EQ(count_open_fds(), fds_before);

  EXPECT_EQ(list_tree(scratch_.path()), expected);
  // What survives is untouched, not merely present.
  for (const Entry& entry : c.tree) {
    if (entry.kind == Kind::file && expected.count(entry.path) != 0) {
      EXPECT_EQ(read_file(scratch_ / entry.path), entry.path);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FreeUpSpace, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace dorvane::cleanup::test
