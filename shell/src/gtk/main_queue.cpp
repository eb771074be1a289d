#include "gtk/main_queue.hpp"

#include <glib.h>

#include <atomic>
#include <memory>
#include <thread>

namespace dorvane::shell::gtk {
namespace {

// One queue for all threads; each idle source takes the oldest item, so items run in the
// order they were queued whichever source fires first.
GAsyncQueue* queue() {
  static GAsyncQueue* q = g_async_queue_new();
  return q;
}

std::atomic<std::thread::id> main_thread_id{std::this_thread::get_id()};

gboolean run_one(gpointer) {
  // The queue holds each item's ownership between the push and this pop.
  const std::unique_ptr<std::function<void()>> work(
      static_cast<std::function<void()>*>(g_async_queue_try_pop(queue())));
  if (work) (*work)();
  return G_SOURCE_REMOVE;
}

}  // namespace

void set_main_thread() { main_thread_id.store(std::this_thread::get_id()); }

bool is_main_thread() { return std::this_thread::get_id() == main_thread_id.load(); }

void on_main(std::function<void()> work) {
  if (is_main_thread() && g_async_queue_length(queue()) == 0) {
    work();
    return;
  }
  g_async_queue_push(queue(), std::make_unique<std::function<void()>>(std::move(work)).release());
  g_idle_add_full(G_PRIORITY_DEFAULT, run_one, nullptr, nullptr);
}

}  // namespace dorvane::shell::gtk
