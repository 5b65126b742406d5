// The Unix socket channel: bytes both ways, waiting for input, the socket file, who connects.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <thread>

#include "core/service/protocol/address.h"
#include "core/service/protocol/framing.h"
#include "core/service/protocol/tests/input_calls.h"
#include "core/service/protocol/transport.h"

namespace kestrune::service {
namespace {

// Gives each test a fresh temporary directory, so the socket path starts out free. The path is
// unlinked before the directory goes, because rmdir removes only empty directories.
class SocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, since mkdtemp puts the generated name in place of the X's.
    char dir[] = "/tmp/kestrune-sock-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
    path_ = dir_ + "/vpn.sock";
  }
  void TearDown() override {
    ::unlink(path_.c_str());
    ::rmdir(dir_.c_str());
  }

  // A connected client socket, or -1.
  int dial() {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds; addr was zeroed, so the path stays
    // terminated.
    std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  std::string dir_;
  std::string path_;
};

TEST_F(SocketTest, CarriesBytesBothWaysAndEndsOnClose) {
  auto listener = Listen(path_);
  ASSERT_TRUE(listener) << listener.error().text();
  struct stat st;
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u);

  // The kernel completes the connect from the listen queue, so one thread can dial first and
  // accept afterwards.
  int client = dial();
  ASSERT_GE(client, 0);
  auto conn = (*listener)->Accept();
  ASSERT_TRUE(conn && *conn);
  ASSERT_TRUE((*conn)->Write("hello\n"));
  char buf[16];
  ASSERT_EQ(::read(client, buf, sizeof buf), 6);
  ASSERT_EQ(::write(client, "hi", 2), 2);
  auto n = (*conn)->Read(buf, sizeof buf);
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string(buf, *n), "hi");

  // Close from another thread wakes a blocked read; the client sees the end.
  std::thread closer([&] {
    // Gives the main thread time to block in Read. Should Close win the race, the read still ends,
    // so the checks hold in either order.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    (*conn)->Close();
  });
  n = (*conn)->Read(buf, sizeof buf);
  closer.join();
  EXPECT_TRUE(!n || *n == 0);
  EXPECT_EQ(::read(client, buf, sizeof buf), 0);
  ::close(client);
}

// Waiting for input without a thread: each wait is called back once, for input or for the end,
// and the same connection may wait again.
TEST_F(SocketTest, AwaitsInputWithoutAThreadAgainAndAgain) {
  auto listener = Listen(path_);
  ASSERT_TRUE(listener);
  int client = dial();
  ASSERT_GE(client, 0);
  auto accepted = (*listener)->Accept();
  ASSERT_TRUE(accepted && *accepted);
  Conn& conn = **accepted;

  testing::InputCalls calls;
  auto await = [&] { return calls.await(conn); };
  auto calledTimes = [&](int n) { return calls.calledTimes(n); };
  char buf[16];
  // Nothing has been sent yet, so the non-blocking read must report that instead of an end of
  // input.
  auto nothing = conn.ReadNow(buf, sizeof buf);
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().code(), LineReader::kNothingYet);

  // Round 1 adds the descriptor to epoll, rounds 2 and 3 re-arm it. The count is cumulative, so
  // round 2 waits for two calls in total. Reading the byte matters: one left behind would fire the
  // next wait at once.
  for (int round = 1; round <= 3; ++round) {
    ASSERT_TRUE(await());
    ASSERT_EQ(::write(client, "x", 1), 1);
    ASSERT_TRUE(calledTimes(round)) << round;
    auto n = conn.ReadNow(buf, sizeof buf);
    ASSERT_TRUE(n && *n == 1) << round;
  }
  // The fourth wait gets no byte; the shutdown done by Close is what wakes it.
  ASSERT_TRUE(await());
  conn.Close();
  ASSERT_TRUE(calledTimes(4)) << "closing the connection ends the wait";
  auto end = conn.ReadNow(buf, sizeof buf);
  EXPECT_TRUE(end && *end == 0);
  ::close(client);
}

TEST_F(SocketTest, CloseEndsAcceptAndRemovesTheSocketFile) {
  auto listener = Listen(path_);
  ASSERT_TRUE(listener);
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    (*listener)->Close();
  });
  auto conn = (*listener)->Accept();
  closer.join();
  // A closed listener is a success holding a null connection, not an error.
  ASSERT_TRUE(conn);
  EXPECT_EQ(*conn, nullptr);
  EXPECT_NE(::access(path_.c_str(), F_OK), 0);
}

