// The Linux kernel's own TCP/UDP is the peer: a namespace of our own routes everything into a TUN
// device that our stack serves with echo and sink handlers.

#include "core/testing/netns.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <atomic>
#include <future>

#include "core/engine/netstack/stack_impl.h"

namespace kestrune::engine::netstack {
namespace {

using namespace std::chrono_literals;
using asio::ip::tcp;
using asio::ip::udp;

// The destination port selects the handler in SetUp(). Ports without a case of their own are
// echoed too, which the parallel test relies on.
constexpr std::uint16_t kEchoPort = 7;
constexpr std::uint16_t kSinkPort = 9;     // reads slowly, writes nothing
constexpr std::uint16_t kSourcePort = 19;  // writes a lot, reads nothing
constexpr std::uint16_t kResetPort = 13;   // closes at once after the first bytes arrive
// No interface in the namespace holds these addresses, so the default routes send their traffic to
// tun0.
const char* kTarget4 = "198.51.100.10";
const char* kTarget6 = "2001:db8::10";

// i * 7 alone repeats every 256 bytes, so data shifted by a multiple of 256 would look intact. The
// second term changes every 2048 bytes: position 0 gives 0, position 2048 gives 1.
std::uint8_t pattern_at(std::uint64_t i) { return static_cast<std::uint8_t>(i * 7 + (i >> 11)); }

// offset is the position in the whole stream, so sender and checker agree however the data is cut
// into chunks.
void fill(std::uint8_t* p, std::size_t n, std::uint64_t offset) {
  for (std::size_t i = 0; i < n; ++i) p[i] = pattern_at(offset + i);
}

asio::awaitable<void> echo(StreamPtr s) {
  std::vector<std::uint8_t> buf(64 * 1024);
  for (;;) {
    auto n = co_await s->read(asio::buffer(buf));
    if (!n || *n == 0) break;
    // The next read waits for this write, so a peer that does not read its echo also slows down
    // its own upload.
    if (!(co_await s->write(asio::buffer(buf.data(), *n)))) co_return;
  }
  (void)co_await s->shutdown_write();
  // Wait for the peer's close before releasing (close() resets only with unread data).
  s->close();
}

// Takes at most 16 KiB per 2 ms pause, so 4 MiB needs at least 256 reads and roughly half a
// second. That is slow enough for the sender to run into a full window.
asio::awaitable<void> slow_sink(StreamPtr s, std::atomic<std::uint64_t>* received) {
  auto ex = co_await asio::this_coro::executor;
  asio::steady_timer t(ex);
  std::vector<std::uint8_t> buf(16 * 1024);
  for (;;) {
    auto n = co_await s->read(asio::buffer(buf));
    if (!n || *n == 0) break;
    *received += *n;
    t.expires_after(2ms);
    co_await t.async_wait(asio::use_awaitable);
  }
  s->close();
}

// Sends the pattern by stream offset, letting the client check each byte without knowing the chunk
// size.
asio::awaitable<void> source(StreamPtr s, std::uint64_t total) {
  std::vector<std::uint8_t> buf(64 * 1024);
  std::uint64_t sent = 0;
  while (sent < total) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), total - sent));
    fill(buf.data(), n, sent);
    if (!(co_await s->write(asio::buffer(buf.data(), n)))) co_return;
    sent += n;
  }
  (void)co_await s->shutdown_write();
  // Holds the stream until the client sends something, closes or fails, instead of releasing it
  // right after the last write.
  std::uint8_t b[16];
  (void)co_await s->read(asio::buffer(b));
  s->close();
}

asio::awaitable<void> reset_after_first(StreamPtr s) {
  std::uint8_t b[1];
  (void)co_await s->read(asio::buffer(b));  // leaves the rest unread: close() resets
  s->close();
}

// Sends each datagram back to the address receive() reported. An empty datagram does not end the
// loop, since !n tests for failure and not for size.
asio::awaitable<void> udp_echo(PacketConnPtr c) {
  std::vector<std::uint8_t> buf(65536);
  for (;;) {
    Destination to;
    auto n = co_await c->receive(asio::buffer(buf), to);
    if (!n) break;
    if (!(co_await c->send(asio::buffer(buf.data(), *n), to))) break;
  }
}

