#pragma once

// Test-only: a network namespace of our own with a TUN device in it, and threads that run inside
// it. Nothing here touches the namespace the test process started in.

#include <functional>
#include <string>
#include <thread>

namespace kestrune::engine::netstack::testing {

// Why namespace tests cannot run here, or empty when they can.
std::string netns_unavailable();

class TestNamespace {
 public:
  // Creates "<prefix><pid>" after sweeping leftovers of killed runs with the same prefix.
  explicit TestNamespace(const std::string& prefix);
  ~TestNamespace();
  TestNamespace(const TestNamespace&) = delete;
  TestNamespace& operator=(const TestNamespace&) = delete;

  const std::string& name() const { return name_; }
  bool ok() const { return ok_; }
  // Runs `ip -n <name> <args>`; true on success.
  bool ip(const std::string& args) const;
  // Opens a TUN device (IFF_TUN | IFF_NO_PI) inside the namespace; -1 on failure. With
  // multi_queue, each call on the same name adds a queue (IFF_MULTI_QUEUE).
  int open_tun(const std::string& ifname, bool multi_queue = false) const;
  // Waits until the device has its carrier (packets written before that are lost).
  bool wait_for_carrier(const std::string& ifname) const;
  // A thread whose network namespace is this one: sockets it opens live here.
  std::thread run_inside(std::function<void()> fn) const;

 private:
  std::string name_;
  bool ok_ = false;
};

}  // namespace kestrune::engine::netstack::testing
