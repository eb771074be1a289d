#include "cleanup_task.hpp"

#include <utility>

#include "cleanup.hpp"
#include "dorvane/core/freed_text.hpp"
#include "dorvane/shell/background.hpp"
#include "dorvane/shell/context.hpp"
#include "dorvane/shell/notify.hpp"

namespace dorvane {
namespace {

// Read and written on the event-loop thread only: set when a clean-up starts, cleared when its
// end is heard of there.
bool running = false;

}  // namespace

void free_up_space_in_background(shell::App& app, shell::Reply reply) {
  if (running) {
    reply(nlohmann::json(nullptr));
    return;
  }
  running = true;
  shell::run_in_background(
      [folders = cleanup::folders_to_clean()] { return cleanup::clean(folders); },
      [&app, reply = std::move(reply)](const cleanup::Freed& freed) mutable {
        running = false;
        shell::notify(app.context().identity.product_name, core::freed_summary(freed.bytes));
        reply(nlohmann::json(nullptr));
      });
}

}  // namespace dorvane
