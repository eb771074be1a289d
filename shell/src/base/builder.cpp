#include "dorvane/shell/builder.hpp"

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "dorvane/shell/webkit_environment.hpp"
#include "gobject_ptr.hpp"

namespace dorvane::shell {
namespace {

constexpr const char* module_file = "libdorvane-ui.so";
constexpr const char* module_entry = "dorvane_shell_make_app";

using MakeApp = decltype(&dorvane_shell_make_app);

// The module sits beside the program in the build tree and in the package's library folder
// once installed. Programs that link the module themselves (tests, benchmarks) already have it.
Result<MakeApp> load_module() {
  if (void* sym = dlsym(RTLD_DEFAULT, module_entry)) return reinterpret_cast<MakeApp>(sym);

  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Result<MakeApp>::failure("cannot find the program's folder: " + ec.message());
  const auto dir = exe.parent_path();

  std::string last_error = "user-interface module not found";
  for (const auto& candidate : {dir / module_file, dir / DORVANE_MODULE_RELDIR / module_file}) {
    if (!std::filesystem::exists(candidate, ec)) continue;
    void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      last_error = dlerror();
      continue;
    }
    if (void* sym = dlsym(handle, module_entry)) return reinterpret_cast<MakeApp>(sym);
    last_error = dlerror();
  }
  return Result<MakeApp>::failure(last_error);
}

}  // namespace

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  parts_.plugins.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::invoke_handler(Dispatcher dispatcher) {
  parts_.dispatcher = std::move(dispatcher);
  return *this;
}

Builder& Builder::on_exit(ExitHook hook) {
  parts_.exit_hook = std::move(hook);
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  parts_.setup = std::move(hook);
  return *this;
}

Result<std::unique_ptr<App>> Builder::build(Context context) && {
  using R = Result<std::unique_ptr<App>>;
  // Before the first plug-in starts a thread (the hand-off's bus connection does): changing the
  // environment while another thread may read it is undefined.
  for (const auto& choice : webkit_environment)
    if (!choice.without_compositing_only || compositing_off()) setenv(choice.name, choice.value, 0);
  for (auto& plugin : parts_.plugins)
    if (const auto status = plugin->initialize(context); !status.ok())
      return R::failure(std::string(plugin->name()) + ": " + status.error());

  auto make = load_module();
  if (!make) return R::failure(make.error());

  parts_.context = std::move(context);
  GCharPtr error;
  App* app = make.value()(&parts_, out(error));
  if (!app) return R::failure(error ? error.get() : "the application could not be made");
  return std::unique_ptr<App>(app);
}

}  // namespace dorvane::shell
