#include "dorvane/shell/background.hpp"

#include <gio/gio.h>

#include "gobject_ptr.hpp"

namespace dorvane::shell {
namespace {

// The job travels to the worker as the task's data and comes back as its result, so that it is
// destroyed where it was made whichever thread drops the task's last reference.
void work_in_thread(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* job = static_cast<BackgroundJob*>(data);
  job->work();
  g_task_return_pointer(task, job, delete_as<BackgroundJob>);
}

void on_done(GObject*, GAsyncResult* result, gpointer) {
  const std::unique_ptr<BackgroundJob> job(
      static_cast<BackgroundJob*>(g_task_propagate_pointer(G_TASK(result), nullptr)));
  if (job) job->finish();
}

}  // namespace

void run_in_background(std::unique_ptr<BackgroundJob> job) {
  const auto task = Ptr<GTask>::adopt(g_task_new(nullptr, nullptr, on_done, nullptr));
  g_task_set_task_data(task.get(), job.release(), nullptr);
  g_task_run_in_thread(task.get(), work_in_thread);
}

}  // namespace dorvane::shell
