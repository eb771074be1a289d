#pragma once
// Work that would hold up the event loop, done on a worker thread.

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace dorvane::shell {

class BackgroundJob {
 public:
  virtual ~BackgroundJob() = default;
  virtual void work() = 0;    // On a worker thread.
  virtual void finish() = 0;  // Back on the caller's event loop, once work() has returned.
};

// Runs the job's work on a worker thread, then its finish, and destroys it, on the main context
// that was the caller's thread default (the global default for a thread without one): for the
// program, the event-loop thread.
void run_in_background(std::unique_ptr<BackgroundJob> job);

// `work()` on a worker thread, then `done(result)` on the caller's event loop. Both may hold
// move-only values; they are destroyed on the event loop. The work must not touch anything of
// the user interface.
template <class Work, class Done>
void run_in_background(Work work, Done done) {
  using Result = std::invoke_result_t<Work&>;
  class Job final : public BackgroundJob {
   public:
    Job(Work&& w, Done&& d) : work_(std::move(w)), done_(std::move(d)) {}
    void work() override { result_.emplace(work_()); }
    void finish() override { done_(std::move(*result_)); }

   private:
    Work work_;
    Done done_;
    std::optional<Result> result_;
  };
  run_in_background(std::make_unique<Job>(std::move(work), std::move(done)));
}

}  // namespace dorvane::shell
