/*
 * Writes and removes the desktop's autostart entry and saves the matching setting. Both the path
 * at start and the one from the tray change the entry through make_file and report a failure
 * through say. Only the tray's path also saves the setting, and whether the program starts at
 * login is answered from the file alone.
 */
#include "autostart.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "dorvane/core/autostart.hpp"
#include "dorvane/core/i18n.hpp"
#include "dorvane/shell/context.hpp"
#include "dorvane/shell/notify.hpp"
#include "dorvane/shell/settings_file.hpp"
#include "settings.hpp"

namespace dorvane {
namespace {

constexpr const char* setting_key = "start-at-login";

std::string autostart_file() {
  return shell::user_config_folder() + "/autostart/" + std::string(core::autostart_file_name);
}

// The program as it runs now, so that the entry starts this install, or this build.
std::string own_program() {
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  // If the link cannot be read, the entry names the program without a folder.
  return error ? std::string("dorvane-pc") : exe.string();
}

void say(shell::App& app, const std::string& what) {
  const auto text =
      core::filled(core::tr(N_("Start at login could not be changed: %s")), "%s", what);
  std::fprintf(stderr, "dorvane-pc: %s\n", text.c_str());
  shell::notify(app.context().identity.product_name, text);
}

shell::Status make_file(bool on) {
  const auto file = autostart_file();
  if (on) {
    if (const auto status = shell::write_small_file(file, core::autostart_entry(own_program()));
        !status.ok())
      return shell::Status::failure(file + ": " + status.error());
    return {};
  }
  // A file that is already gone, or whose path runs through something that is no folder, counts as
  // removed.
  if (unlink(file.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR)
    return shell::Status::failure(file + ": " + std::strerror(errno));
  return {};
}

}  // namespace

bool starts_at_login() {
  std::error_code error;
  // An error while looking counts as no file.
  return std::filesystem::exists(autostart_file(), error);
}

void apply_start_at_login_setting(shell::App& app, std::optional<bool> on) {
  if (!on) return;
  // Written afresh when on, so that the entry starts the program that runs now.
  if (*on != starts_at_login() || *on)
    if (const auto status = make_file(*on); !status.ok()) say(app, status.error());
}

void set_start_at_login(shell::App& app, bool on) {
  // The file goes first: if it cannot be changed, the setting keeps its old value.
  if (const auto status = make_file(on); !status.ok()) {
    say(app, status.error());
    return;
  }
  if (const auto status =
          shell::write_setting(settings_file(), settings_group, setting_key, on ? "true" : "false");
      !status.ok())
    say(app, settings_file() + ": " + status.error());
}

}  // namespace dorvane
