// The stack against the Linux kernel's TCP through a real TUN device, in a namespace of our own
// (root only): bulk throughput each way, 1 and 4 streams.

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <chrono>
#include <thread>

#include "core/engine/netstack/stack_impl.h"
#include "core/testing/netns.h"

namespace kestrune::engine::netstack {
namespace {

// The destination port a client connects to picks the stack-side handler: kSourcePort gets
// source(), any other port gets sink().
constexpr std::uint16_t kSinkPort = 9;
constexpr std::uint16_t kSourcePort = 19;

// Discards data until end of stream or an error. Its own shutdown then tells the client that
// everything has been read.
asio::awaitable<void> sink(StreamPtr s) {
  std::vector<std::uint8_t> buf(256 * 1024);
  for (;;) {
    auto n = co_await s->read(asio::buffer(buf));
    if (!n || *n == 0) break;
  }
  (void)co_await s->shutdown_write();
}

asio::awaitable<void> source(StreamPtr s, std::uint64_t total) {
  std::vector<std::uint8_t> buf(256 * 1024, 0x42);
  // Writes whole buffers, so a total that is not a multiple of 256 KiB is rounded up.
  for (std::uint64_t sent = 0; sent < total; sent += buf.size()) {
    if (!(co_await s->write(asio::buffer(buf)))) co_return;
  }
  (void)co_await s->shutdown_write();
}

// One TUN queue served by its own stack on its own thread.
struct Lane {
  // Declared first so that it is destroyed last: the guard, the descriptor and the stack all use
  // it.
  asio::io_context io;
  // Keeps io.run() from returning while the lane is idle, until the destructor resets it.
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
  std::unique_ptr<asio::posix::stream_descriptor> tun;
  std::unique_ptr<StackImpl> stack;
  std::thread thread;
};

class TunRig {
 public:
  // Opens every queue before configuring the device, and starts threads only once the carrier is
  // up. On failure it returns false and leaves the cleanup to the destructor.
  bool start(int queues = 1) {
    if (kestrune::testing::NetnsUnavailable()) return false;
    auto made = kestrune::testing::Netns::Create("kstb");
    if (!made.ok()) return false;
    ns_ = std::move(*made);
    for (int q = 0; q < queues; ++q) {
      auto fd = ns_->Run([&] { return kestrune::testing::OpenTun("tun0", queues > 1); });
      if (!fd.ok()) return false;
      auto lane = std::make_unique<Lane>();
      lane->tun = std::make_unique<asio::posix::stream_descriptor>(lane->io, *fd);
      lanes_.push_back(std::move(lane));
    }
    if (!ns_->Sh("ip addr add 10.78.0.1/24 dev tun0 && ip link set tun0 up && "
                 "ip route add default dev tun0")
             .ok() ||
        !ns_->Run([] { return kestrune::testing::WaitForCarrier("tun0"); }).ok())
      return false;
    for (auto& lane : lanes_) {
      // The raw pointer stays valid when lanes_ grows, because each Lane is a separate heap
      // object.
      Lane* l = lane.get();
      Stack::Handler h;
      h.on_tcp = [this, l](StreamPtr s, FlowEnds ends) {
        if (ends.to.port == kSourcePort) {
          asio::co_spawn(l->io, source(std::move(s), per_stream), asio::detached);
        } else {
          asio::co_spawn(l->io, sink(std::move(s)), asio::detached);
        }
      };
      l->stack = make_stack(
          l->io.get_executor(),
          [l](const std::uint8_t* p, std::size_t n) {
            // A packet the device refuses is dropped, and TCP recovers by retransmitting.
            if (::write(l->tun->native_handle(), p, n) < 0) {
            }
          },
          h, StackOptions{}, nullptr);
      // Queued before the thread exists, so the setup of this lane cannot race with its loop.
      asio::co_spawn(l->io, read_tun(*l), asio::detached);
      l->thread = std::thread([l] { l->io.run(); });
    }
    return true;
  }

  ~TunRig() {
    for (auto& lane : lanes_) {
      Lane* l = lane.get();
      // start() may have failed before this lane got a thread.
      if (!l->thread.joinable()) continue;
      // Runs on the lane's own thread, so the stack is not closed in the middle of handling a
      // packet. Closing the descriptor ends the pending wait in read_tun(), and dropping the guard
      // then lets run() return.
      asio::post(l->io, [l] {
        if (l->stack) l->stack->close();
        l->tun->close();
        l->work.reset();
      });
      l->thread.join();
    }
  }

