#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

namespace kestrune {

// Bounds a blocking operation: an optional deadline and a cancel flag that other threads may
// raise. A default Context is unbounded (the "background" context).
class Context {
 public:
  using Clock = std::chrono::steady_clock;

  Context() : cancelled_(std::make_shared<std::atomic<bool>>(false)) {}

  static Context background() { return Context(); }

  Context with_deadline(Clock::time_point deadline) const {
    Context c = *this;
    if (!c.deadline_ || deadline < *c.deadline_) c.deadline_ = deadline;
    return c;
  }
  Context with_timeout(Clock::duration timeout) const { return with_deadline(Clock::now() + timeout); }

  const std::optional<Clock::time_point>& deadline() const { return deadline_; }
  void cancel() const { cancelled_->store(true); }
  bool done() const { return cancelled_->load() || (deadline_ && Clock::now() >= *deadline_); }

 private:
  std::shared_ptr<std::atomic<bool>> cancelled_;
  std::optional<Clock::time_point> deadline_;
};

}  // namespace kestrune
