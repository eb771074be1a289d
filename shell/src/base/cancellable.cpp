#include "dorvane/shell/cancellable.hpp"

#include <gio/gio.h>

#include <utility>

namespace dorvane::shell {

Cancellable::Cancellable() : object_(g_cancellable_new()) {}

Cancellable::Cancellable(const Cancellable& other)
    : object_(other.object_ ? G_CANCELLABLE(g_object_ref(other.object_)) : nullptr) {}

Cancellable::Cancellable(Cancellable&& other) noexcept
    : object_(std::exchange(other.object_, nullptr)) {}

Cancellable& Cancellable::operator=(Cancellable other) noexcept {
  std::swap(object_, other.object_);
  return *this;
}

Cancellable::~Cancellable() {
  if (object_) g_object_unref(object_);
}

void Cancellable::cancel() const {
  if (object_) g_cancellable_cancel(object_);
}

bool Cancellable::cancelled() const { return object_ && g_cancellable_is_cancelled(object_); }

}  // namespace dorvane::shell
