// The relay between a flow of the user-space stack and a socket, where the flow lends its ring
// memory to the socket and the relay copies nothing itself.

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/write.hpp>
#include <functional>

#include "core/engine/common/socket_stream.h"
#include "core/engine/instance/relay.h"
#include "core/engine/netstack/test_peer.h"
#include "core/engine/stats/counting_stream.h"

namespace kestrune::engine::instance {
namespace {

using namespace std::chrono_literals;
using asio::ip::tcp;
using netstack::testing::Bytes;
using netstack::testing::Client;
using netstack::testing::Endpoints;
using netstack::testing::Harness;
using netstack::testing::pattern;

const Endpoints kEnds = Endpoints::v4({10, 0, 0, 2}, 40000, {198, 51, 100, 7}, 443);
const Endpoints kOtherEnds = Endpoints::v4({10, 0, 0, 2}, 40001, {198, 51, 100, 7}, 443);

// One flow of a stack with a hand-moved clock, relayed to a loopback socket through a counting
// stream. The test plays the OS's end of the flow (`os`) and the far end of the socket
// (`remote`). Tiny socket buffers make the relay's socket block soon.
class LentRelay {
 public:
  explicit LentRelay(netstack::StackOptions options = {}, bool tiny_socket_buffers = false)
      : h(options), os(h, kEnds) {
    auto synack = os.connect(1460, 7, 65535);
    stack_scale = static_cast<std::uint8_t>(std::max<int>(synack.tcp.window_scale, 0));
    stack_ack = os.seq;
    stack_window = synack.tcp.window;  // never scaled in a SYN
    os_expect = os.ack;
    h.take();

    tcp::acceptor acceptor(h.io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    if (tiny_socket_buffers) acceptor.set_option(tcp::socket::receive_buffer_size(4096));
    tcp::socket ours(h.io);  // the relay's end
    ours.connect(acceptor.local_endpoint());
    if (tiny_socket_buffers) ours.set_option(tcp::socket::send_buffer_size(4096));
    remote = acceptor.accept();
    server = std::make_unique<stats::CountingStream>(
        std::make_unique<SocketStream>(std::move(ours)), &up, &down);
    asio::co_spawn(
        h.io,
        [this]() -> asio::awaitable<void> {
          co_await relay(*h.streams[0], *server, 30s);
          relayed = true;
        },
        asio::detached);
  }

  netstack::ChunkPool& pool() { return h.stack->chunk_pool(); }

  // Runs the relay and the sockets for a moment, then takes what the stack sent the OS: data is
  // collected and acknowledged unless the OS holds its acknowledgements back.
  void step() {
    h.io.run_for(1ms);
    h.io.restart();
    bool owed = false;
    for (auto& s : h.take()) {
      if (s.dst_port != kEnds.src_port) continue;  // another flow's
      if (s.tcp.flags & netstack::kRst) os_got_reset = true;
      stack_ack = s.tcp.ack;
      stack_window = std::uint32_t{s.tcp.window} << stack_scale;
      if (!s.payload.empty() && s.tcp.seq == os_expect) {
        to_os.insert(to_os.end(), s.payload.begin(), s.payload.end());
        os_expect += static_cast<std::uint32_t>(s.payload.size());
        owed = true;
      }
      if ((s.tcp.flags & netstack::kFin) &&
          s.tcp.seq + static_cast<std::uint32_t>(s.payload.size()) == os_expect) {
        os_got_fin = true;
        os_expect += 1;
        owed = true;
      }
    }
    if (owed && !os_holds_acks) os.ack_to(os_expect);
  }

  bool run_until(const std::function<bool()>& done, std::chrono::seconds limit = 20s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline) step();
    return done();
  }

