#pragma once
// Ownership of GLib and GObject values, written once: adopt takes a reference the caller
// already owns, ref adds one.

#include <gio/gio.h>
#include <glib-object.h>

#include <memory>
#include <utility>

namespace dorvane::shell {

template <class T>
class Ptr {
 public:
  Ptr() = default;
  static Ptr adopt(T* object) { return Ptr(object); }
  static Ptr ref(T* object) {
    return Ptr(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
  }

  Ptr(const Ptr& other) : object_(other.object_) {
    if (object_) g_object_ref(object_);
  }
  Ptr(Ptr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Ptr& operator=(Ptr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~Ptr() { reset(); }

  void reset() {
    if (auto* object = std::exchange(object_, nullptr)) g_object_unref(object);
  }
  T* get() const { return object_; }
  T* release() { return std::exchange(object_, nullptr); }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  explicit Ptr(T* object) : object_(object) {}
  T* object_ = nullptr;
};

// Values released with a plain function (g_free, g_bytes_unref, ...).
template <auto Release>
struct Deleter {
  template <class T>
  void operator()(T* value) const {
    Release(value);
  }
};

template <class T, auto Release>
using Unique = std::unique_ptr<T, Deleter<Release>>;

using GCharPtr = Unique<gchar, g_free>;
using GErrorPtr = Unique<GError, g_error_free>;
using GBytesPtr = Unique<GBytes, g_bytes_unref>;
using GVariantPtr = Unique<GVariant, g_variant_unref>;
using GVariantIterPtr = Unique<GVariantIter, g_variant_iter_free>;
using GMainContextPtr = Unique<GMainContext, g_main_context_unref>;
using GMainLoopPtr = Unique<GMainLoop, g_main_loop_unref>;

// Lends an owner to a C function's out-parameter (`GError**` and the like): what the function
// stores there belongs to the owner once the full expression has ended.
template <class T, auto Release>
class OutParam {
 public:
  explicit OutParam(Unique<T, Release>& owner) : owner_(owner) {}
  OutParam(const OutParam&) = delete;
  OutParam& operator=(const OutParam&) = delete;
  ~OutParam() { owner_.reset(value_); }
  operator T**() { return &value_; }

 private:
  Unique<T, Release>& owner_;
  T* value_ = nullptr;
};

template <class T, auto Release>
OutParam<T, Release> out(Unique<T, Release>& owner) {
  return OutParam<T, Release>(owner);
}

// A source attached to the thread's default main context, held by its id: removed when its owner
// goes or takes another. A callback that ends its source by returning G_SOURCE_REMOVE calls
// fired() first, as the id is no longer the owner's to remove.
class SourceId {
 public:
  SourceId() = default;
  explicit SourceId(guint id) : id_(id) {}
  SourceId(SourceId&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
  SourceId& operator=(SourceId&& other) noexcept {
    reset(std::exchange(other.id_, 0));
    return *this;
  }
  SourceId(const SourceId&) = delete;
  SourceId& operator=(const SourceId&) = delete;
  ~SourceId() { reset(); }

  void reset(guint id = 0) {
    if (const guint old = std::exchange(id_, id)) g_source_remove(old);
  }
  void fired() { id_ = 0; }
  explicit operator bool() const { return id_ != 0; }

 private:
  guint id_ = 0;
};

// A watch of a name on the bus, unwatched as it goes.
class NameWatch {
 public:
  NameWatch() = default;
  explicit NameWatch(guint id) : id_(id) {}
  NameWatch(NameWatch&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
  NameWatch& operator=(NameWatch&& other) noexcept {
    if (const guint old = std::exchange(id_, std::exchange(other.id_, 0))) g_bus_unwatch_name(old);
    return *this;
  }
  NameWatch(const NameWatch&) = delete;
  NameWatch& operator=(const NameWatch&) = delete;
  ~NameWatch() {
    if (id_) g_bus_unwatch_name(id_);
  }

 private:
  guint id_ = 0;
};

// The GDestroyNotify for a C++ object whose ownership is handed to GLib.
template <class T>
void delete_as(gpointer object) {
  delete static_cast<T*>(object);
}

}  // namespace dorvane::shell