  // CPU seconds the stacks' threads have used (the busiest one).
  double stack_cpu() {
    double busiest = 0;
    for (auto& lane : lanes_) {
      clockid_t id;
      timespec ts{};
      if (pthread_getcpuclockid(lane->thread.native_handle(), &id) != 0 ||
          clock_gettime(id, &ts) != 0)
        continue;
      // Takes the maximum rather than the sum, since one saturated thread limits its lane. A
      // thread whose clock cannot be read is skipped.
      busiest = std::max(busiest, static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9);
    }
    return busiest;
  }

  // Moves `total` bytes over `streams` kernel sockets; returns seconds taken.
  double transfer(bool download, int streams, std::uint64_t total) {
    // Set before the clients start, because they and the lane threads read it without a lock. 2
    // GiB over 8 streams is 256 MiB each.
    per_stream = total / streams;
    auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> clients;
    for (int i = 0; i < streams; ++i) {
      // Each client runs in the namespace, where the default route leads its traffic into tun0.
      clients.push_back(ns_->Spawn([this, download] { client(download); }));
    }
    for (auto& t : clients) t.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }

  std::uint64_t per_stream = 0;

 private:
  void client(bool download) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(download ? kSourcePort : kSinkPort);
    to.sin_addr.s_addr = htonl(0xc6336410);  // 198.51.100.16
    if (::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
      ::close(s);
      return;
    }
    std::vector<std::uint8_t> buf(256 * 1024, 1);
    if (download) {
      while (::read(s, buf.data(), buf.size()) > 0) {
      }
    } else {
      for (std::uint64_t sent = 0; sent < per_stream;) {
        // The cap on the last write makes the upload exactly per_stream bytes.
        ssize_t n = ::write(s, buf.data(), std::min<std::uint64_t>(buf.size(), per_stream - sent));
        if (n <= 0) break;
        sent += static_cast<std::uint64_t>(n);
      }
      ::shutdown(s, SHUT_WR);
      // Returns once sink() has read everything and shut down, so the measured time covers
      // delivery and not just filling the socket buffer.
      while (::read(s, buf.data(), buf.size()) > 0) {
      }
    }
    ::close(s);
  }

  static asio::awaitable<void> read_tun(Lane& l) {
    std::vector<std::uint8_t> buf(65536);
    if (getenv("NETSTACK_BENCH_READ_EACH")) {  // one asynchronous read per packet, to compare
      for (;;) {
        asio::error_code ec;
        std::size_t n = co_await l.tun->async_read_some(
            asio::buffer(buf), asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return;
        l.stack->input(buf.data(), n);
      }
    }
    // Without this, the read after the last queued packet would block the thread and stall the
    // whole lane.
    l.tun->non_blocking(true);
    for (;;) {
      asio::error_code ec;
      co_await l.tun->async_wait(asio::posix::descriptor_base::wait_read,
                                 asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      // The cap ends a long burst, so timers and stream handlers on this thread get their turn.
      for (int i = 0; i < 256; ++i) {
        ssize_t n = ::read(l.tun->native_handle(), buf.data(), buf.size());
        if (n <= 0) break;
        l.stack->input(buf.data(), static_cast<std::size_t>(n));
      }
    }
  }

  // Declared before lanes_, so the lanes and their descriptors are destroyed first.
  std::unique_ptr<kestrune::testing::Netns> ns_;
  std::vector<std::unique_ptr<Lane>> lanes_;
};

void BM_KernelTcpThroughTun(benchmark::State& state) {
  bool download = state.range(0) != 0;
  int streams = static_cast<int>(state.range(1));
  int queues = static_cast<int>(state.range(2));
  TunRig rig;
  if (!rig.start(queues)) {
    state.SkipWithError("needs root, /dev/net/tun and ip netns");
    return;
  }
  constexpr std::uint64_t kTotal = 2ull << 30;
  double seconds = 0;
  // Taken after start(), which keeps setup cost out of the load figure.
  double cpu0 = rig.stack_cpu();
  for (auto _ : state) seconds = rig.transfer(download, streams, kTotal);
  // 2 GiB in 10 seconds gives about 1.72 Gbit/s.
  state.counters["Gbit/s"] = static_cast<double>(kTotal) * 8 / seconds / 1e9;
  // How busy the busiest stack thread was (1.0: it is the bottleneck).
  state.counters["stack_thread_load"] = (rig.stack_cpu() - cpu0) / seconds;
}
// Wall time is the meaningful measure, because the work happens on client and lane threads while
// the benchmark thread waits in join().
BENCHMARK(BM_KernelTcpThroughTun)
    ->ArgNames({"download", "streams", "queues"})
    ->Args({0, 1, 1})
    ->Args({1, 1, 1})
    ->Args({0, 4, 1})
    ->Args({1, 4, 1})
    ->Args({0, 8, 4})
    ->Args({1, 8, 4})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace kestrune::engine::netstack
