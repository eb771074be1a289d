// The disk clean-up over a tree the input describes, built in a fresh temporary folder: names
// of any bytes, nested and deep folders, links to a sibling "outside" folder and to the other
// listed folders, hard links, fifos, and folders that cannot be read or written. The folders
// the environment names, the thumbnail cache's among them, all lie inside it. Properties: after
// the clean-up nothing outside the listed folders changed (apart from the thumbnail caches it
// removes), every listed folder still exists, no descriptor is left open, and where no
// permissions were taken away every listed folder is empty but for its fifos, which the clean-up
// never removes, and the folders that hold them.

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "check.hpp"
#include "cleanup.hpp"
#include "cleanup_in_use.hpp"

namespace {

using dorvane::fuzz::check;

// The folders the clean-up empties, relative to the scratch folder, and the one it only takes
// thumbnail caches out of. The inputs choose among them by index, the freedesktop thumbnail
// cache's folders last, so that the seeds made before those were listed keep their meaning.
const std::vector<std::string> windows_listed = {
    "temp",
    "local/Microsoft/Windows/INetCache",
    "local/D3DSCache",
    "local/NVIDIA/DXCache",
    "local/Microsoft/Windows/WER",
    "data/Microsoft/Windows/WER",
    "sys/Temp",
    "sys/Downloaded Program Files",
};
const std::string explorer = "local/Microsoft/Windows/Explorer";
const std::vector<std::string> thumbnails_listed = {
    "cache/thumbnails/normal",   "cache/thumbnails/large", "cache/thumbnails/x-large",
    "cache/thumbnails/xx-large", "cache/thumbnails/fail",
};
const std::vector<std::string> listed = [] {
  auto all = windows_listed;
  all.insert(all.end(), thumbnails_listed.begin(), thumbnails_listed.end());
  return all;
}();

// Walks as an ordinary user even when the fuzzer runs as root, so that taking permissions away
// means something; everything the fuzzer itself writes is done with its own identity.
constexpr uid_t walker = 65534;

class Identity {
 public:
  explicit Identity(bool drop) : drop_(drop && ::geteuid() == 0) {
    if (drop_) {
      ::setfsgid(walker);
      ::setfsuid(walker);
    }
  }
  ~Identity() {
    if (drop_) {
      ::setfsuid(0);
      ::setfsgid(0);
    }
  }

