#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace kestrune::engine::testing {

// Why namespace tests cannot run here, or empty when they can (root, /dev/net/tun, ip).
std::string netns_unavailable();

// Runs a shell command; true when it exits with 0. Output goes to the test's log.
bool sh(const std::string& command);

// A network namespace made for one test and removed with this object. Names are a short prefix,
// this process's id and a counter, so parallel tests never meet; namespaces left by killed runs
// of the same prefix are swept when a new one is made.
class Netns {
 public:
  static std::unique_ptr<Netns> create(const std::string& prefix);
  ~Netns();
  Netns(const Netns&) = delete;
  Netns& operator=(const Netns&) = delete;

  const std::string& name() const { return name_; }
  // Runs a shell command inside the namespace.
  bool run(const std::string& command) const;
  // The command prefix that runs a program inside the namespace.
  std::string exec() const { return "ip netns exec " + name_ + " "; }

 private:
  explicit Netns(std::string name) : name_(std::move(name)) {}
  std::string name_;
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
