#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dorvane/shell/app.hpp"
#include "dorvane/shell/result.hpp"

namespace dorvane::shell {

struct Context;

class Plugin {
 public:
  virtual ~Plugin() = default;

  // "opener" answers "plugin:opener|<operation>".
  virtual std::string_view name() const = 0;

  // In registration order while the application is built, before the user interface exists.
  // May end the process.
  virtual Status initialize(const Context&) { return {}; }

  // Once the application handle exists.
  virtual void attach(App&) {}

  // Once the set-up hook has run without an error, on the event-loop thread: from here on the
  // application is what the program made of it, and work held back for that can go ahead.
  virtual void ready(App&) {}

  // A permitted "plugin:<name>|<operation>" call; false if the operation is unknown.
  virtual bool handle(std::string_view /*operation*/, Invoke&) { return false; }

  // Given to every page at document start.
  virtual std::vector<std::string> page_scripts() const { return {}; }

  // The application is exiting.
  virtual void on_exit() {}
};

}  // namespace dorvane::shell