  // The OS sends data from where it stopped, in segments as the stack's window lets it, the
  // relay running meanwhile; false when the window stayed shut for `stall`.
  bool os_sends(const Bytes& data, std::size_t segment, std::chrono::milliseconds stall = 10s) {
    auto since = std::chrono::steady_clock::now();
    while (os_sent < data.size()) {
      std::size_t n = std::min(segment, data.size() - os_sent);
      if (os.seq + n - stack_ack <= stack_window) {
        os.data(Bytes(data.begin() + os_sent, data.begin() + os_sent + n));
        os_sent += n;
        since = std::chrono::steady_clock::now();
        continue;
      }
      if (std::chrono::steady_clock::now() - since > stall) return false;
      step();
    }
    return true;
  }

  void remote_reads() {
    asio::co_spawn(
        h.io,
        [this]() -> asio::awaitable<void> {
          std::uint8_t buf[65536];
          for (;;) {
            asio::error_code ec;
            std::size_t n = co_await remote.async_read_some(
                asio::buffer(buf), asio::redirect_error(asio::use_awaitable, ec));
            at_remote.insert(at_remote.end(), buf, buf + n);
            if (ec) break;
          }
          remote_ended = true;
        },
        asio::detached);
  }

  void remote_writes(Bytes data, bool then_shutdown) {
    asio::co_spawn(
        h.io,
        [this, data = std::move(data), then_shutdown]() -> asio::awaitable<void> {
          asio::error_code ec;
          co_await asio::async_write(remote, asio::buffer(data),
                                     asio::redirect_error(asio::use_awaitable, ec));
          if (then_shutdown) remote.shutdown(tcp::socket::shutdown_send, ec);
        },
        asio::detached);
  }

  Harness h;
  Client os;
  tcp::socket remote{h.io};
  stats::Counter up, down;
  std::unique_ptr<Stream> server;
  bool relayed = false;

