#include "core/engine/testing/netns.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>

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

namespace {

void sweep(const std::string& prefix) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/run/netns", ec)) {
    std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) != 0) continue;
    std::string rest = name.substr(prefix.size());
    std::size_t digits = 0;
    while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits]))) {
      ++digits;
    }
    if (digits == 0) continue;
    pid_t pid = std::stoi(rest.substr(0, digits));
    if (pid != getpid() && kill(pid, 0) != 0 && errno == ESRCH) {
      sh("ip netns del " + name + " 2>/dev/null");
    }
  }
}

}  // namespace

std::unique_ptr<Netns> Netns::create(const std::string& prefix) {
  static std::atomic<int> counter{0};
  sweep(prefix);
  std::string name = prefix + std::to_string(getpid()) + "x" + std::to_string(counter++);
  if (!sh("ip netns add " + name)) return nullptr;
  auto ns = std::unique_ptr<Netns>(new Netns(name));
  ns->run("ip link set lo up");
  return ns;
}

Netns::~Netns() { sh("ip netns del " + name_ + " 2>/dev/null"); }

bool Netns::run(const std::string& command) const { return sh(exec() + "sh -c '" + command + "'"); }

EnterNetns::EnterNetns(const Netns& ns) {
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
    _exit(127);
  }
  if (pid_ > 0) setpgid(pid_, pid_);
}

Background::~Background() {
  if (pid_ <= 0) return;
  kill(-pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

}  // namespace kestrune::engine::testing