class NetnsStack : public ::testing::Test {
 protected:
  // The order matters: the device must exist before it is configured, and the link must be up
  // before routes can use it. The io thread starts last, when everything it touches is in place.
  void SetUp() override {
    // TearDown() still runs after a skip or a failed assertion, so it must cope with members that
    // were never set.
    if (auto why = kestrune::testing::NetnsUnavailable()) GTEST_SKIP() << *why;
    auto made = kestrune::testing::Netns::Create("kstk");
    ASSERT_TRUE(made.ok()) << made.error().text();
    ns_ = std::move(*made);
    auto fd = ns_->Run([] { return kestrune::testing::OpenTun("tun0"); });
    ASSERT_TRUE(fd.ok()) << fd.error().text();
    tun_ = std::make_unique<asio::posix::stream_descriptor>(io_, *fd);
    ASSERT_TRUE(ns_->Exec({"ip", "addr", "add", "10.77.0.1/24", "dev", "tun0"}).ok());
    // nodad skips duplicate address detection, which would otherwise leave the address unusable
    // for a while.
    ASSERT_TRUE(
        ns_->Exec({"ip", "-6", "addr", "add", "fd00:77::1/64", "dev", "tun0", "nodad"}).ok());
    ASSERT_TRUE(ns_->Exec({"ip", "link", "set", "tun0", "up"}).ok());
    ASSERT_TRUE(ns_->Exec({"ip", "route", "add", "default", "dev", "tun0"}).ok());
    ASSERT_TRUE(ns_->Exec({"ip", "-6", "route", "add", "default", "dev", "tun0"}).ok());
    ASSERT_TRUE(ns_->Run([] { return kestrune::testing::WaitForCarrier("tun0"); }).ok());

    Stack::Handler handler;
    // Called on the io thread, so what it shares with the test body is atomic.
    handler.on_tcp = [this](StreamPtr s, FlowEnds ends) {
      ++accepted_;
      switch (ends.to.port) {
        case kSinkPort:
          asio::co_spawn(io_, slow_sink(std::move(s), &sunk_), asio::detached);
          break;
        case kSourcePort:
          // The 8 MiB must match what SlowReadersKeepMemoryBounded expects to download.
          asio::co_spawn(io_, source(std::move(s), 8u << 20), asio::detached);
          break;
        case kResetPort:
          asio::co_spawn(io_, reset_after_first(std::move(s)), asio::detached);
          break;
        default:
          asio::co_spawn(io_, echo(std::move(s)), asio::detached);
      }
    };
    handler.on_udp = [this](PacketConnPtr c, FlowEnds) {
      asio::co_spawn(io_, udp_echo(std::move(c)), asio::detached);
    };
    stack_ = make_stack(
        io_.get_executor(),
        [this](const std::uint8_t* p, std::size_t n) {
          // Counted rather than fatal, since TCP resends a lost packet. The echo test requires the
          // count to be zero.
          if (::write(tun_->native_handle(), p, n) < 0) ++write_errors_;
        },
        handler, StackOptions{}, nullptr);
    // Spawned before the thread starts, so nothing runs until stack_ and tun_ are both set.
    asio::co_spawn(io_, read_tun(), asio::detached);
    io_thread_ = std::thread([this] { io_.run(); });
  }

  void TearDown() override {
    // Not joinable when SetUp() stopped early; there is then no loop to shut down.
    if (io_thread_.joinable()) {
      // Posted so that the stack is closed on the thread that uses it. Closing the descriptor
      // fails the pending wait in read_tun(), and resetting the guard lets run() return.
      asio::post(io_, [this] {
        stack_->close();
        tun_->close();
        work_.reset();
      });
      io_thread_.join();
    }
    // Safe to release only after the join. The stack goes before the descriptor its output
    // callback writes to, and the namespace goes last.
    stack_.reset();
    tun_.reset();
    ns_.reset();
  }

