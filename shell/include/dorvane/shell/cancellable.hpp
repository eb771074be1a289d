#pragma once
// A handle on GIO's cancellable, for work that a worker thread does on the caller's behalf: each
// copy is one reference, and cancelling through any copy cancels the work.

typedef struct _GCancellable GCancellable;

namespace dorvane::shell {

class Cancellable {
 public:
  // A fresh one, not cancelled.
  Cancellable();
  Cancellable(const Cancellable& other);
  Cancellable(Cancellable&& other) noexcept;
  Cancellable& operator=(Cancellable other) noexcept;
  ~Cancellable();

  // From any thread.
  void cancel() const;
  bool cancelled() const;
  // For GIO's calls, which take it borrowed.
  GCancellable* get() const { return object_; }

 private:
  GCancellable* object_;
};

}  // namespace dorvane::shell
