#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

namespace kestrune::engine::netstack {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

// Something with one deadline in a TimerHeap (a flow keeps the earliest of its timers there).
class Timed {
 public:
  static constexpr std::size_t kNotQueued = static_cast<std::size_t>(-1);
  virtual ~Timed() = default;
  virtual void on_timer(TimePoint now) = 0;

  TimePoint deadline() const { return when_; }
  bool queued() const { return index_ != kNotQueued; }

 private:
  friend class TimerHeap;
  TimePoint when_{};
  std::size_t index_ = kNotQueued;
};

// A binary min-heap of deadlines where each entry knows its place, so moving or removing one is
// O(log n) and nothing is allocated once the vector has grown.
class TimerHeap {
 public:
  void set(Timed* t, TimePoint when);
  void remove(Timed* t);
  Timed* top() const { return heap_.empty() ? nullptr : heap_.front(); }
  std::size_t size() const { return heap_.size(); }

 private:
  void up(std::size_t i);
  void down(std::size_t i);
  void swap(std::size_t a, std::size_t b);
  std::vector<Timed*> heap_;
};

}  // namespace kestrune::engine::netstack