  // Waits for the device to be readable, then drains it: one wakeup serves a burst.
  asio::awaitable<void> read_tun() {
    std::vector<std::uint8_t> buf(65536);
    // The drain loop stops when a read finds nothing. A blocking descriptor would hang the io
    // thread there, and with it every timer and handler.
    tun_->non_blocking(true);
    for (;;) {
      asio::error_code ec;
      co_await tun_->async_wait(asio::posix::descriptor_base::wait_read,
                                asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      // At most 256 packets are handled per wakeup, so the streams' coroutines also get to run
      // during a long burst.
      for (int i = 0; i < 256; ++i) {
        ssize_t n = ::read(tun_->native_handle(), buf.data(), buf.size());
        if (n <= 0) break;
        stack_->input(buf.data(), static_cast<std::size_t>(n));
      }
    }
  }

  // Runs fn on a thread inside the namespace with its own io_context and waits for it.
  void client(std::function<asio::awaitable<void>(asio::io_context&)> fn) {
    // Capturing by reference is fine because join() below keeps fn and the caller's locals alive
    // until the thread ends.
    std::thread t = ns_->Spawn([&] {
      asio::io_context cio;
      // asio::detached would discard an exception; rethrowing lets it leave cio.run(), so a failed
      // connect is not silently ignored.
      asio::co_spawn(cio, fn(cio), [](std::exception_ptr e) {
        if (e) std::rethrow_exception(e);
      });
      cio.run();
    });
    t.join();
  }

  // Runs f on the io thread and blocks for its result, so stack state is read without a lock. It
  // must not be called from the io thread itself, which would wait for its own queue. f has to
  // return a value.
  template <typename F>
  auto on_stack(F f) {
    std::promise<decltype(f())> p;
    asio::post(io_, [&] { p.set_value(f()); });
    return p.get_future().get();
  }

  std::unique_ptr<kestrune::testing::Netns> ns_;
  asio::io_context io_;
  // Keeps the loop alive while no flow is active.
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
  std::unique_ptr<asio::posix::stream_descriptor> tun_;
  std::unique_ptr<StackImpl> stack_;
  std::thread io_thread_;
  // Written on the io thread and read by the test thread.
  std::atomic<int> accepted_{0};
  std::atomic<std::uint64_t> sunk_{0};
  std::atomic<int> write_errors_{0};
};

// Sends `total` bytes and reads them back, checking every byte.
asio::awaitable<std::uint64_t> echo_round(asio::io_context& cio, tcp::endpoint to,
                                          std::uint64_t total, std::size_t chunk) {
  tcp::socket sock(cio);
  co_await sock.async_connect(to, asio::use_awaitable);
  std::atomic<bool> write_done = false;
  // Writing must run alongside reading. The echo handler stops reading while its own write is
  // blocked, so sending 100 MiB before reading any of it would stall both ends.
  asio::co_spawn(
      cio,
      [&]() -> asio::awaitable<void> {
        std::vector<std::uint8_t> buf(chunk);
        std::uint64_t sent = 0;
        while (sent < total) {
          std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, total - sent));
          fill(buf.data(), n, sent);
          co_await asio::async_write(sock, asio::buffer(buf.data(), n), asio::use_awaitable);
          sent += n;
        }
        // Closes only the sending half. The echo handler then sees end of stream and shuts down
        // its side, which ends the read loop below.
        sock.shutdown(tcp::socket::shutdown_send);
        write_done = true;
      },
      asio::detached);
  std::vector<std::uint8_t> buf(64 * 1024);
  std::uint64_t got = 0;
  bool intact = true;
  for (;;) {
    asio::error_code ec;
    std::size_t n = co_await sock.async_read_some(asio::buffer(buf),
                                                  asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
    // Comparison stops at the first mismatch, but reading goes on so that the connection can still
    // finish.
    for (std::size_t i = 0; i < n && intact; ++i) intact = buf[i] == pattern_at(got + i);
    got += n;
  }
  // Any read error ends the loop just like a normal end of stream, so callers must compare the
  // count with the total. Damaged data or an unfinished upload yields 0.
  co_return intact&& write_done ? got : 0;
}

TEST_F(NetnsStack, Echoes100MegabytesIntactOverIpv4AndSomeOverIpv6) {
  std::uint64_t got4 = 0, got6 = 0;
  client([&](asio::io_context& cio) -> asio::awaitable<void> {
    // The chunk is four times the echo handler's 64 KiB buffer, so one client write spans several
    // handler reads.
    got4 = co_await echo_round(cio, {asio::ip::make_address(kTarget4), kEchoPort}, 100u << 20,
                               256 * 1024);
    // 100,000 is not a power of two, so chunk edges drift against the handler's buffer size.
    got6 = co_await echo_round(cio, {asio::ip::make_address(kTarget6), kEchoPort}, 8u << 20,
                               100 * 1000);
  });
  EXPECT_EQ(got4, 100u << 20);
  EXPECT_EQ(got6, 8u << 20);
  EXPECT_EQ(write_errors_, 0);
  std::cout << "retransmits " << on_stack([&] { return stack_->counters().retransmits; })
            << ", fast " << on_stack([&] { return stack_->counters().fast_retransmits; }) << "\n";
}

