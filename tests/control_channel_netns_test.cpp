// The control channel under a crowd of idle connections from unprivileged users: the service
// runs in a namespace of its own with a low descriptor limit, other users' processes (children
// of this test, running as those users) open far more connections than the per-user limit and
// than the limit of descriptors, and root and another user must still be served.
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "core/cmd/testing/child_process.h"
#include "core/testing/netns.h"

namespace kestrune {
namespace {

using namespace std::chrono_literals;
using cmd::testing::ChildProcess;
namespace fs = std::filesystem;

const char* kPath = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
constexpr int kPerUser = 16;         // the service's limit of open connections per user
constexpr rlim_t kDescriptors = 64;  // the service's soft descriptor limit in this test
constexpr int kCrowd = 100;          // connections each crowding user opens

// Runs in a forked child only: system calls and fixed buffers.
int dialSocket(const char* path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path, sizeof addr.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool becomeUser(uid_t uid) {
  if (uid == 0) return true;
  return ::setgroups(0, nullptr) == 0 && ::setgid(uid) == 0 && ::setuid(uid) == 0;
}

void writeAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n <= 0) return;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
}

bool readAll(int fd, void* data, std::size_t size) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    ssize_t n = ::read(fd, p, size);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The connections one user holds open, in a child process running as that user. The child
// connects them all, then in each round the test asks for looks at what each received in the
// time given: a status event (served), the end (refused: now or in an earlier round) or nothing
// (silent; in a later round, a connection still open). The connections stay open until the
// crowd is destroyed.
class Crowd {
 public:
  struct Answers {
    int served = 0;
    int refused = 0;
    int silent = 0;
  };