 private:
  bool drop_;
};

std::string scratch_parent() {
  if (const char* chosen = std::getenv("DORVANE_FUZZ_SCRATCH")) return chosen;
  for (const char* candidate : {"/dev/shm", "/tmp"})
    if (::access(candidate, W_OK) == 0) return candidate;
  return ".";
}

// Reads the input from the front; past its end every byte is zero.
struct Reader {
  std::string_view input;
  bool done() const { return input.empty(); }
  unsigned char byte() {
    if (input.empty()) return 0;
    const auto b = static_cast<unsigned char>(input.front());
    input.remove_prefix(1);
    return b;
  }
  // A name of 1 to 16 bytes of any value but "/" and NUL, and never "." or "..".
  std::string name() {
    const std::size_t length = byte() % 16 + 1;
    std::string name;
    for (std::size_t i = 0; i < length; ++i) {
      char c = static_cast<char>(byte());
      if (c == '/') c = '\\';
      if (c == '\0') c = '\x01';
      name += c;
    }
    if (name == "." || name == "..") name += '.';
    return name;
  }
};

struct Built {
  bool permissions_taken = false;
};

std::string link_target(Reader& in, const std::string& root, std::size_t depth) {
  std::string up;
  for (std::size_t i = 0; i < depth; ++i) up += "../";
  switch (in.byte() % 8) {
    case 0:
      return up + "outside";
    case 1:
      return root + "/outside";
    case 2:
      return up + "outside/keep";
    case 3:
      return up + "local";
    case 4:
      return ".";
    case 5:
      return "..";
    case 6:
      return up + "outside/sub/";
    default:
      return "missing";
  }
}

// Builds the tree the input describes inside the listed folders and Explorer's.
Built build(const std::string& root, std::string_view input) {
  Built built;
  Reader in{input};
  std::vector<std::string> homes = windows_listed;
  homes.push_back(explorer);
  homes.insert(homes.end(), thumbnails_listed.begin(), thumbnails_listed.end());
  std::string home = homes[0];
  std::vector<std::string> below;  // the path from the home folder down
  std::vector<std::pair<std::string, mode_t>> modes;
  auto here = [&] {
    std::string path = root + "/" + home;
    for (const auto& part : below) path += "/" + part;
    return path;
  };
  auto depth = [&] {
    std::size_t slashes = 1;  // the scratch folder's own level
    for (char c : home) slashes += c == '/';
    return slashes + below.size();
  };
  for (int steps = 0; !in.done() && steps < 256; ++steps) {
    switch (in.byte() % 9) {
      case 0: {
        const std::string name = in.name();
        if (::mkdir((here() + "/" + name).c_str(), 0700) == 0 || errno == EEXIST)
          below.push_back(name);
        break;
      }
      case 1: {
        const int fd =
            ::open((here() + "/" + in.name()).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd >= 0) {
          (void)::write(fd, "data", 4);
          ::close(fd);
        }
        break;
      }
      case 2: {
        const std::string name = in.name();
        ::symlink(link_target(in, root, depth()).c_str(), (here() + "/" + name).c_str());
        break;
      }
      case 3:
        ::mkfifo((here() + "/" + in.name()).c_str(), 0600);
        break;
      case 4:
        if (!below.empty()) below.pop_back();
        break;
      case 5:
        home = homes[in.byte() % homes.size()];
        below.clear();
        break;
      case 6: {
        // Applied once the tree is built, deepest first, so that building can go on.
        static constexpr mode_t kinds[] = {0, 0100, 0400, 0500, 0300, 0700};
        modes.push_back({here(), kinds[in.byte() % std::size(kinds)]});
        built.permissions_taken = true;
        break;
      }
      case 7:
        ::link((root + "/outside/keep").c_str(), (here() + "/" + in.name()).c_str());
        break;
      default: {
        // A chain of folders deeper than the walk keeps descriptors open for.
        const int count = in.byte() % 48;
        for (int i = 0; i < count; ++i) {
          const std::string name = "d" + std::to_string(i);
          if (::mkdir((here() + "/" + name).c_str(), 0700) != 0) break;
          below.push_back(name);
        }
        break;
      }
    }
  }
  for (auto it = modes.rbegin(); it != modes.rend(); ++it) ::chmod(it->first.c_str(), it->second);
  return built;
}

// What an entry is, without following links.
struct Node {
  mode_t mode;
  ino_t ino;
  off_t size;
  std::string content;  // a link's target or a regular file's bytes
  bool operator==(const Node&) const = default;
};

// The names in a folder, read in full before anything below it is opened, so that a deep tree
// never holds more than one descriptor at a time.
std::vector<std::string> names_in(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

void snapshot(const std::string& root, const std::string& relative,
              std::map<std::string, Node>& out) {
  const std::string path = relative.empty() ? root : root + "/" + relative;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return;
  Node node{st.st_mode, st.st_ino, S_ISDIR(st.st_mode) ? 0 : st.st_size, {}};
  if (S_ISLNK(st.st_mode)) {
    char target[4096];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    if (n > 0) node.content.assign(target, n);
  } else if (S_ISREG(st.st_mode)) {
    std::ifstream in(path, std::ios::binary);
    node.content.assign(std::istreambuf_iterator<char>(in), {});
  }
  out[relative] = node;
  if (!S_ISDIR(st.st_mode)) return;
  for (const auto& folder : listed)
    if (relative == folder) return;  // its contents are the clean-up's to remove
  for (const auto& name : names_in(path))
    snapshot(root, relative.empty() ? name : relative + "/" + name, out);
}

// The thumbnail caches the clean-up removes: non-folders right inside Explorer's folder whose
// names start with "thumbcache_" and are UTF-8.
bool is_thumbnail_cache(const std::string& relative, const Node& node) {
  const std::string prefix = explorer + "/thumbcache_";
  return !S_ISDIR(node.mode) && relative.starts_with(prefix) &&
         relative.find('/', explorer.size() + 1) == std::string::npos &&
         g_utf8_validate(relative.data(), static_cast<gssize>(relative.size()), nullptr);
}

bool is_empty_folder(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return false;
  bool empty = true;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    empty = empty && (name == "." || name == "..");
  }
  ::closedir(dir);
  return empty;
}

// Nothing is left in the folder but fifos and folders that hold one somewhere below.
bool holds_only_fifos(const std::string& path) {
  for (const auto& name : names_in(path)) {
    const std::string below = path + "/" + name;
    struct stat st;
    if (::lstat(below.c_str(), &st) != 0) return false;
    if (S_ISFIFO(st.st_mode)) continue;
    if (!S_ISDIR(st.st_mode) || is_empty_folder(below) || !holds_only_fifos(below)) return false;
  }
  return true;
}

int open_descriptors() {
  int count = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return -1;
  while (::readdir(dir)) ++count;
  ::closedir(dir);
  return count;
}

// Removes the scratch folder whatever was done to its permissions.
void remove_tree(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    ::chmod(path.c_str(), 0700);
    for (const auto& name : names_in(path)) remove_tree(path + "/" + name);
    ::rmdir(path.c_str());
  } else {
    ::unlink(path.c_str());
  }
}

