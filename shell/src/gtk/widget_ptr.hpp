#pragma once
// Ownership of a GTK widget that no container holds: a top-level window, which GTK's own list of
// top-levels keeps alive, or a menu that is never attached to a parent. Such a widget lives until
// it is destroyed, so its owner destroys it rather than only dropping a reference.

#include <gtk/gtk.h>

#include <utility>

#include "gobject_ptr.hpp"

namespace dorvane::shell {

template <class T>
class WidgetPtr {
 public:
  WidgetPtr() = default;
  // Takes the floating reference of a new widget, or a reference of its own for one that has
  // none (a top-level window), so the pointer stays valid even when something else destroys the
  // widget first (a window closed by the window manager).
  explicit WidgetPtr(T* widget)
      : widget_(Ptr<T>::adopt(static_cast<T*>(g_object_ref_sink(widget)))) {}
  WidgetPtr(WidgetPtr&& other) noexcept = default;
  WidgetPtr& operator=(WidgetPtr&& other) noexcept {
    if (this != &other) {
      reset();
      widget_ = std::move(other.widget_);
    }
    return *this;
  }
  ~WidgetPtr() { reset(); }

  void reset() {
    if (auto widget = std::exchange(widget_, Ptr<T>()))
      gtk_widget_destroy(GTK_WIDGET(widget.get()));
  }
  // For a widget that has been destroyed already: only the reference goes.
  void forget() { widget_.reset(); }

  T* get() const { return widget_.get(); }
  explicit operator bool() const { return static_cast<bool>(widget_); }

 private:
  Ptr<T> widget_;
};

}  // namespace dorvane::shell
