#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace kestrune::engine::stats {

// A named byte counter; add and value may be called from any thread.
class Counter {
 public:
  void add(std::int64_t n) { value_.fetch_add(n, std::memory_order_relaxed); }
  std::int64_t value() const { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::int64_t> value_{0};
};

// The instance's counters by name. Counters live as long as the manager; registering the same
// name twice gives the same counter.
class Manager {
 public:
  Counter* register_counter(const std::string& name);
  // nullptr when no counter of that name exists.
  Counter* find(const std::string& name) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::unique_ptr<Counter>, std::less<>> counters_;
};

// The names an outbound's traffic is counted under.
std::string outbound_uplink(const std::string& tag);
std::string outbound_downlink(const std::string& tag);

}  // namespace kestrune::engine::stats
