#include "scratch.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace dorvane::cleanup::test {

namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

ScratchDir::ScratchDir(Storage storage) {
  std::string base = ::testing::TempDir();
  if (storage == Storage::memory && ::access("/dev/shm", W_OK | X_OK) == 0) base = "/dev/shm/";
  if (base.empty() || base.back() != '/') base += '/';
  std::string pattern = base + "dorvane-cleanup-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp " + pattern);
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string ScratchDir::operator/(std::string_view relative) const {
  return path_ + "/" + std::string(relative);
}

void make_entry(const std::string& root, const Entry& entry) {
  const std::string path = root + "/" + entry.path;
  fs::create_directories(fs::path(path).parent_path());
  switch (entry.kind) {
    case Kind::file: {
      std::ofstream out(path, std::ios::binary);
      out << entry.path;
      if (!out) fail("write " + path);
      break;
    }
    case Kind::dir:
      fs::create_directories(path);
      break;
    case Kind::symlink:
      if (::symlink(entry.target.c_str(), path.c_str()) != 0) fail("symlink " + path);
      break;
    case Kind::fifo:
      if (::mkfifo(path.c_str(), 0644) != 0) fail("mkfifo " + path);
      break;
    case Kind::socket: {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      if (path.size() >= sizeof(address.sun_path)) fail("socket path too long " + path);
      std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const bool bound =
          fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
      if (fd >= 0) ::close(fd);
      if (!bound) fail("bind " + path);
      break;
    }
    case Kind::hard_link:
      if (::link((root + "/" + entry.target).c_str(), path.c_str()) != 0) fail("link " + path);
      break;
    case Kind::char_device:
      if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) fail("mknod " + path);
      break;
  }
}

void make_tree(const std::string& root, const std::vector<Entry>& entries) {
  for (const Entry& entry : entries) make_entry(root, entry);
}

std::set<std::string> list_tree(const std::string& root) {
  std::set<std::string> paths;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    paths.insert(item.path().lexically_relative(root).string());
  }
  return paths;
}

bool exists_no_follow(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

Freed tally_of_entry(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) fail("lstat " + path);
  const bool alone = S_ISREG(st.st_mode) && st.st_nlink == 1;
  return {alone ? static_cast<std::uint64_t>(st.st_blocks) * 512 : 0, 1};
}

Freed tally_below(const std::string& root) {
  Freed freed;
  for (const std::string& path : list_tree(root)) freed += tally_of_entry(root + "/" + path);
  return freed;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int run_in_child(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    int status = 125;
    try {
      status = body();
    } catch (...) {
      status = 126;
    }
    ::_exit(status);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

int count_open_fds() {
  int count = 0;
  for (const auto& item : fs::directory_iterator("/proc/self/fd")) {
    (void)item;
    ++count;
  }
  return count;
}

}  // namespace dorvane::cleanup::test
