// Dial and Bridge over a real control channel.
#include "core/bridge/bridge.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "core/bridge/dial.h"
#include "core/service/protocol/framing.h"
#include "core/service/testing/channel_address.h"

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace kestrune::service {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string testAddress() { return testing::TestChannelAddress("kestrune-bridge-test"); }

// The bytes repeat only every 251 places, which does not divide the 64 KiB copy size, so a lost,
// doubled or swapped block shows up in the comparison. With seed 1 the first values are 1, 132 and
// 12. The seed makes the two directions differ. The size must be above 0, because the last byte is
// replaced.
std::string pattern(std::size_t size, char seed) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + seed) % 251);
  s.back() = '\n';
  return s;
}

// Stops once atLeast bytes are in, or at the end of the connection, and may return more than asked
// because whole chunks are appended. A peer that keeps the connection open needs a count; the
// default reads until it closes.
Result<std::string> readAll(Conn& c, std::size_t atLeast = SIZE_MAX) {
  std::string out;
  char chunk[65536];
  while (out.size() < atLeast) {
    Result<std::size_t> n = c.Read(chunk, sizeof chunk);
    if (!n) return n.error();
    if (*n == 0) break;
    out.append(chunk, *n);
  }
  return out;
}

// Input that gives its bytes and then either ends or waits until released.
class TestSource : public Source {
 public:
  TestSource(std::string bytes, bool endAfter) : bytes_(std::move(bytes)), end_(endAfter) {}
  Result<std::size_t> Read(char* data, std::size_t size) override {
    std::unique_lock lock(mu_);
    if (pos_ == bytes_.size()) {
      // With endAfter set this passes at once. Otherwise it blocks like an open but silent
      // standard input until release(). Later reads give 0 again, since the position stays at the
      // end.
      cv_.wait(lock, [&] { return end_; });
      return std::size_t{0};
    }
    std::size_t n = std::min(size, bytes_.size() - pos_);
    std::memcpy(data, bytes_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  void release() {
    {
      // The flag changes under the lock, so a reader that has just checked it and is about to
      // sleep can't miss the wake-up.
      std::lock_guard lock(mu_);
      end_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::string bytes_;
  std::size_t pos_ = 0;
  bool end_;
};

// Collects what the relay writes, or refuses every write. The lock is needed because the relay
// writes from its own thread while the test asks for the bytes.
class TestSink : public Sink {
 public:
  explicit TestSink(bool fails = false) : fails_(fails) {}
  Result<void> Write(std::string_view data) override {
    if (fails_) return Error("write standard output: Broken pipe");
    std::lock_guard lock(mu_);
    bytes_.append(data);
    return ok();
  }
  std::string bytes() {
    std::lock_guard lock(mu_);
    return bytes_;
  }

 private:
  std::mutex mu_;
  std::string bytes_;
  bool fails_;
};

// Listens as soon as it is built, so a test may dial before its service thread reaches accept().
struct Server {
  Server() : address(testAddress()) {
    auto l = Listen(address);
    EXPECT_TRUE(l) << l.error().text();
    listener = std::move(*l);
  }
  std::shared_ptr<Conn> accept() {
    auto c = listener->Accept();
    EXPECT_TRUE(c && *c);
    return std::shared_ptr<Conn>(std::move(*c));
  }
  std::string address;
  std::unique_ptr<Listener> listener;
};

// The one second bound is far below the default limit of five, so it shows that a missing service
// is not retried as a busy one would be.
TEST(DialTest, NoServiceFailsAtOnce) {
  std::string missing = testAddress();
  auto began = Clock::now();
  auto conn = Dial(missing);
  ASSERT_FALSE(conn);
  EXPECT_LT(Clock::now() - began, 1s);
  EXPECT_NE(conn.error().text().find(missing), std::string::npos) << conn.error().text();
}

// The dialed connection carries a request and its response, and closing it wakes a read blocked
// on another thread. A connection closed on this side reads as ended (the relay's reader may
// come after its writer closed) and refuses writes.
TEST(DialTest, CarriesARequestAndItsResponseAndClosesUnderABlockedRead) {
  Server server;
  std::promise<void> secondTaken;
  std::thread service([&] {
    std::shared_ptr<Conn> c = server.accept();
    LineReader requests([&](char* data, std::size_t size) { return c->Read(data, size); });
    std::optional<std::string_view> request = requests.Next();
    ASSERT_TRUE(request);
    EXPECT_EQ(*request, "{\"id\":1,\"method\":\"status\"}");
    ASSERT_TRUE(c->Write("{\"id\":1,\"result\":{}}\n"));
    EXPECT_FALSE(requests.Next()) << "the client closed";
    std::shared_ptr<Conn> second = server.accept();
    secondTaken.set_value();
    Result<std::string> rest = readAll(*second);
    ASSERT_TRUE(rest) << rest.error().text();
    EXPECT_EQ(*rest, "");
  });
  auto conn = Dial(server.address);
  ASSERT_TRUE(conn) << conn.error().text();
  Conn& c = **conn;
  ASSERT_TRUE(c.Write("{\"id\":1,\"method\":\"status\"}\n"));
  LineReader responses([&](char* data, std::size_t size) { return c.Read(data, size); });
  std::optional<std::string_view> response = responses.Next();
  ASSERT_TRUE(response) << responses.Error().text();
  EXPECT_EQ(*response, "{\"id\":1,\"result\":{}}");

  // The pause gives the main thread time to block in Read. If the close came first after all, the
  // read would still give 0, so the timing can't fail the test.
  std::thread closer([&] {
    std::this_thread::sleep_for(50ms);
    c.Close();
  });
  char buf[16];
  Result<std::size_t> blocked = c.Read(buf, sizeof buf);
  closer.join();
  ASSERT_TRUE(blocked) << blocked.error().text();
  EXPECT_EQ(*blocked, 0u);

  auto second = Dial(server.address);
  ASSERT_TRUE(second) << second.error().text();
  // A Windows pipe client that is gone before the service takes it never reaches the service.
  secondTaken.get_future().wait();
  (*second)->Close();
  Result<std::size_t> after = (*second)->Read(buf, sizeof buf);
  ASSERT_TRUE(after) << after.error().text();
  EXPECT_EQ(*after, 0u);
  EXPECT_FALSE((*second)->Write("x\n"));
  service.join();
}

#ifndef _WIN32
// A Unix socket bound to path (the socket file exists from now on); -1 when that fails.
int boundSocket(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The struct starts zeroed and at most all but its last byte is copied, so the path stays
  // terminated.
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
  return fd;
}

// Closing a bound socket leaves its file behind, so the connect finds the file but is refused.
// That has to be reported at once, like a missing file, and not retried.
TEST(DialTest, ASocketFileWithoutListenerIsNoService) {
  std::string path = testAddress();
  int fd = boundSocket(path);
  ASSERT_GE(fd, 0);
  ::close(fd);  // the file stays, nobody listens
  auto began = Clock::now();
  auto conn = Dial(path);
  ASSERT_FALSE(conn);
  EXPECT_LT(Clock::now() - began, 1s);
  EXPECT_NE(conn.error().text().find("refused"), std::string::npos) << conn.error().text();
  ::unlink(path.c_str());
}

TEST(DialTest, ABusyServiceIsTriedAgainUntilTheLimit) {
  std::string path = testAddress();
  int fd = boundSocket(path);
  ASSERT_GE(fd, 0);
  // Even the smallest backlog can let a connection in, so the loop below dials until it is turned
  // away instead of assuming a number.
  ASSERT_EQ(::listen(fd, 0), 0);
  // Fill the queue of a listener that doesn't accept.
  std::vector<std::unique_ptr<Conn>> queued;
  for (;;) {
    // With a limit of 0 the first busy answer is final: the next try, 10 ms later, would already
    // be past the deadline.
    auto c = Dial(path, 0ms);
    if (!c) break;
    queued.push_back(std::move(*c));
    // Ends the loop if the queue never fills.
    ASSERT_LT(queued.size(), 100u);
  }
  auto began = Clock::now();
  auto busy = Dial(path, 300ms);
  ASSERT_FALSE(busy);
  // Dial gives up as soon as another pause would pass the deadline, so a 300 ms limit may end
  // after just over 290 ms.
  EXPECT_GE(Clock::now() - began, 300ms - kDialRetry);
  EXPECT_NE(busy.error().text().find("busy"), std::string::npos) << busy.error().text();

  // Once the service takes a connection off the queue, a waiting dial gets through.
  std::thread taker([&] {
    // Long enough for the dial below to find the queue full first, and well within its three
    // seconds.
    std::this_thread::sleep_for(100ms);
    int c = ::accept(fd, nullptr, nullptr);
    EXPECT_GE(c, 0);
    ::close(c);
  });
  auto later = Dial(path, 3s);
  taker.join();
  EXPECT_TRUE(later) << later.error().text();
  ::close(fd);
  ::unlink(path.c_str());
}
#endif

TEST(BridgeTest, MultiMegabyteLinesPassUnchangedBothWays) {
  Server server;
  // Both texts are far larger than the relay's 64 KiB buffer: the 5 MiB one needs at least 80
  // reads. The "\r\n" would show any line ending conversion.
  const std::string up = pattern(3 << 20, 1) + "second line\r\n";
  const std::string down = pattern(5 << 20, 7);
  std::thread service([&] {
    std::shared_ptr<Conn> c = server.accept();
    // The input stays open after its last byte, so the service has to count the bytes; waiting for
    // an end would hang.
    Result<std::string> got = readAll(*c, up.size());
    ASSERT_TRUE(got);
    EXPECT_TRUE(*got == up) << "request bytes changed (" << got->size() << " of " << up.size()
                            << ")";
    ASSERT_TRUE(c->Write(down));
    c->Close();  // the service ends the connection: the relay ends without error
  });
  auto conn = Dial(server.address);
  ASSERT_TRUE(conn) << conn.error().text();
  // This input never ends by itself, so only the service's close can finish the relay. The result
  // is then that of the connection to output copy, which has written everything it read, and the
  // output can be compared right away.
  auto input = std::make_shared<TestSource>(up, false);
  auto output = std::make_shared<TestSink>();
  Result<void> relayed = Bridge(std::move(*conn), input, output);
  service.join();
  EXPECT_TRUE(relayed) << relayed.error().text();
  EXPECT_TRUE(output->bytes() == down) << output->bytes().size() << " of " << down.size();
  // The relay's input thread is detached and still blocked in Read; this lets it finish.
  input->release();
}

// Here the input ends first. Bridge then closes the connection, which is what lets the service's
// readAll return, and the request must still arrive whole.
TEST(BridgeTest, TheEndOfInputEndsTheRelay) {
  Server server;
  std::thread service([&] {
    std::shared_ptr<Conn> c = server.accept();
    Result<std::string> got = readAll(*c);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, "{\"id\":1,\"method\":\"status\"}\n");
  });
  auto conn = Dial(server.address);
  ASSERT_TRUE(conn);
  Result<void> relayed = Bridge(
      std::move(*conn), std::make_shared<TestSource>("{\"id\":1,\"method\":\"status\"}\n", true),
      std::make_shared<TestSink>());
  EXPECT_TRUE(relayed);
  service.join();
}

// The input stays silent and open, so the refused write is what ends the relay, and its error must
// come back unchanged. The service's readAll ends when Bridge closes the connection, so the join
// must come after the relay.
TEST(BridgeTest, AFailedWriteIsTheResult) {
  Server server;
  std::thread service([&] {
    std::shared_ptr<Conn> c = server.accept();
    (void)c->Write("{\"event\":\"status\"}\n");
    (void)readAll(*c);
  });
  auto conn = Dial(server.address);
  ASSERT_TRUE(conn);
  auto input = std::make_shared<TestSource>("", false);
  Result<void> relayed = Bridge(std::move(*conn), input, std::make_shared<TestSink>(true));
  ASSERT_FALSE(relayed);
  EXPECT_EQ(relayed.error().text(), "write standard output: Broken pipe");
  service.join();
  input->release();
}

}  // namespace
}  // namespace kestrune::service
