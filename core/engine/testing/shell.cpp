/*
 * Runs shell commands to completion, for their success or their output, and keeps background
 * programs alive for as long as their object.
 */
#include "core/engine/testing/shell.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace kestrune::engine::testing {

bool sh(const std::string& command) {
  int rc = std::system(command.c_str());
  // A shell that could not be started or was ended by a signal counts as failure, like a non-zero
  // exit.
  return rc != -1 && WIFEXITED(rc) && WEXITSTATUS(rc) == 0;
}

std::string output_of(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

Background::Background(const std::string& command) {
  pid_ = fork();
  if (pid_ == 0) {
    setpgid(0, 0);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Set on both sides of the fork, so the group exists before the destructor can signal it.
  if (pid_ > 0) setpgid(pid_, pid_);
}

Background::~Background() {
  if (pid_ <= 0) return;
  kill(-pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

}  // namespace kestrune::engine::testing
