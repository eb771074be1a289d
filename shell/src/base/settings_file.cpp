#include "dorvane/shell/settings_file.hpp"

#include <glib.h>

#include "gobject_ptr.hpp"

namespace dorvane::shell {

std::string user_config_folder() { return g_get_user_config_dir(); }

std::optional<std::string> read_setting(const std::string& file, const char* group,
                                        const char* key) {
  const Unique<GKeyFile, g_key_file_free> keys(g_key_file_new());
  if (!g_key_file_load_from_file(keys.get(), file.c_str(), G_KEY_FILE_NONE, nullptr))
    return std::nullopt;
  GCharPtr value(g_key_file_get_value(keys.get(), group, key, nullptr));
  if (!value) return std::nullopt;
  return std::string(value.get());
}

}  // namespace dorvane::shell