TEST_F(NetnsStack, Serves200ParallelConnections) {
  std::atomic<int> intact{0};
  client([&](asio::io_context& cio) -> asio::awaitable<void> {
    // A plain int is enough, because all the client coroutines run on the one thread that calls
    // cio.run().
    auto remaining = std::make_shared<int>(200);
    auto ex = co_await asio::this_coro::executor;
    // Used as a signal and not as a clock: it never expires, and cancelling it wakes the waiter.
    asio::steady_timer done(ex, asio::steady_timer::time_point::max());
    for (int i = 0; i < 200; ++i) {
      // i is captured by value, because the loop moves on while the coroutines are still running.
      asio::co_spawn(
          cio,
          [&, i]() -> asio::awaitable<void> {
            // Ports 1000 to 1199 have no handler of their own, so each connection is echoed.
            std::uint64_t n = co_await echo_round(
                cio, {asio::ip::make_address(kTarget4), static_cast<std::uint16_t>(1000 + i)},
                256 * 1024, 16 * 1024);
            if (n == 256 * 1024) ++intact;
            // The loop does not suspend, so the wait below is in place before the last exchange
            // can finish and cancel it.
            if (--*remaining == 0) done.cancel();
          },
          asio::detached);
    }
    asio::error_code ec;
    co_await done.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  });
  EXPECT_EQ(intact, 200);
  // Counted on the stack side, independently of what the clients saw.
  EXPECT_GE(accepted_, 200);
  auto c = on_stack([&] { return stack_->counters(); });
  std::cout << "retransmits " << c.retransmits << ", fast " << c.fast_retransmits << ", dropped "
            << c.dropped << ", undone " << c.spurious_undone << ", resets " << c.resets_sent
            << ", tun write errors " << write_errors_ << "\n";
  // Extra kernel counters for diagnosis, printed only on request; they do not affect the result.
  if (getenv("NETSTACK_DIAG")) {
    std::system(("ip -n " + ns_->Name() + " -s link show tun0").c_str());
    std::system(
        (ns_->ExecPrefix() +
         "nstat -az TcpRetransSegs TcpExtTCPTimeouts TcpExtTCPLossProbes TcpExtTCPDSACKOldSent "
         "TcpExtTCPDSACKOfoSent TcpExtTCPRcvQDrop TcpExtTCPBacklogDrop TcpExtTCPOFODrop "
         "TcpExtTCPZeroWindowDrop TcpExtTCPRcvCoalesce TcpExtPruneCalled TcpExtTCPOFOQueue")
            .c_str());
  }
}