  std::uint8_t stack_scale = 0;
  std::uint32_t stack_ack = 0, stack_window = 0, os_expect = 0;
  std::size_t os_sent = 0;
  bool os_holds_acks = false, os_got_fin = false, os_got_reset = false;
  Bytes to_os;
  Bytes at_remote;
  bool remote_ended = false;
};

Bytes head(const Bytes& b, std::size_t n) {
  return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(std::min(n, b.size())));
}

TEST(LentRelay, CarriesBytesIntactBothWaysAndPassesBothHalfClosesOn) {
  // Rings of one, two and sixteen chunks; sizes and segments that are no multiple of a chunk,
  // so the lent pieces wrap around the ring and start and end inside chunks.
  struct Case {
    std::size_t ring, upload, segment, download;
  };
  for (const Case& c :
       {Case{16 * 1024, 100'003, 1000, 90'001}, Case{32 * 1024, 300'007, 1460, 200'003},
        Case{256 * 1024, 1'500'001, 1460, 1'200'007}}) {
    SCOPED_TRACE(c.ring);
    netstack::StackOptions o;
    o.tcp_receive_buffer = o.tcp_send_buffer = c.ring;
    LentRelay r(o);
    Bytes upload = pattern(c.upload, 3), download = pattern(c.download, 11);
    r.remote_reads();
    r.remote_writes(download, true);
    ASSERT_TRUE(r.os_sends(upload, c.segment));
    r.os.fin();
    ASSERT_TRUE(r.run_until([&] { return r.remote_ended && r.os_got_fin && r.relayed; }));
    EXPECT_EQ(r.at_remote, upload);
    EXPECT_EQ(r.to_os, download);
    EXPECT_EQ(r.up.value(), static_cast<std::int64_t>(c.upload));
    EXPECT_EQ(r.down.value(), static_cast<std::int64_t>(c.download));
    r.h.streams[0]->close();
    EXPECT_EQ(r.pool().in_use(), 0u);
  }
}

TEST(LentRelay, WaitsWhileTheOtherSideIsFullAndResumes) {
  {  // Upload: nobody reads the far end, so the socket fills, then the flow's ring.
    LentRelay r({}, true);
    Bytes upload = pattern(2'000'003, 5);
    r.remote_writes({}, true);
    EXPECT_FALSE(r.os_sends(upload, 1460, 300ms));
    EXPECT_LT(r.up.value(), 1'000'000);
    EXPECT_GT(r.pool().in_use(), 0u);  // what the socket did not take yet
    r.remote_reads();
    ASSERT_TRUE(r.os_sends(upload, 1460));
    r.os.fin();
    ASSERT_TRUE(r.run_until([&] { return r.remote_ended && r.relayed; }));
    EXPECT_EQ(r.at_remote, upload);
    EXPECT_EQ(r.up.value(), static_cast<std::int64_t>(upload.size()));
  }
  {  // Download: the OS acknowledges nothing, so the flow's send ring fills.
    LentRelay r;
    Bytes download = pattern(2'000'003, 7);
    r.os_holds_acks = true;
    r.remote_writes(download, true);
    for (int i = 0; i < 200; ++i) r.step();
    EXPECT_LT(r.down.value(), 1'000'000);
    EXPECT_GT(r.pool().in_use(), 0u);
    r.os_holds_acks = false;
    r.os.ack_to(r.os_expect);
    ASSERT_TRUE(r.run_until([&] { return r.os_got_fin; }));
    EXPECT_EQ(r.to_os, download);
    EXPECT_EQ(r.down.value(), static_cast<std::int64_t>(download.size()));
    r.os.fin();
    ASSERT_TRUE(r.run_until([&] { return r.relayed; }));
  }
}

// The OS resets the flow while the relay waits on the socket: the flow's chunks go back to the
// pool and may hold another flow's bytes when the socket is ready again.
TEST(LentRelay, AFlowResetWhileTheRelayWaitsOnTheSocketEndsTheRelay) {
  {  // Upload, waiting until the socket takes more.
    LentRelay r({}, true);
    Bytes upload = pattern(1'000'003, 5);
    EXPECT_FALSE(r.os_sends(upload, 1460, 300ms));
    EXPECT_GT(r.pool().in_use(), 0u);
    r.os.rst();
    EXPECT_EQ(r.pool().in_use(), 0u);
    Client other(r.h, kOtherEnds);
    other.connect();
    for (int i = 0; i < 40; ++i) other.data(pattern(1460, 99));
    EXPECT_GT(r.pool().in_use(), 0u);
    r.remote_reads();
    ASSERT_TRUE(r.run_until([&] { return r.remote_ended && r.relayed; }));
    EXPECT_EQ(r.at_remote, head(upload, r.at_remote.size()));
    r.h.streams[1]->close();
    EXPECT_EQ(r.pool().in_use(), 0u);
  }
  {  // Download, waiting for the socket to be readable, after the OS finished sending.
    LentRelay r;
    r.remote_reads();
    r.os.fin();
    ASSERT_TRUE(r.run_until([&] { return r.remote_ended; }));
    for (int i = 0; i < 20; ++i) r.step();
    EXPECT_EQ(r.pool().in_use(), 0u);  // an idle flow holds no memory while the relay waits
    r.os.rst();
    r.remote_writes(pattern(300'000, 1), false);
    ASSERT_TRUE(r.run_until([&] { return r.relayed; }));
    EXPECT_TRUE(r.to_os.empty());
    EXPECT_EQ(r.pool().in_use(), 0u);
  }
  {  // Download, waiting for room in the flow's ring.
    LentRelay r;
    r.os_holds_acks = true;
    r.remote_writes(pattern(2'000'000, 1), false);
    for (int i = 0; i < 100; ++i) r.step();
    EXPECT_GT(r.pool().in_use(), 0u);
    r.os.rst();
    EXPECT_EQ(r.pool().in_use(), 0u);
    ASSERT_TRUE(r.run_until([&] { return r.relayed; }));
  }
}

}  // namespace
}  // namespace kestrune::engine::instance
