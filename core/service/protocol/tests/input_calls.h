#pragma once

// Counts the callbacks of a connection's waits for input, for the transport tests.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/service/protocol/transport.h"

namespace kestrune::service::testing {

class InputCalls {
 public:
  // Starts one wait on conn, counted when it calls back; false when conn cannot wait this way.
  bool await(Conn& conn) {
    return conn.AwaitInput([this] {
      std::lock_guard lock(mu_);
      ++calls_;
      called_.notify_all();
    });
  }
  // True once n callbacks have come, waiting ten seconds at most.
  bool calledTimes(int n) {
    std::unique_lock lock(mu_);
    return called_.wait_for(lock, std::chrono::seconds(10), [&] { return calls_ >= n; });
  }
  int count() {
    std::lock_guard lock(mu_);
    return calls_;
  }

 private:
  std::mutex mu_;
  std::condition_variable called_;
  int calls_ = 0;
};

}  // namespace kestrune::service::testing
