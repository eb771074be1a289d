#pragma once
// Real folders for the clean-up tests: a scratch folder per test, entries of every kind, and a
// listing of what is left afterwards.

#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cleanup.hpp"

namespace dorvane::cleanup {

inline void PrintTo(const Freed& freed, std::ostream* out) {
  *out << freed.bytes << " bytes in " << freed.entries << " entries";
}

}  // namespace dorvane::cleanup

namespace dorvane::cleanup::test {

enum class Storage {
  disk,    // The system's temporary folder, usually on a disk filesystem.
  memory,  // /dev/shm where it exists: for cases that create many entries, so they stay quick.
};

// A fresh folder, removed with all it holds at the end.
class ScratchDir {
 public:
  explicit ScratchDir(Storage storage = Storage::disk);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view relative) const;

 private:
  std::string path_;
};

enum class Kind { file, dir, symlink, fifo, socket, hard_link, char_device };

// `target` is the text of a symbolic link, or for a hard link the existing file's path relative
// to the root.
struct Entry {
  std::string path;
  Kind kind = Kind::file;
  std::string target = {};
};

// Creates one entry below `root`, with any missing parent folders. Files hold their own path.
void make_entry(const std::string& root, const Entry& entry);
void make_tree(const std::string& root, const std::vector<Entry>& entries);

// Everything below `root`, as relative paths, without following links.
std::set<std::string> list_tree(const std::string& root);

bool exists_no_follow(const std::string& path);

// What removing this one entry (not what lies below it) gives back: one entry, and for a regular
// file without another name its allocated blocks.
Freed tally_of_entry(const std::string& path);
// The same for everything below `root`, counted before it is removed.
Freed tally_below(const std::string& root);
std::string read_file(const std::string& path);

// Runs `body` in a forked child and returns its exit status, or 128 + the signal that ended it.
// The child never returns into the test framework.
int run_in_child(const std::function<int()>& body);

// Open descriptors of this process, counted in /proc/self/fd.
int count_open_fds();

}  // namespace dorvane::cleanup::test
