// The service program as a person runs it.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/cmd/testing/child_process.h"

namespace kestrune::vpn {
namespace {

using namespace std::chrono_literals;
using cmd::testing::ChildProcess;

// KESTRUNE_VPN has to name the program under test, as a std::string can't be made from a null
// pointer.
std::string program() { return std::getenv("KESTRUNE_VPN"); }

TEST(ProgramRunTest, UsageAndTheServiceCommandOutsideSystemd) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{}, {"status"}, {"run", "now"}}) {
    std::vector<std::string> argv{program()};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess p(argv, {});
    EXPECT_EQ(p.wait(), 2);
    EXPECT_EQ(p.err(), "usage: kestrune-vpn install|uninstall|service|run\n");
    EXPECT_EQ(p.out(), "");
  }
  ChildProcess service({program(), "service"}, {});
  EXPECT_EQ(service.wait(), 1);
  EXPECT_EQ(service.err(), "not started by systemd: NOTIFY_SOCKET is not set\n");
}

TEST(ProgramRunTest, ASecondServiceOnATakenAddressFails) {
  // The process id keeps test runs at the same time on separate sockets.
  const std::string address = (std::filesystem::temp_directory_path() /
                               ("kestrune-vpn-run-" + std::to_string(::getpid()) + ".sock"))
                                  .string();
  const std::vector<std::string> env{"KESTRUNE_VPN_ADDRESS=" + address};
  ChildProcess first({program(), "run"}, env);
  // Execute logs "started" only after Listen has succeeded, so from here on the address is surely
  // taken when the second service tries it.
  ASSERT_TRUE(first.awaitOutput("KestruneVPN.info(1): started\n", 10s)) << first.out();

  ChildProcess second({program(), "run"}, env);
  EXPECT_EQ(second.wait(), 1);
  // Only the start of the line is compared, since the system's own error text follows.
  const std::string line = "KestruneVPN.error(1): listening on " + address + ": ";
  EXPECT_EQ(second.out().rfind(line, 0), 0u) << second.out();
  EXPECT_EQ(second.out().find("started"), std::string::npos);
  // The log entry goes to standard output, while CommandLine writes the returned error to standard
  // error.
  EXPECT_FALSE(second.err().empty()) << "the failure is also on standard error";

  first.signal(SIGTERM);
  EXPECT_EQ(first.wait(), 0);
  const std::string out = first.out();
  // The 30 characters are the whole last line, its line end and the one before it, so "stopped" is
  // the final entry on a line of its own.
  EXPECT_EQ(out.substr(out.size() - 30), "\nKestruneVPN.info(1): stopped\n") << out;
  EXPECT_FALSE(std::filesystem::exists(address));
}

TEST(ProgramRunTest, AnInterruptStopsTheForegroundService) {
  const std::string address = (std::filesystem::temp_directory_path() /
                               ("kestrune-vpn-int-" + std::to_string(::getpid()) + ".sock"))
                                  .string();
  ChildProcess p({program(), "run"}, {"KESTRUNE_VPN_ADDRESS=" + address});
  ASSERT_TRUE(p.awaitOutput("started\n", 10s)) << p.out();
  p.signal(SIGINT);
  EXPECT_EQ(p.wait(), 0);
  EXPECT_NE(p.out().find("KestruneVPN.info(1): stopped\n"), std::string::npos) << p.out();
  EXPECT_EQ(p.err(), "");
}

// systemd's side of a notify service: a datagram socket named by NOTIFY_SOCKET.
class NotifySocket {
 public:
  explicit NotifySocket(std::string path) : path_(std::move(path)) {
    // A datagram socket keeps message borders, so each recv gives exactly one notification even
    // when several are waiting.
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    ::unlink(path_.c_str());
    // bind fails on a path that exists, which is why a leftover socket file is removed first.
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  }
  ~NotifySocket() {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  // The next message, or "" after timeout.
  std::string next(std::chrono::milliseconds timeout) {
    pollfd p{fd_, POLLIN, 0};
    // poll gives 0 on a timeout and -1 on an error; both end as "".
    if (::poll(&p, 1, int(timeout.count())) != 1) return "";
    char buffer[4096];
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, std::size_t(n)) : "";
  }

 private:
  std::string path_;
  int fd_ = -1;
};

TEST(ProgramRunTest, AsAServiceItTellsSystemdAndLogsToTheJournal) {
  const auto dir = std::filesystem::temp_directory_path();
  const std::string id = std::to_string(::getpid());
  const std::string address = (dir / ("kestrune-vpn-svc-" + id + ".sock")).string();
  // Bound before the child starts, or its READY=1 would find no receiver.
  NotifySocket systemd((dir / ("kestrune-vpn-notify-" + id)).string());
  ChildProcess p({program(), "service"},
                 {"KESTRUNE_VPN_ADDRESS=" + address,
                  "NOTIFY_SOCKET=" + (dir / ("kestrune-vpn-notify-" + id)).string()});
  EXPECT_EQ(systemd.next(10s), "READY=1");
  EXPECT_TRUE(std::filesystem::exists(address)) << "ready once the control socket listens";
  // READY=1 is sent before "started" is logged, so the signal may come between the two. It stays
  // blocked until Next takes it, and the log still begins with "started".
  p.signal(SIGTERM);
  EXPECT_EQ(systemd.next(10s), "STOPPING=1");
  EXPECT_EQ(p.wait(), 0);
  EXPECT_EQ(p.out(), "");
  const std::string err = p.err();
  EXPECT_EQ(err.rfind("<6>started\n", 0), 0u) << err;
  // The last 12 characters are "<6>stopped" with a line end on either side, so nothing is logged
  // after it.
  EXPECT_EQ(err.substr(err.size() - 12), "\n<6>stopped\n") << err;
}

}  // namespace
}  // namespace kestrune::vpn
