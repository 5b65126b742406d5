#pragma once

#include <functional>

namespace kestrune::service {

// One thread for the whole process that waits for input on any number of descriptors, so an
// idle connection holds no thread of its own.
class InputPoller {
 public:
  // The process's poller, started on first use; it lives as long as the process.
  static InputPoller& get();

  // Calls ready once, on the poller's thread, when fd can be read or has ended. armed tells
  // whether fd was handed to the poller before (it is kept across waits until fd is closed).
  // False when the wait could not be set up; ready is then never called.
  bool await(int fd, bool armed, std::function<void()> ready);

 private:
  InputPoller();
  void run();

  int epoll_ = -1;
};

}  // namespace kestrune::service
