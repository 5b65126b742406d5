// Network namespaces, veth pairs and TUN devices for tests, through the "ip" tool and setns.
#include "core/testing/netns.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kestrune::testing {
namespace {

constexpr const char* kNetnsDir = "/run/netns";

std::string errnoText(std::string_view what, int err) {
  return std::string(what) + ": " + std::strerror(err);
}

// Runs argv, inside the namespace open as nsFd (or where this process is when nsFd < 0).
Result<std::string> runProgram(const std::vector<std::string>& argv, int nsFd) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return Error(errnoText("pipe", errno));
  pid_t pid = fork();
  if (pid < 0) {
    int err = errno;
    close(out[0]);
    close(out[1]);
    return Error(errnoText("fork", err));
  }
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    if (nsFd >= 0 && setns(nsFd, CLONE_NEWNET) != 0) _exit(126);
    int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(out[1]);
  std::string output;
  char buf[4096];
  for (;;) {
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n > 0) {
      output.append(buf, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return output;
  std::string command;
  for (const auto& a : argv) command += (command.empty() ? "" : " ") + a;
  std::string how = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                      : "signal " + std::to_string(WTERMSIG(status));
  return Error(command + ": " + how + (output.empty() ? "" : ": " + output));
}

bool processAlive(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

// The process id in "<prefix>-<pid>-<n>", or 0 when name is not of that form.
pid_t ownerOf(std::string_view name, std::string_view prefix) {
  if (name.size() <= prefix.size() + 1 || name.substr(0, prefix.size()) != prefix ||
      name[prefix.size()] != '-') {
    return 0;
  }
  std::string rest(name.substr(prefix.size() + 1));
  size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string::npos) return 0;
  pid_t pid = 0;
  for (size_t i = 0; i < dash; ++i) {
    if (rest[i] < '0' || rest[i] > '9') return 0;
    pid = pid * 10 + (rest[i] - '0');
  }
  return pid;
}

}  // namespace

std::optional<std::string> NetnsUnavailable() {
  if (geteuid() != 0) return "network namespace tests need root";
  if (access("/proc/self/ns/net", R_OK) != 0) return "this kernel has no network namespaces";
  if (access("/dev/net/tun", R_OK | W_OK) != 0) return "no /dev/net/tun to make TUN devices with";
  auto ip = runProgram({"ip", "-V"}, -1);
  if (!ip.ok()) return "the \"ip\" tool (iproute2) is missing: " + ip.error().text();
  return std::nullopt;
}

Result<std::unique_ptr<Netns>> Netns::Create(std::string_view prefix) {
  static std::atomic<int> counter{0};
  SweepLeftovers(prefix);
  std::string name = std::string(prefix) + "-" + std::to_string(getpid()) + "-" +
                     std::to_string(counter.fetch_add(1));
  auto added = runProgram({"ip", "netns", "add", name}, -1);
  if (!added.ok()) return Error::wrap("netns " + name + ": ", added.error());
  std::string path = std::string(kNetnsDir) + "/" + name;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    (void)runProgram({"ip", "netns", "delete", name}, -1);
    return Error(errnoText(path, err));
  }
  std::unique_ptr<Netns> ns(new Netns(std::move(name), fd));
  auto lo = ns->Exec({"ip", "link", "set", "lo", "up"});
  if (!lo.ok()) return lo.error();
  return ns;
}

Netns::~Netns() {
  close(fd_);
  auto deleted = runProgram({"ip", "netns", "delete", name_}, -1);
  if (!deleted.ok()) std::fprintf(stderr, "removing netns: %s\n", deleted.error().text().c_str());
}

void Netns::enter() const {
  if (setns(fd_, CLONE_NEWNET) != 0) {
    std::fprintf(stderr, "%s\n", errnoText("setns " + name_, errno).c_str());
    std::abort();
  }
}

std::thread Netns::Spawn(std::function<void()> fn) const {
  return std::thread([this, fn = std::move(fn)] {
    enter();
    fn();
  });
}

