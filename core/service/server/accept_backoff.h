#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>

namespace kestrune::service {

// How long to wait before accepting again after a failure that may pass: 5 ms, doubling with
// each failure in a row up to a second; after a success it starts over.
class AcceptBackoff {
 public:
  static constexpr std::chrono::milliseconds kFirst{5};
  static constexpr std::chrono::milliseconds kLongest{1000};

  // The wait after one more failure.
  std::chrono::milliseconds failed() {
    next_ = failures_++ == 0 ? kFirst : std::min(next_ * 2, kLongest);
    return next_;
  }
  // True on the first failure after a success: the one to report.
  bool firstFailure() const { return failures_ == 1; }
  void succeeded() { failures_ = 0; }

 private:
  std::size_t failures_ = 0;
  std::chrono::milliseconds next_{0};
};

}  // namespace kestrune::service
