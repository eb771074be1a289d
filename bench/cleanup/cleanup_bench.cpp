// Times emptying the same tree of small files three ways: the clean-up's own walk, `rm -rf` on
// the folder's entries and `find -mindepth 1 -delete`, each several rounds, on a memory
// filesystem and on disk. Prints a table of medians and a last line with the ratios to `rm -rf`.
//
// Usage: dorvane-cleanup-bench [--files N] [--rounds N] [--sync] [--max-seconds N]
//                              [--only tmpfs|disk]
//
// By default the tree on disk is emptied right after it was written, as the files of a busy
// temporary folder are: the figures then show the filesystem's own work per entry. With --sync
// the tree is first written out to the device; deleting then mostly waits for the device (here
// about 0.1 ms a file, the same for every method, and very uneven on a busy machine), so use it
// with fewer files. No round is started that would likely end after the time limit
// (--max-seconds, default 150), which keeps the whole run within about three minutes.

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cleanup.hpp"
#include "cleanup_in_use.hpp"

extern char** environ;

namespace {

constexpr int fan_out = 10;  // Folders per level, three levels deep.
constexpr int levels = 3;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "cleanup-bench: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

// Fills `dir` with `files` small files spread over nested folders: a tenth of them in the
// folders on the way down, the rest in the deepest folders.
void build_tree(const std::string& dir, int files) {
  constexpr int leaves = 1000;  // fan_out to the power levels.
  const int root = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) die("open " + dir);
  static const char content[] = "a small file, as temporary folders are full of\n";
  int made = 0;
  auto write_files = [&](int at, int count) {
    for (int i = 0; i < count && made < files; ++i, ++made) {
      const std::string name = "file-" + std::to_string(made) + ".tmp";
      const int fd = ::openat(at, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0) die("create " + name);
      if (::write(fd, content, sizeof content - 1) < 0) die("write " + name);
      ::close(fd);
    }
  };
  const int per_leaf = std::max(1, files * 9 / 10 / leaves);
  const int per_inner = std::max(1, files / 10 / (fan_out + fan_out * fan_out));
  std::function<void(int, int)> fill = [&](int at, int level) {
    if (level == levels) {
      write_files(at, per_leaf);
      return;
    }
    if (level > 0) write_files(at, per_inner);
    for (int i = 0; i < fan_out; ++i) {
      const std::string name = "dir-" + std::to_string(i);
      if (::mkdirat(at, name.c_str(), 0755) != 0) die("mkdir " + name);
      const int sub = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (sub < 0) die("open " + name);
      fill(sub, level + 1);
      ::close(sub);
    }
  };
  fill(root, 0);
  write_files(root, files - made);  // Whatever rounding left over.
  ::close(root);
}

std::vector<std::string> entries_of(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(dir)) {
    names.push_back(item.path().filename().string());
  }
  return names;
}

// Runs a program with an argument list in `cwd` and waits for it.
void run(const std::vector<std::string>& argv, const std::string& cwd) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) die(argv[0]);
  posix_spawn_file_actions_destroy(&actions);
  int status;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "cleanup-bench: %s failed\n", argv[0].c_str());
    std::exit(1);
  }
}

struct Method {
  const char* name;
  std::function<void(const std::string&)> empty;
};

const std::vector<Method>& methods() {
  static const std::vector<Method> all = {
      {"rm -rf",
       [](const std::string& dir) {
         // What `rm -rf dir/*` does, hidden entries included; the shell's glob is the listing.
         std::vector<std::string> argv = {"rm", "-rf", "--"};
         for (std::string& name : entries_of(dir)) argv.push_back(std::move(name));
         run(argv, dir);
       }},
      {"find -delete",
       [](const std::string& dir) {
         run({"find", ".", "-mindepth", "1", "-delete"}, dir);
       }},
      {"remove_dir_contents",
       [](const std::string& dir) { dorvane::cleanup::remove_dir_contents(dir); }},
  };
  return all;
}

struct Stats {
  double median, min, max;
};

Stats stats_of(std::vector<double> seconds) {
  std::sort(seconds.begin(), seconds.end());
  const size_t n = seconds.size();
  const double median = n % 2 ? seconds[n / 2] : (seconds[n / 2 - 1] + seconds[n / 2]) / 2;
  return {median, seconds.front(), seconds.back()};
}

using Clock = std::chrono::steady_clock;

// Processor time of this process and of its waited-for children, user and system together. On a
// busy machine it varies far less than the time on the wall.
double cpu_seconds() {
  double total = 0;
  for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage usage;
    ::getrusage(who, &usage);
    for (const timeval& t : {usage.ru_utime, usage.ru_stime}) total += t.tv_sec + t.tv_usec / 1e6;
  }
  return total;
}

struct Ratios {
  double wall = 0;
  double cpu = 0;
};

// Times every method `rounds` times on fresh copies of the tree under `base`; returns the ratios
// of the walk's medians to rm's.
struct Options {
  int files = 100000;
  int rounds = 5;
  int max_seconds = 150;
  bool sync = false;
  std::string only;
};

