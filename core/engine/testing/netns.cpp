/*
 * Runs shell commands, starts background programs, and makes network namespaces that a test can
 * run commands in or move a thread into. Netns::run builds on sh, while EnterNetns opens the
 * namespace by its name, so the Netns has to exist by then.
 */
#include "core/engine/testing/netns.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace kestrune::engine::testing {

std::string netns_unavailable() {
  if (geteuid() != 0) return "needs root";
  if (access("/dev/net/tun", R_OK | W_OK) != 0) return "needs /dev/net/tun";
  if (!sh("command -v ip >/dev/null")) return "needs ip (iproute2)";
  return {};
}

bool sh(const std::string& command) {
  int rc = std::system(command.c_str());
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

std::unique_ptr<Netns> Netns::create(const std::string& prefix) {
  auto made = kestrune::testing::Netns::Create(prefix);
  if (!made.ok()) {
    std::fprintf(stderr, "%s\n", made.error().text().c_str());
    return nullptr;
  }
  return std::unique_ptr<Netns>(new Netns(std::move(*made)));
}

// The command is put between single quotes, so it must not contain one itself.
bool Netns::run(const std::string& command) const { return sh(exec() + "sh -c '" + command + "'"); }

EnterNetns::EnterNetns(const Netns& ns) {
  // setns moves a single thread, hence thread-self; the destructor has to run on this same thread
  // to bring it home.
  home_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  int target = open(("/run/netns/" + ns.name()).c_str(), O_RDONLY | O_CLOEXEC);
  ok_ = home_ >= 0 && target >= 0 && setns(target, CLONE_NEWNET) == 0;
  if (target >= 0) close(target);
}

EnterNetns::~EnterNetns() {
  if (home_ >= 0) {
    if (ok_) setns(home_, CLONE_NEWNET);
    close(home_);
  }
}

Background::Background(const std::string& command) {
  pid_ = fork();
  if (pid_ == 0) {
    setpgid(0, 0);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    // Reached only if execl failed; _exit skips the exit handlers inherited from the test process.
    _exit(127);
  }
  // Parent and child both set the group, so it exists whichever runs first; the destructor's kill
  // needs it.
  if (pid_ > 0) setpgid(pid_, pid_);
}

Background::~Background() {
  if (pid_ <= 0) return;
  // The negative pid addresses the whole group, so children of the shell die too; waitpid then
  // reaps the shell.
  kill(-pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

}  // namespace kestrune::engine::testing
