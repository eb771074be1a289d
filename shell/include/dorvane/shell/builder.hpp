#pragma once
// Assembles the application: plug-ins, shared state, the command dispatcher and the set-up
// hook, then builds it from the context.

#include <functional>
#include <memory>
#include <vector>

#include "dorvane/shell/app.hpp"
#include "dorvane/shell/context.hpp"
#include "dorvane/shell/plugin.hpp"
#include "dorvane/shell/state.hpp"

namespace dorvane::shell {

using SetupHook = std::function<Status(App&)>;
// Runs once as the application ends, however it ends (Quit, a signal, its last window gone),
// on the event-loop thread, before the plug-ins are told.
using ExitHook = std::function<void(App&)>;

// What the user-interface module is given to make the application.
struct AppParts {
  Context context;
  StateMap states;
  std::vector<std::unique_ptr<Plugin>> plugins;
  Dispatcher dispatcher;
  SetupHook setup;
  ExitHook exit_hook;
};

class Builder {
 public:
  Builder& plugin(std::unique_ptr<Plugin> plugin);

  template <class T, class... Args>
  Builder& manage(Args&&... args) {
    parts_.states.emplace<T>(std::forward<Args>(args)...);
    return *this;
  }

  Builder& invoke_handler(Dispatcher dispatcher);
  Builder& setup(SetupHook hook);
  Builder& on_exit(ExitHook hook);

  // Initialises the plug-ins in registration order (a later launch ends the process there),
  // then loads the user-interface module and makes the application.
  Result<std::unique_ptr<App>> build(Context context) &&;

 private:
  AppParts parts_;
};

}  // namespace dorvane::shell

// The user-interface module's one entry point. A failure's text is stored in `error`, to be
// released with g_free.
extern "C" dorvane::shell::App* dorvane_shell_make_app(dorvane::shell::AppParts* parts,
                                                       char** error);