Ratios bench_on(const char* label, const std::string& base, const Options& options, bool sync,
                Clock::time_point deadline) {
  const int files = options.files, rounds = options.rounds;
  std::string pattern = base + "/dorvane-cleanup-bench-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) die("mkdtemp " + pattern);
  const std::string dir = pattern;

  std::vector<std::vector<double>> times(methods().size()), cpu_times(methods().size());
  Clock::duration longest_round{};
  int done = 0;
  for (int round = 0; round < rounds; ++round, ++done) {
    const auto round_start = Clock::now();
    if (done > 0 && round_start + longest_round > deadline) break;
    // Rotating the order keeps a slow drift of the disk from favouring one method.
    for (size_t k = 0; k < methods().size(); ++k) {
      const size_t m = (k + round) % methods().size();
      build_tree(dir, files);
      if (sync) ::sync();  // Every method starts from files already on the device.
      const double cpu_start = cpu_seconds();
      const auto start = Clock::now();
      methods()[m].empty(dir);
      const auto stop = Clock::now();
      cpu_times[m].push_back(cpu_seconds() - cpu_start);
      if (sync) ::sync();  // The device is done with the freed blocks before the next.
      if (!std::filesystem::is_empty(dir)) {
        std::fprintf(stderr, "cleanup-bench: %s left entries behind\n", methods()[m].name);
        std::exit(1);
      }
      times[m].push_back(std::chrono::duration<double>(stop - start).count());
    }
    longest_round = std::max(longest_round, Clock::now() - round_start);
  }
  ::rmdir(dir.c_str());

  const Stats rm = stats_of(times[0]), rm_cpu = stats_of(cpu_times[0]);
  std::printf("%s, %d rounds%s\n", label, done,
              done < rounds ? " (stopped early to keep within the time limit)" : "");
  std::printf("%-6s %-20s %10s %10s %10s %8s %12s %8s\n", label, "method", "median ms", "min ms",
              "max ms", "vs rm", "cpu med ms", "vs rm");
  Ratios ratios;
  for (size_t m = 0; m < methods().size(); ++m) {
    const Stats s = stats_of(times[m]), cpu = stats_of(cpu_times[m]);
    ratios = {s.median / rm.median, cpu.median / rm_cpu.median};
    std::printf("%-6s %-20s %10.1f %10.1f %10.1f %8.2f %12.1f %8.2f\n", label, methods()[m].name,
                s.median * 1e3, s.min * 1e3, s.max * 1e3, ratios.wall, cpu.median * 1e3,
                ratios.cpu);
  }
  std::printf("\n");
  std::fflush(stdout);
  return ratios;  // The walk's, the last method.
}

// The one pass over /proc that every clean-up makes before it walks, timed apart from the walk
// (which the table includes it in).
void time_proc_pass() {
  std::vector<double> seconds;
  std::size_t found = 0;
  for (int i = 0; i < 9; ++i) {
    const auto start = Clock::now();
    found = dorvane::cleanup::read_in_use().size();
    seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  int processes = 0;
  for (const auto& item : std::filesystem::directory_iterator("/proc")) {
    const std::string name = item.path().filename().string();
    processes += name.find_first_not_of("0123456789") == std::string::npos;
  }
  const Stats s = stats_of(seconds);
  std::printf(
      "One pass over /proc (%d processes, %zu files and folders in use): median %.1f ms, "
      "min %.1f, max %.1f\n\n",
      processes, found, s.median * 1e3, s.min * 1e3, s.max * 1e3);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  bool usage_error = false;
  for (int i = 1; i < argc && !usage_error; ++i) {
    const std::string arg = argv[i];
    if (arg == "--sync") {
      options.sync = true;
      continue;
    }
    if (i + 1 >= argc) {
      usage_error = true;
      break;
    }
    const char* value = argv[++i];
    if (arg == "--files") {
      options.files = std::atoi(value);
    } else if (arg == "--rounds") {
      options.rounds = std::atoi(value);
    } else if (arg == "--max-seconds") {
      options.max_seconds = std::atoi(value);
    } else if (arg == "--only") {
      options.only = value;
    } else {
      usage_error = true;
    }
  }
  if (usage_error || options.files < 1 || options.rounds < 1 || options.max_seconds < 1 ||
      !(options.only.empty() || options.only == "tmpfs" || options.only == "disk")) {
    std::fprintf(stderr,
                 "usage: %s [--files N] [--rounds N] [--sync] [--max-seconds N] "
                 "[--only tmpfs|disk]\n",
                 argv[0]);
    return 2;
  }
  std::printf("Emptying a folder of %d small files in %d nested folders%s\n\n", options.files,
              fan_out + fan_out * fan_out + fan_out * fan_out * fan_out,
              options.sync ? ", written out to the device first" : "");
  const auto deadline = Clock::now() + std::chrono::seconds(options.max_seconds);
  time_proc_pass();

  Ratios memory, disk;
  if (options.only != "disk" && ::access("/dev/shm", W_OK | X_OK) == 0) {
    memory = bench_on("tmpfs", "/dev/shm", options, false, deadline);
  }
  if (options.only != "tmpfs") disk = bench_on("disk", "/var/tmp", options, options.sync, deadline);

  std::printf(
      "BENCH cleanup files=%d synced=%s tmpfs_ratio_to_rm=%.2f tmpfs_cpu_ratio_to_rm=%.2f "
      "disk_ratio_to_rm=%.2f disk_cpu_ratio_to_rm=%.2f\n",
      options.files, options.sync ? "yes" : "no", memory.wall, memory.cpu, disk.wall, disk.cpu);
  return 0;
}