void make_dirs(const std::string& root, const std::string& relative) {
  std::string path = root;
  std::size_t start = 0;
  while (start <= relative.size()) {
    const auto end = std::min(relative.find('/', start), relative.size());
    path += "/" + relative.substr(start, end - start);
    ::mkdir(path.c_str(), 0700);
    start = end + 1;
  }
}

// A view of /proc with this process alone in it. The clean-up reads what is in use from there:
// the whole /proc of a busy machine takes tens of milliseconds to read, which would slow every
// input down several times over, and no other process uses the scratch folder.
std::string own_proc_view(const std::string& base) {
  const std::string view = base + "/proc";
  ::mkdir(view.c_str(), 0700);
  const std::string pid = std::to_string(::getpid());
  ::symlink(("/proc/" + pid).c_str(), (view + "/" + pid).c_str());
  ::symlink("/proc/self", (view + "/self").c_str());
  return view;
}

std::string proc_view;

// The scratch folder's path stays the same from input to input, so the environment is set once.
std::string set_up() {
  // A low descriptor limit makes the walk close and reopen folders on a modest depth.
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur > 128) {
    limit.rlim_cur = 128;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  static std::string base = scratch_parent() + "/dorvane-fuzz-clean-XXXXXX";
  bool made;
  {
    const Identity as_walker(true);
    made = ::mkdtemp(base.data()) != nullptr;
  }
  check(made, "no scratch folder");
  proc_view = own_proc_view(base);
  std::atexit([] {
    ::unlink((proc_view + "/self").c_str());
    ::unlink((proc_view + "/" + std::to_string(::getpid())).c_str());
    ::rmdir(proc_view.c_str());
    ::rmdir(base.c_str());
  });
  const std::string root = base + "/tree";
  ::setenv("TEMP", (root + "/temp").c_str(), 1);
  ::setenv("LOCALAPPDATA", (root + "/local").c_str(), 1);
  ::setenv("ProgramData", (root + "/data").c_str(), 1);
  ::setenv("SystemRoot", (root + "/sys").c_str(), 1);
  // Never the cache folder of whoever runs the fuzzer.
  ::setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string root = set_up();
  bool fresh;
  {
    const Identity as_walker(true);
    fresh = ::mkdir(root.c_str(), 0700) == 0;
    make_dirs(root, "outside/sub");
    for (const char* file : {"outside/keep", "outside/sub/file", "local/keep"}) {
      std::ofstream(root + "/" + file) << file;
    }
    ::mkfifo((root + "/outside/pipe").c_str(), 0600);
    ::symlink("..", (root + "/outside/up").c_str());
    for (const auto& folder : listed) make_dirs(root, folder);
    make_dirs(root, explorer);
  }
  // Checked with the fuzzer's own identity, so that libFuzzer can write a failing input down.
  check(fresh, "no fresh scratch folder");
  Built built;
  {
    const Identity as_walker(true);
    built = build(root, std::string_view(reinterpret_cast<const char*>(data), size));
  }

  std::map<std::string, Node> before, after;
  snapshot(root, "", before);
  const int descriptors = open_descriptors();
  {
    const Identity as_walker(true);
    using namespace dorvane::cleanup;
    clean(folders_to_clean(), read_in_use(proc_view));
  }
  check(open_descriptors() == descriptors, "the clean-up leaves a descriptor open");
  snapshot(root, "", after);

  for (const auto& [path, node] : before) {
    const auto now = after.find(path);
    if (now == after.end()) {
      check(is_thumbnail_cache(path, node), "an entry outside the listed folders is gone");
      continue;
    }
    check(now->second == node, "an entry outside the listed folders changed");
  }
  check(after.size() <= before.size(), "an entry outside the listed folders appeared");
  for (const auto& folder : listed) {
    struct stat st;
    check(::lstat((root + "/" + folder).c_str(), &st) == 0 && S_ISDIR(st.st_mode),
          "a listed folder is gone");
    if (!built.permissions_taken)
      check(holds_only_fifos(root + "/" + folder), "a listed folder is not emptied");
  }

  remove_tree(root);
  check(::access(root.c_str(), F_OK) != 0, "the scratch folder cannot be removed");
  return 0;
}