Result<std::string> Netns::Exec(const std::vector<std::string>& argv) const {
  return runProgram(argv, fd_);
}

EnterNetns::EnterNetns(const Netns& ns) {
  home_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  ok_ = home_ >= 0 && setns(ns.fd_, CLONE_NEWNET) == 0;
}

EnterNetns::~EnterNetns() {
  if (home_ < 0) return;
  if (ok_ && setns(home_, CLONE_NEWNET) != 0) {
    // A thread left in a test's namespace would put later tests' work there.
    std::fprintf(stderr, "%s\n", errnoText("setns back", errno).c_str());
    std::abort();
  }
  close(home_);
}

Result<void> AddVeth(const Netns& x, const std::string& a, const Netns& y, const std::string& b) {
  auto made =
      x.Exec({"ip", "link", "add", a, "type", "veth", "peer", "name", b, "netns", y.Name()});
  if (!made.ok()) return made.error();
  return {};
}

Result<ClientAndInternet> CreateClientAndInternet(std::string_view clientPrefix,
                                                  std::string_view internetPrefix) {
  auto client = Netns::Create(clientPrefix);
  if (!client.ok()) return client.error();
  auto internet = Netns::Create(internetPrefix);
  if (!internet.ok()) return internet.error();
  // Each end is made inside its namespace, so the names cannot collide with other tests'.
  ClientAndInternet net{std::move(*client), std::move(*internet), "uplink", "downlink"};
  if (auto veth = AddVeth(*net.client, net.ClientVeth, *net.internet, net.InternetVeth);
      !veth.ok()) {
    return veth.error();
  }
  auto up = net.client->Sh("ip addr add 192.0.2.2/24 dev " + net.ClientVeth + " && ip link set " +
                           net.ClientVeth + " up && ip route add default via 192.0.2.1 dev " +
                           net.ClientVeth);
  if (!up.ok()) return up.error();
  up = net.internet->Sh("ip addr add 192.0.2.1/24 dev " + net.InternetVeth + " && ip link set " +
                        net.InternetVeth + " up");
  if (!up.ok()) return up.error();
  return net;
}

void SweepLeftovers(std::string_view prefix) {
  DIR* dir = opendir(kNetnsDir);
  if (dir == nullptr) return;
  std::vector<std::string> stale;
  while (dirent* entry = readdir(dir)) {
    pid_t owner = ownerOf(entry->d_name, prefix);
    if (owner > 0 && owner != getpid() && !processAlive(owner)) stale.emplace_back(entry->d_name);
  }
  closedir(dir);
  for (const auto& name : stale) (void)runProgram({"ip", "netns", "delete", name}, -1);
}

Result<int> OpenTun(const std::string& name, bool multiQueue) {
  int fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  if (fd < 0) return Error(errnoText("/dev/net/tun", errno));
  ifreq req{};
  req.ifr_flags = static_cast<short>(IFF_TUN | IFF_NO_PI | (multiQueue ? IFF_MULTI_QUEUE : 0));
  std::strncpy(req.ifr_name, name.c_str(), IFNAMSIZ - 1);
  if (ioctl(fd, TUNSETIFF, &req) != 0) {
    int err = errno;
    close(fd);
    return Error(errnoText("TUNSETIFF " + name, err));
  }
  return fd;
}

Result<void> WaitForCarrier(const std::string& name, std::chrono::milliseconds timeout) {
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return Error(errnoText("socket", errno));
  auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    ifreq req{};
    std::strncpy(req.ifr_name, name.c_str(), IFNAMSIZ - 1);
    // IFF_RUNNING is the operational state: set once the carrier is there.
    if (ioctl(s, SIOCGIFFLAGS, &req) == 0 && (static_cast<unsigned>(req.ifr_flags) & IFF_UP) &&
        (static_cast<unsigned>(req.ifr_flags) & IFF_RUNNING)) {
      close(s);
      return {};
    }
    if (std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  close(s);
  return Error(name + ": no carrier");
}

}  // namespace kestrune::testing
