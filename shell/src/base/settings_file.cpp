#include "dorvane/shell/settings_file.hpp"

#include <errno.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "dorvane/shell/unique_fd.hpp"
#include "gobject_ptr.hpp"

namespace dorvane::shell {
namespace {

using FileText = Result<std::optional<std::string>>;

}  // namespace

std::string user_config_folder() { return g_get_user_config_dir(); }

std::string user_state_folder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') return state;
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.local/state";
}

FileText read_small_file(const std::string& path, std::size_t limit, bool follow_links) {
  // Opening a FIFO without O_NONBLOCK waits for a writer; with it, the open returns and the
  // fstat below tells what it is.
  int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  if (!follow_links) flags |= O_NOFOLLOW;
  const UniqueFd fd(open(path.c_str(), flags));
  if (fd.get() < 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) return FileText(std::nullopt);
    if (error == ELOOP && !follow_links) return FileText::failure("it is a symbolic link");
    return FileText::failure(g_strerror(error));
  }
  struct stat about {};
  if (fstat(fd.get(), &about) != 0) return FileText::failure(g_strerror(errno));
  if (!S_ISREG(about.st_mode)) return FileText::failure("it is not a regular file");
  if (about.st_size < 0 || static_cast<std::uintmax_t>(about.st_size) > limit)
    return FileText::failure("it is larger than " + std::to_string(limit) + " bytes");
  // Read to one byte past the bound, in case the file grew since the fstat.
  std::string text(limit + 1, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const auto n = read(fd.get(), text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FileText::failure(g_strerror(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > limit)
    return FileText::failure("it is larger than " + std::to_string(limit) + " bytes");
  text.resize(got);
  return FileText(std::move(text));
}

Result<std::optional<std::string>> read_setting(const std::string& file, const char* group,
                                                const char* key) {
  auto text = read_small_file(file, settings_file_limit, /*follow_links=*/true);
  if (!text || !text.value()) return text;
  return FileText(read_setting_from(*text.value(), group, key));
}

Status write_small_file(const std::string& path, std::string_view text) {
  GCharPtr folder(g_path_get_dirname(path.c_str()));
  if (g_mkdir_with_parents(folder.get(), 0700) != 0) return Status::failure(g_strerror(errno));
  GError* raw = nullptr;
  if (!g_file_set_contents(path.c_str(), text.data(), static_cast<gssize>(text.size()), &raw)) {
    const GErrorPtr error(raw);
    return Status::failure(error->message);
  }
  return {};
}

Status write_setting(const std::string& file, const char* group, const char* key,
                     const std::string& value) {
  auto text = read_small_file(file, settings_file_limit, /*follow_links=*/true);
  if (!text) return Status::failure(text.error());
  const Unique<GKeyFile, g_key_file_free> keys(g_key_file_new());
  const auto& old = text.value();
  if (old && !old->empty() &&
      !g_key_file_load_from_data(keys.get(), old->data(), old->size(), G_KEY_FILE_KEEP_COMMENTS,
                                 nullptr))
    return Status::failure("it is not a settings file; it is left as it is");
  g_key_file_set_value(keys.get(), group, key, value.c_str());
  gsize size = 0;
  GCharPtr data(g_key_file_to_data(keys.get(), &size, nullptr));
  return write_small_file(file, std::string_view(data.get(), size));
}

std::optional<std::string> read_setting_from(std::string_view text, const char* group,
                                             const char* key) {
  const Unique<GKeyFile, g_key_file_free> keys(g_key_file_new());
  if (!g_key_file_load_from_data(keys.get(), text.data(), text.size(), G_KEY_FILE_NONE, nullptr))
    return std::nullopt;
  GCharPtr value(g_key_file_get_value(keys.get(), group, key, nullptr));
  if (!value) return std::nullopt;
  return std::string(value.get());
}

}  // namespace dorvane::shell
