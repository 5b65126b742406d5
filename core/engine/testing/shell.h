#pragma once

// Shell helpers of the engine's namespace tests, which set up their test internets with
// commands; the namespaces, veths and TUN devices themselves come from core/testing/netns.h.

#include <sys/types.h>

#include <string>

namespace kestrune::engine::testing {

// Runs a shell command; true when it exits with 0. Output goes to the test's log.
bool sh(const std::string& command);
// Runs a shell command; its standard output without the final newlines and spaces.
std::string output_of(const std::string& command);

// A program started in the background (inside a namespace when the command says so, with
// Netns::ExecPrefix()); killed with its process group when this ends.
class Background {
 public:
  explicit Background(const std::string& command);
  ~Background();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

}  // namespace kestrune::engine::testing
