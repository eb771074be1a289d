#pragma once
// A GLib timeout owned by its holder: removed when restarted, stopped or destroyed, so its
// callback never outlives the object it was given.

#include <glib.h>

#include <chrono>
#include <utility>

namespace dorvane::shell::gtk {

class Timeout {
 public:
  Timeout() = default;
  Timeout(const Timeout&) = delete;
  Timeout& operator=(const Timeout&) = delete;
  ~Timeout() { stop(); }

  void start(std::chrono::milliseconds delay, GSourceFunc fire, gpointer data) {
    stop();
    id_ = g_timeout_add(static_cast<guint>(delay.count()), fire, data);
  }
  void stop() {
    if (id_) g_source_remove(std::exchange(id_, 0));
  }
  // For a callback that removes its source by returning G_SOURCE_REMOVE.
  void fired() { id_ = 0; }
  bool running() const { return id_ != 0; }

 private:
  guint id_ = 0;
};

}  // namespace dorvane::shell::gtk
