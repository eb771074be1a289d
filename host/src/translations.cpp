#include "translations.hpp"

#include <filesystem>
#include <system_error>

namespace dorvane {

std::string locale_dir() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return DORVANE_LOCALEDIR;
  return (exe.parent_path() / DORVANE_LOCALE_RELDIR).lexically_normal().string();
}

}  // namespace dorvane