TEST_F(SocketTest, ReplacesAStaleSocketButNotALiveOne) {
  {
    // A socket file left behind by a listener that is gone.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    // Bound but never listened on: closing the descriptor leaves the file, and a connect to it is
    // refused, which is how Listen recognises it as stale.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
  }
  auto first = Listen(path_);
  ASSERT_TRUE(first) << first.error().text();
  // Listen's probe connects to the first listener, so this fails before bind and leaves the socket
  // file in place.
  auto second = Listen(path_);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().text(), "bind: address already in use");
  EXPECT_GE(dial(), 0) << "the live listener still answers";
}

TEST_F(SocketTest, LeavesAFileThatIsNotASocket) {
  std::ofstream(path_) << "data";
  EXPECT_FALSE(Listen(path_));
  std::ifstream in(path_);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "data");
}

TEST_F(SocketTest, PeerCredentialsNameTheUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another uid";
  // mkdtemp creates the directory with mode 0700, which uid 1000 could not pass through to reach
  // the socket.
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  auto listener = Listen(path_);
  ASSERT_TRUE(listener);

  // The accepted connection is destroyed on return, after its credentials were read; that close
  // also ends the child's read further down.
  auto identify = [&]() -> Result<Peer> {
    auto conn = (*listener)->Accept();
    if (!conn) return conn.error();
    return PeerOf(**conn);
  };

  int self = dial();
  Result<Peer> root = identify();
  ASSERT_TRUE(root) << root.error().text();
  EXPECT_EQ(root->User, "0");
  EXPECT_TRUE(root->Admin);
  ::close(self);

  // A process of uid 1000 (no such account is needed).
  pid_t child = ::fork();
  if (child == 0) {
    // The group changes first, because after setuid the process no longer has the right to change
    // it.
    if (::setgid(1000) != 0 || ::setuid(1000) != 0) ::_exit(2);
    int fd = dial();
    if (fd < 0) ::_exit(3);
    char b;
    (void)!::read(fd, &b, 1);
    ::_exit(0);
  }
  Result<Peer> user = identify();
  ASSERT_TRUE(user) << user.error().text();
  EXPECT_EQ(user->User, "1000");
  EXPECT_FALSE(user->Admin);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The default address, in a private mount namespace with its own /run, so the machine's /run
// is never touched.
TEST(DefaultAddress, MakesTheServiceDirectoryAndASocketEveryoneMayOpen) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a private mount namespace";
  // The mounts and the umask change stay in the child. It reports by exit code: 10 means the
  // namespace could not be set up and skips the test, 1 to 6 name the failed check.
  pid_t child = ::fork();
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0) ::_exit(10);
    // Makes the mounts private first, so the tmpfs put over /run does not propagate back to the
    // parent's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(10);
    if (::mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0) ::_exit(10);
    ::umask(077);
    // Under umask 077 a mkdir with 0755 yields 0700, so the modes checked below are reached only
    // through Listen's explicit chmod calls.
    auto listener = Listen(kDefaultAddress);
    if (!listener) ::_exit(1);
    struct stat dir, sock;
    if (::stat("/run/kestrune", &dir) != 0 || ::stat(kDefaultAddress, &sock) != 0) ::_exit(2);
    if (!S_ISDIR(dir.st_mode) || (dir.st_mode & 07777) != 0755 || dir.st_uid != 0) ::_exit(3);
    if (!S_ISSOCK(sock.st_mode) || (sock.st_mode & 0777) != 0666) ::_exit(4);
    if (Listen(kDefaultAddress)) ::_exit(5);  // the live one keeps the path
    (*listener)->Close();
    // Close unlinked the socket file, so the path can be bound again although the first listener
    // object still exists.
    if (!Listen(kDefaultAddress)) ::_exit(6);  // and it is free again once closed
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 10) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "failed check " << WEXITSTATUS(status);
}

TEST(Address, ComesFromTheEnvironmentWhenSet) {
  ::setenv("KESTRUNE_VPN_ADDRESS", "", 1);
  // A variable that is set but empty counts as unset and gives the default path.
  EXPECT_EQ(Address(), "/run/kestrune/vpn.sock");
  ::setenv("KESTRUNE_VPN_ADDRESS", "/tmp/x.sock", 1);
  EXPECT_EQ(Address(), "/tmp/x.sock");
  ::unsetenv("KESTRUNE_VPN_ADDRESS");
  EXPECT_EQ(Address(), "/run/kestrune/vpn.sock");
}

}  // namespace
}  // namespace kestrune::service