TEST_F(NetnsStack, AbruptClosesFromEitherSide) {
  bool reset_seen = false;
  client([&](asio::io_context& cio) -> asio::awaitable<void> {
    // The client resets mid-transfer (SO_LINGER 0).
    for (int i = 0; i < 20; ++i) {
      tcp::socket s(cio);
      co_await s.async_connect({asio::ip::make_address(kTarget4), kEchoPort}, asio::use_awaitable);
      // The echo of these 100,000 bytes is never read, so the stack may still have data to send
      // when the reset arrives.
      std::vector<std::uint8_t> buf(100'000, 1);
      co_await asio::async_write(s, asio::buffer(buf), asio::use_awaitable);
      // With a zero linger time, close() discards unsent data and sends a reset instead of a
      // normal close.
      s.set_option(asio::socket_base::linger(true, 0));
      s.close();
    }
    // Our side resets: the handler closes with data unread.
    tcp::socket s(cio);
    co_await s.async_connect({asio::ip::make_address(kTarget4), kResetPort}, asio::use_awaitable);
    std::vector<std::uint8_t> buf(10'000, 2);
    // Far more than the single byte the handler reads, which leaves unread data behind when it
    // closes.
    co_await asio::async_write(s, asio::buffer(buf), asio::use_awaitable);
    asio::error_code ec;
    std::uint8_t b[100];
    while (!ec)
      co_await s.async_read_some(asio::buffer(b), asio::redirect_error(asio::use_awaitable, ec));
    // An orderly end of stream also ends the loop, but with a different error, so only a real
    // reset passes.
    reset_seen = ec == asio::error::connection_reset;
  });
  EXPECT_TRUE(reset_seen);
  // Every reset flow is gone (no leak of state or buffers).
  for (int i = 0; i < 200 && on_stack([&] { return stack_->tcp_flows(); }) > 0; ++i)
    std::this_thread::sleep_for(10ms);
  // The poll above allows about two seconds (200 waits of 10 ms), since the last resets may still
  // be on their way through the device.
  EXPECT_EQ(on_stack([&] { return stack_->tcp_flows(); }), 0u);
  EXPECT_EQ(on_stack([&] { return stack_->pool().in_use(); }), 0u);
}

TEST_F(NetnsStack, SlowReadersKeepMemoryBounded) {
  // Written only by the sampler thread and read after it is joined, so it needs no atomic.
  std::size_t peak_chunks = 0;
  std::uint64_t downloaded = 0;
  bool download_intact = true;
  std::atomic<bool> running = true;
  std::thread sampler([&] {
    while (running) {
      // Sampled through on_stack(), because the pool belongs to the io thread. A peak between two
      // samples can be missed.
      peak_chunks = std::max(peak_chunks, on_stack([&] { return stack_->pool().in_use(); }));
      std::this_thread::sleep_for(5ms);
    }
  });
  client([&](asio::io_context& cio) -> asio::awaitable<void> {
    // Upload into a slow reader: the window closes and the kernel waits.
    {
      tcp::socket s(cio);
      co_await s.async_connect({asio::ip::make_address(kTarget4), kSinkPort}, asio::use_awaitable);
      std::vector<std::uint8_t> buf(4u << 20, 3);
      // Completes once the kernel has accepted the data, which can be long before the sink has
      // read it.
      co_await asio::async_write(s, asio::buffer(buf), asio::use_awaitable);
      s.shutdown(tcp::socket::shutdown_send);
      std::uint8_t b[1];
      asio::error_code ec;
      // Waits for the sink to close, which it does after its last read, so sunk_ is final when it
      // is checked.
      co_await s.async_read_some(asio::buffer(b), asio::redirect_error(asio::use_awaitable, ec));
    }
    // Download with a slow kernel-side reader: our writer waits for the window.
    tcp::socket s(cio);
    co_await s.async_connect({asio::ip::make_address(kTarget4), kSourcePort}, asio::use_awaitable);
    // A small receive buffer makes the kernel's window fill soon, so the source is held back by
    // the reader.
    s.set_option(asio::socket_base::receive_buffer_size(64 * 1024));
    asio::steady_timer t(cio);
    std::vector<std::uint8_t> buf(32 * 1024);
    for (;;) {
      asio::error_code ec;
      std::size_t n = co_await s.async_read_some(asio::buffer(buf),
                                                 asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
      for (std::size_t i = 0; i < n && download_intact; ++i)
        download_intact = buf[i] == pattern_at(downloaded + i);
      downloaded += n;
      // Limits reading to 32 KiB per pause, so 8 MiB takes at least 256 rounds.
      t.expires_after(1ms);
      co_await t.async_wait(asio::use_awaitable);
    }
  });
  // The sampler posts to the io thread, so it must stop before TearDown() ends that loop.
  running = false;
  sampler.join();
  EXPECT_EQ(sunk_, 4u << 20);
  EXPECT_EQ(downloaded, 8u << 20);
  EXPECT_TRUE(download_intact);
  // One flow at a time: its receive ring and send ring (256 KiB each) bound what it holds.
  EXPECT_LE(peak_chunks * kChunkSize, 512u * 1024);
  std::cout << "peak buffer memory " << peak_chunks * kChunkSize / 1024 << " KiB\n";
}

TEST_F(NetnsStack, UdpRoundTrips) {
  int answered = 0;
  bool from_ok = true;
  client([&](asio::io_context& cio) -> asio::awaitable<void> {
    for (const char* target : {kTarget4, kTarget6}) {
      udp::endpoint to(asio::ip::make_address(target), 5300);
      udp::socket s(cio, to.protocol());
      for (int i = 0; i < 50; ++i) {
        // Sizes run from 100 to 1080 bytes, below even the IPv6 minimum MTU of 1280. No datagram
        // is fragmented, which matters because the stack does not reassemble. The fill value
        // differs per message, so a late reply is not taken for the current one.
        std::vector<std::uint8_t> msg(100 + i * 20, static_cast<std::uint8_t>(i));
        co_await s.async_send_to(asio::buffer(msg), to, asio::use_awaitable);
        std::vector<std::uint8_t> back(2048);
        udp::endpoint from;
        // A lost datagram would leave the receive waiting forever. After two seconds the guard
        // cancels it, and the message counts as unanswered.
        asio::steady_timer guard(cio, 2s);
        guard.async_wait([&](asio::error_code ec) {
          if (!ec) s.cancel();
        });
        asio::error_code ec;
        std::size_t n = co_await s.async_receive_from(
            asio::buffer(back), from, asio::redirect_error(asio::use_awaitable, ec));
        // The guard's handler then runs with an error and leaves the socket alone.
        guard.cancel();
        if (ec) continue;
        back.resize(n);
        if (back == msg) ++answered;
        // The reply must appear to come from the address and port the client sent to, not from the
        // stack's own side.
        from_ok = from_ok && from == to;
      }
    }
  });
  // Two targets with 50 messages each.
  EXPECT_EQ(answered, 100);
  EXPECT_TRUE(from_ok);
}

}  // namespace
}  // namespace kestrune::engine::netstack
