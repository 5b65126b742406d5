#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "core/testing/netns.h"

namespace kestrune::engine::testing {

// Why namespace tests cannot run here, or empty when they can (root, /dev/net/tun, ip).
std::string netns_unavailable();

// Runs a shell command; true when it exits with 0. Output goes to the test's log.
bool sh(const std::string& command);
// Runs a shell command; its standard output without the final newlines and spaces.
std::string output_of(const std::string& command);

// A network namespace made for one test and removed with this object (the shared test
// namespaces underneath: unique names, leftovers of killed runs swept), driven by shell
// commands, as the engine's tests set up their test internets.
class Netns {
 public:
  static std::unique_ptr<Netns> create(const std::string& prefix);
  Netns(const Netns&) = delete;
  Netns& operator=(const Netns&) = delete;

  const std::string& name() const { return ns_->name(); }
  // Runs a shell command inside the namespace.
  bool run(const std::string& command) const;
  // The command prefix that runs a program inside the namespace.
  std::string exec() const { return "ip netns exec " + name() + " "; }

 private:
  explicit Netns(std::unique_ptr<kestrune::testing::Netns> ns) : ns_(std::move(ns)) {}
  std::unique_ptr<kestrune::testing::Netns> ns_;
};

// Moves the calling thread into a namespace; the thread goes back when this ends. Threads
// started meanwhile stay in the namespace.
class EnterNetns {
 public:
  explicit EnterNetns(const Netns& ns);
  ~EnterNetns();
  bool ok() const { return ok_; }

 private:
  int home_ = -1;
  bool ok_ = false;
};

// A program started in the background (inside a namespace when the command says so); killed
// with its process group when this ends.
class Background {
 public:
  explicit Background(const std::string& command);
  ~Background();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

}  // namespace kestrune::engine::testing