  Crowd(const std::string& path, uid_t uid, int count) {
    int control[2], report[2];
    EXPECT_EQ(::pipe2(control, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(report, O_CLOEXEC), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(control[1]);
      ::close(report[0]);
      serve(path.c_str(), uid, count, control[0], report[1]);
    }
    ::close(control[0]);
    ::close(report[1]);
    control_ = control[1];
    report_ = report[0];
  }
  ~Crowd() {
    ::close(control_);
    ::close(report_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

  // How many connections the child has open (connected, not yet necessarily accepted).
  int connected() {
    int n = -1;
    EXPECT_TRUE(readAll(report_, &n, sizeof n)) << "the crowd's child ended early";
    return n;
  }

  Answers answers(std::chrono::milliseconds wait) {
    int ms = static_cast<int>(wait.count());
    writeAll(control_, &ms, sizeof ms);
    Answers a;
    EXPECT_TRUE(readAll(report_, &a, sizeof a));
    return a;
  }

 private:
  [[noreturn]] static void serve(const char* path, uid_t uid, int count, int control, int report) {
    if (!becomeUser(uid)) ::_exit(2);
    static int fds[1024];
    if (count > 1024) ::_exit(3);
    int open = 0;
    for (int i = 0; i < count; ++i) {
      int fd = dialSocket(path);
      if (fd >= 0) fds[open++] = fd;
    }
    writeAll(report, &open, sizeof open);
    static bool ended[1024];
    // One round for each wait the test sends, until it lets go.
    int ms = 0;
    while (readAll(control, &ms, sizeof ms)) {
      timespec start;
      ::clock_gettime(CLOCK_MONOTONIC, &start);
      Answers a;
      for (int i = 0; i < open; ++i) {
        if (ended[i]) {
          ++a.refused;
          continue;
        }
        timespec now;
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        long spent = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        pollfd p{fds[i], POLLIN, 0};
        if (::poll(&p, 1, spent < ms ? int(ms - spent) : 0) <= 0) {
          ++a.silent;
          continue;
        }
        char buffer[256];
        ssize_t n = ::recv(fds[i], buffer, sizeof buffer - 1, 0);
        if (n <= 0) {
          ended[i] = true;
          ++a.refused;
          continue;
        }
        buffer[n] = '\0';
        if (std::strncmp(buffer, "{\"event\":\"status\"", 17) == 0) {
          ++a.served;
        } else {
          ++a.silent;
        }
      }
      writeAll(report, &a, sizeof a);
    }
    ::_exit(0);
  }

  pid_t pid_ = -1;
  int control_ = -1;
  int report_ = -1;
};

// What asking the service for its status and then to stop, as uid, went like: 0 when both
// were answered as on an idle service, else the step that failed.
int askStatusAndStop(const std::string& path, uid_t uid) {
  pid_t child = ::fork();
  if (child == 0) {
    if (!becomeUser(uid)) ::_exit(2);
    int fd = dialSocket(path.c_str());
    if (fd < 0) ::_exit(3);
    // Lines as they come, up to the one that starts with want.
    static char buffer[65536];
    std::size_t have = 0;
    auto await = [&](const char* want) {
      for (;;) {
        for (char* line = buffer; line < buffer + have;) {
          char* end = static_cast<char*>(std::memchr(line, '\n', buffer + have - line));
          if (end == nullptr) break;
          if (std::strncmp(line, want, std::strlen(want)) == 0) return true;
          line = end + 1;
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0 || have == sizeof buffer) return false;
        ssize_t n = ::recv(fd, buffer + have, sizeof buffer - have, 0);
        if (n <= 0) return false;
        have += static_cast<std::size_t>(n);
      }
    };
    if (!await(R"({"event":"status","status":{"state":"disconnected"}})")) ::_exit(4);
    const char status[] = "{\"id\":1,\"method\":\"status\"}\n";
    writeAll(fd, status, sizeof status - 1);
    if (!await(R"({"id":1,"result":{"state":"disconnected"}})")) ::_exit(5);
    const char stop[] = "{\"id\":2,\"method\":\"stop\"}\n";
    writeAll(fd, stop, sizeof stop - 1);
    if (!await(R"({"id":2,"result":null})")) ::_exit(6);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The numbers of a process's open descriptors.
std::vector<int> descriptorsOf(pid_t pid) {
  std::vector<int> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    out.push_back(std::stoi(e.path().filename().string()));
  }
  return out;
}

int threadsOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return -1;
}

bool setSoftDescriptorLimit(pid_t pid, rlim_t soft) {
  rlimit old{};
  if (::prlimit(pid, RLIMIT_NOFILE, nullptr, &old) != 0) return false;
  rlimit now{soft, old.rlim_max};
  return ::prlimit(pid, RLIMIT_NOFILE, &now, nullptr) == 0;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class ControlChannelCrowdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = testing::NetnsUnavailable()) GTEST_SKIP() << *why;
    if (std::getenv("KESTRUNE_VPN") == nullptr) GTEST_SKIP() << "KESTRUNE_VPN names no program";
    auto ns = testing::Netns::Create("kcc");
    ASSERT_TRUE(ns) << ns.error().text();
    ns_ = std::move(*ns);
    // Readable by the test users, who connect to the socket in it.
    work_ = fs::temp_directory_path() / ("kestrune-crowd-" + std::to_string(::getpid()));
    fs::remove_all(work_);
    fs::create_directories(work_);
    fs::permissions(work_, fs::perms(0755));
    address_ = (work_ / "vpn.sock").string();
    // The shell prints its process id, which the service keeps when it takes the shell's place.
    service_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{
            "/bin/sh", "-c",
            "echo $$; exec " + ns_->ExecPrefix() + std::getenv("KESTRUNE_VPN") + " run"},
        std::vector<std::string>{kPath, "KESTRUNE_VPN_ADDRESS=" + address_,
                                 "TMPDIR=" + work_.string()});
    std::optional<std::string> pid = service_->line(10s);
    ASSERT_TRUE(pid);
    pid_ = std::stoi(*pid);
    ASSERT_TRUE(service_->awaitOutput("KestruneVPN.info(1): started\n", 10s)) << service_->out();
  }

  void TearDown() override {
    service_.reset();
    ns_.reset();
    std::error_code ec;
    if (!work_.empty()) fs::remove_all(work_, ec);
  }

  bool serviceRuns() { return ::kill(pid_, 0) == 0; }

