/*
 * Builds a throwaway network namespace with the ip tool and opens TUN devices in it. A network
 * namespace belongs to a thread, so whatever must happen inside runs on a separate thread that
 * calls enter() first, and the calling thread never moves. The constructor removes stale
 * namespaces before it adds its own, and the destructor deletes that one again.
 */
#include "core/engine/netstack/test_netns.h"

#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace kestrune::engine::netstack::testing {
namespace {

// Moves only the calling thread, and nothing here moves it back: call it on a thread made for the
// purpose.
bool enter(const std::string& ns) {
  int fd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::setns(fd, CLONE_NEWNET) == 0;
  ::close(fd);
  return ok;
}

bool run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

}  // namespace

std::string netns_unavailable() {
  if (::geteuid() != 0) return "needs root for network namespaces";
  if (::access("/dev/net/tun", R_OK | W_OK) != 0) return "no /dev/net/tun";
  if (!run("ip netns list")) return "no ip netns";
  return {};
}

TestNamespace::TestNamespace(const std::string& prefix) {
  // Leftovers of killed runs: namespaces with our prefix whose process is gone.
  std::error_code ec;
  // With ec, a missing /run/netns gives an empty loop instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator("/run/netns", ec)) {
    std::string n = entry.path().filename().string();
    if (n.rfind(prefix, 0) != 0) continue;
    std::string pid = n.substr(prefix.size());
    // Only a pure number after the prefix can be a pid; other names that happen to share the
    // prefix are left alone.
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    // Signal 0 only tests whether the process exists. ESRCH means it is gone; another error, such
    // as EPERM, means it lives.
    if (::kill(std::stoi(pid), 0) != 0 && errno == ESRCH) run("ip netns del " + n);
  }
  name_ = prefix + std::to_string(::getpid());
  // Pids are reused, so a leftover may bear our own name and would make the add fail.
  run("ip netns del " + name_);
  ok_ = run("ip netns add " + name_) && ip("link set lo up");
}

TestNamespace::~TestNamespace() { run("ip netns del " + name_); }

bool TestNamespace::ip(const std::string& args) const { return run("ip -n " + name_ + " " + args); }

int TestNamespace::open_tun(const std::string& ifname, bool multi_queue) const {
  int result = -1;
  std::thread t([&] {
    if (!enter(name_)) return;
    int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (fd < 0) return;
    ifreq ifr{};
    ifr.ifr_flags = static_cast<short>(IFF_TUN | IFF_NO_PI | (multi_queue ? IFF_MULTI_QUEUE : 0));
    // ifr is zeroed and the last byte is never written, so the name stays terminated.
    std::strncpy(ifr.ifr_name, ifname.c_str(), IFNAMSIZ - 1);
    if (::ioctl(fd, TUNSETIFF, &ifr) < 0) {
      ::close(fd);
      return;
    }
    // The descriptor belongs to the whole process and stays usable after this thread ends.
    result = fd;
  });
  t.join();
  return result;
}

bool TestNamespace::wait_for_carrier(const std::string& ifname) const {
  // IFF_RUNNING is the operational state: set once the carrier is there.
  bool up = false;
  std::thread t([&] {
    if (!enter(name_)) return;
    // The socket carries no traffic; it only gives the ioctl this namespace's devices to look at.
    int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
      ifreq ifr{};
      std::strncpy(ifr.ifr_name, ifname.c_str(), IFNAMSIZ - 1);
      if (::ioctl(s, SIOCGIFFLAGS, &ifr) == 0 && (static_cast<unsigned>(ifr.ifr_flags) & IFF_UP) &&
          (static_cast<unsigned>(ifr.ifr_flags) & IFF_RUNNING)) {
        up = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::close(s);
  });
  t.join();
  return up;
}

std::thread TestNamespace::run_inside(std::function<void()> fn) const {
  // The name is copied, so the thread does not need this object.
  return std::thread([name = name_, fn = std::move(fn)] {
    if (!enter(name)) std::abort();  // a client outside the namespace would reach the host
    fn();
  });
}

}  // namespace kestrune::engine::netstack::testing