  std::unique_ptr<testing::Netns> ns_;
  fs::path work_;
  std::string address_;
  std::unique_ptr<ChildProcess> service_;
  pid_t pid_ = -1;
};

TEST_F(ControlChannelCrowdTest, RootAndAnotherUserAreServedWhileTwoUsersCrowdTheChannel) {
  ASSERT_TRUE(setSoftDescriptorLimit(pid_, kDescriptors));
  const std::size_t idle = descriptorsOf(pid_).size();
  const int idleThreads = threadsOf(pid_);

  // Two users each open more connections than their limit; together far more than the
  // service has descriptors for.
  Crowd nobody(address_, 65534, kCrowd);
  Crowd other(address_, 65533, kCrowd);
  ASSERT_EQ(nobody.connected(), kCrowd);
  ASSERT_EQ(other.connected(), kCrowd);
  for (Crowd* crowd : {&nobody, &other}) {
    Crowd::Answers a = crowd->answers(10s);
    EXPECT_EQ(a.served, kPerUser);
    EXPECT_EQ(a.refused, kCrowd - kPerUser);
    EXPECT_EQ(a.silent, 0);
  }
  const std::size_t crowded = descriptorsOf(pid_).size();
  std::cout << "connections opened: " << 2 * kCrowd << " by two users (" << kCrowd
            << " each); per-user limit " << kPerUser << "; service descriptors: " << idle
            << " idle, " << crowded << " while crowded, soft limit " << kDescriptors
            << "; service threads while crowded: " << threadsOf(pid_) << "\n";
  EXPECT_LT(crowded, kDescriptors);

  // An idle connection holds no thread: once the threads the service keeps for a while after
  // use have ended, it has about as many as before the crowd came (one more waits for input on
  // all the connections, and the controller may have started its network timer meanwhile).
  int threads = threadsOf(pid_);
  for (int i = 0; i < 300 && threads > idleThreads + 2; ++i) {
    std::this_thread::sleep_for(100ms);
    threads = threadsOf(pid_);
  }
  std::cout << "service threads: " << idleThreads << " before, " << threads << " with "
            << 2 * kPerUser << " idle connections open\n";
  EXPECT_LE(threads, idleThreads + 2);

  EXPECT_EQ(askStatusAndStop(address_, 0), 0) << "root";
  EXPECT_EQ(askStatusAndStop(address_, 1001), 0) << "a second user";

  // One line for each crowding user, not one for each refused connection.
  const std::string log = service_->out();
  EXPECT_EQ(occurrences(log, "user 65534"), 1u) << log;
  EXPECT_EQ(occurrences(log, "user 65533"), 1u) << log;

  EXPECT_TRUE(serviceRuns());
  service_->signal(SIGTERM);
  EXPECT_EQ(service_->wait(), 0);
  EXPECT_EQ(service_->out().find("serving: "), std::string::npos) << service_->out();
}

TEST_F(ControlChannelCrowdTest, RunningOutOfDescriptorsPausesAcceptingAndNothingElse) {
  Crowd first(address_, 65534, kPerUser);
  ASSERT_EQ(first.connected(), kPerUser);
  ASSERT_EQ(first.answers(10s).served, kPerUser);

  // Room for three more descriptors, no more: the lowest free numbers are what the next ones
  // would get.
  std::vector<int> used = descriptorsOf(pid_);
  rlim_t limit = 0;
  for (int free = 0; free < 3; ++limit) {
    if (std::find(used.begin(), used.end(), int(limit)) == used.end()) ++free;
  }
  ASSERT_TRUE(setSoftDescriptorLimit(pid_, limit));
  Crowd second(address_, 1000, 8);
  ASSERT_EQ(second.connected(), 8);
  ASSERT_TRUE(service_->awaitOutput("accepting connections paused: ", 10s))
      << "the service ran out of descriptors: " << service_->out();
  EXPECT_TRUE(serviceRuns());

  // With descriptors to spare again, the waiting connections are taken, and those served all
  // along are still open.
  ASSERT_TRUE(setSoftDescriptorLimit(pid_, kDescriptors));
  Crowd::Answers late = second.answers(10s);
  EXPECT_EQ(late.served, 8);
  EXPECT_EQ(late.silent, 0);
  EXPECT_EQ(first.answers(0ms).silent, kPerUser) << "still open, nothing more sent";
  std::cout << "descriptor limit lowered to " << limit << " with " << used.size()
            << " open; 8 connections waited and were all served once it rose again\n";

  EXPECT_EQ(askStatusAndStop(address_, 0), 0) << "root";
  const std::string log = service_->out();
  EXPECT_EQ(occurrences(log, "accepting connections paused: "), 1u)
      << "one line for the whole shortage: " << log;
  EXPECT_EQ(log.find("serving: "), std::string::npos) << log;
  EXPECT_TRUE(serviceRuns());
  service_->signal(SIGTERM);
  EXPECT_EQ(service_->wait(), 0);
}

}  // namespace
}  // namespace kestrune
