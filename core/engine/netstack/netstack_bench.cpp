// Figures for the stack alone, with an in-memory OS side: bulk throughput each way, new
// connections per second, and heap memory per idle connection.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <atomic>
#include <cstdlib>
#include <new>

#include "core/engine/netstack/tcp_connection.h"
#include "core/engine/netstack/test_peer.h"

// Counts every C++ allocation, so the steady path can be shown to allocate nothing per packet.
static std::atomic<std::uint64_t> g_allocations{0};

// Replaces the global operator for the whole program; the default array form forwards to it. A
// size of zero is raised to 1 because malloc(0) may return null, which would look like exhausted
// memory here.
void* operator new(std::size_t n) {
  ++g_allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// Both forms use free because the operator above takes its memory from malloc; change the three
// together.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace kestrune::engine::netstack {
namespace {

using testing::Bytes;
using testing::Endpoints;

// Reads and drops data until an error or a zero-byte read, which marks the end of the stream. The
// coroutine owns the stream through its parameter, so the stream pointer lives until the loop
// ends.
asio::awaitable<void> sink(StreamPtr s) {
  std::vector<std::uint8_t> buf(64 * 1024);
  for (;;) {
    auto n = co_await s->read(asio::buffer(buf));
    if (!n || *n == 0) break;
  }
}

// Writes the same block until a write fails. The buffer sits in the coroutine, so it stays valid
// while a write is suspended.
asio::awaitable<void> source(StreamPtr s) {
  std::vector<std::uint8_t> buf(64 * 1024, 0x5a);
  for (;;) {
    if (!(co_await s->write(asio::buffer(buf)))) break;
  }
}

asio::awaitable<void> hold(StreamPtr s) {
  std::uint8_t b[1];
  (void)co_await s->read(asio::buffer(b));  // an idle relay waiting for the first byte
}

// The OS side for the benchmarks: sends and acknowledges by the rules, parses only what it needs.
struct Bench {
  // The handler and the output callback both capture this, so a Bench must stay where it was
  // built. The coroutine chosen by download makes progress only while io is being polled.
  explicit Bench(bool download, StackOptions o = {}) {
    Stack::Handler h;
    h.on_tcp = [this, download](StreamPtr s, FlowEnds) {
      asio::co_spawn(io, download ? source(std::move(s)) : sink(std::move(s)), asio::detached);
    };
    // The device's output: the headers, then the payload where it lies (with device_offload
    // set, large packets it would segment).
    stack = make_stack(
        io.get_executor(),
        [this](Stack::PacketParts parts, const PacketOffload&) { on_output(parts); }, h, o, &time);
  }

  // Reads the headers only, as a device that gathers does not touch the payload either.
  void on_output(Stack::PacketParts parts) {
    const auto* p = static_cast<const std::uint8_t*>(parts[0].data());
    // The version nibble picks a fixed header size, so this relies on the stack sending no IPv4
    // options or IPv6 extension headers.
    std::size_t ip_size = (p[0] >> 4) == 6 ? kIpv6HeaderSize : kIpv4HeaderSize;
    TcpHeader t;
    if (parts[0].size() < ip_size || !parse_tcp_header(p + ip_size, parts[0].size() - ip_size, t))
      return;
    // The parser saw just the first part, so the payload in the later parts is added here: parts
    // of 40, 1000 and 460 bytes over IPv4 without TCP options give 1460.
    for (std::size_t i = 1; i < parts.size(); ++i) t.payload_size += parts[i].size();
    // The window in a SYN is not scaled, so it is taken as it stands. A scale that is absent
    // (negative) becomes a shift of 0.
    if (t.flags & kSyn) {
      peer_isn = t.seq;
      shift = t.window_scale > 0 ? t.window_scale : 0;
      window = t.window;
      return;
    }
    // The comparison works across sequence wrap and keeps una from moving back when an older
    // acknowledgement arrives.
    if (seq_gt(t.ack, una)) una = t.ack;
    // Later windows are scaled: with a shift of 7, a field of 512 means 65536 bytes.
    window = std::uint32_t{t.window} << shift;
    if (t.payload_size) {
      received += t.payload_size;
      // Takes the end of the latest packet as the next byte expected, which holds only while data
      // arrives in order and without loss.
      rcv_nxt = t.seq + static_cast<std::uint32_t>(t.payload_size);
      ++unacked;
    }
  }

  // Runs what is ready without waiting. When poll() runs out of work it leaves the context
  // stopped, and without restart() the next poll would return at once.
  void poll() {
    io.poll();
    io.restart();
  }

  // The client's SYN uses number 1000, so its ACK carries 1001. The ACK needs peer_isn, so the
  // stack must emit its SYN-ACK from within the first input(). The final poll starts the coroutine
  // that the handler spawned.
  void connect(const Endpoints& e) {
    auto syn = testing::tcp_packet(e, {kSyn, 1000, 0, 65535, 1460, 7, {}});
    stack->input(syn.data(), syn.size());
    auto ack = testing::tcp_packet(e, {kAck, 1001, peer_isn + 1, 65535, 0, 7, {}});
    stack->input(ack.data(), ack.size());
    poll();
  }

  // The stack is given io's executor and a pointer to time, so both are declared before it and
  // destroyed after it.
  asio::io_context io;
  testing::ManualTime time;
  std::unique_ptr<StackImpl> stack;
  std::uint32_t peer_isn = 0, una = 0, window = 0, rcv_nxt = 0;
  int shift = 0;
  std::uint64_t received = 0;
  int unacked = 0;
};

const Endpoints kEnds = Endpoints::v4({10, 0, 0, 2}, 40000, {198, 51, 100, 7}, 443);

void BM_TcpUpload(benchmark::State& state) {
  Bench b(false);
  b.connect(kEnds);
  std::uint32_t seq = 1001;
  // on_output returns early for the SYN-ACK and leaves una alone, so the start of the
  // unacknowledged range is set by hand; the window test below measures from it.
  b.una = seq;
  // One packet is built up front and patched for each send, so that building packets does not
  // count as allocations in the measured loop.
  Bytes packet =
      testing::tcp_packet(kEnds, {kAck, seq, b.peer_isn + 1, 65535, 0, -1, Bytes(1460, 7)});
  std::size_t seq_at = 20 + 4, sum_at = 20 + 16;
  std::uint64_t bytes = 0;
  for (int warm = 0; warm < 100; ++warm) {  // reach the steady state before counting
    // The unsigned difference is the number of bytes in flight, correct across wrap. With a window
    // of 65535 and nothing in flight, 44 segments (64240 bytes) fit and a 45th would not.
    while (seq - b.una + 1460 <= b.window) {
      auto p =
          testing::tcp_packet(kEnds, {kAck, seq, b.peer_isn + 1, 65535, 0, -1, Bytes(1460, 7)});
      b.stack->input(p.data(), p.size());
      seq += 1460;
    }
    // The reader runs only here; the acknowledgements and window updates that follow let the next
    // round send again.
    b.poll();
  }
  std::uint64_t allocations = g_allocations;
  for (auto _ : state) {
    // Fill the window the stack advertises, then let the reader drain.
    while (seq - b.una + 1460 <= b.window) {
      // Only the sequence number changes: patch it and fix the checksum incrementally.
      std::uint32_t old = load32(packet.data() + seq_at);
      // The old number must be read before this store. It is whatever the packet last carried, not
      // seq - 1460: the warm-up moved seq on without touching this packet.
      store32(packet.data() + seq_at, seq);
      // Ones' complement update: undo the stored complement, add the complement of each old half,
      // then add the new halves. Going from 1001 (0x03e9) to 2461 (0x099d) adds 0x05b4 net. The
      // casts drop the high bits that ~ sets after promotion to int.
      std::uint32_t sum = static_cast<std::uint16_t>(~load16(packet.data() + sum_at));
      sum += static_cast<std::uint16_t>(~(old >> 16)) + static_cast<std::uint16_t>(~old);
      sum += (seq >> 16) + (seq & 0xffff);
      while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
      store16(packet.data() + sum_at, static_cast<std::uint16_t>(~sum));
      b.stack->input(packet.data(), packet.size());
      seq += 1460;
      bytes += 1460;
    }
    b.poll();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["Gbit/s"] =
      benchmark::Counter(static_cast<double>(bytes) * 8 / 1e9, benchmark::Counter::kIsRate);
  // Each send adds exactly 1460 bytes, so this division gives the packet count.
  state.counters["allocs/packet"] =
      static_cast<double>(g_allocations - allocations) / static_cast<double>(bytes / 1460);
}
BENCHMARK(BM_TcpUpload)->MinTime(1.0);

// Argument 1: the device segments (TUN offload), so one output carries many segments.
void BM_TcpDownload(benchmark::State& state) {
  StackOptions o;
  o.device_offload = state.range(0) != 0;
  Bench b(true, o);
  b.connect(kEnds);
  b.rcv_nxt = b.peer_isn + 1;
  Bytes ack = testing::tcp_packet(kEnds, {kAck, 1001, b.rcv_nxt, 65535, 0, -1, {}});
  // One cumulative acknowledgement covers all that came out since the last one. Packets that the
  // stack sends from within input() move rcv_nxt, and the next call picks that up.
  auto send_ack = [&] {
    // Only the acknowledgement number changes: patch it and fix the checksum incrementally.
    std::size_t ack_at = 20 + 8, sum_at = 20 + 16;
    std::uint32_t old = load32(ack.data() + ack_at);
    store32(ack.data() + ack_at, b.rcv_nxt);
    std::uint32_t sum = static_cast<std::uint16_t>(~load16(ack.data() + sum_at));
    sum += static_cast<std::uint16_t>(~(old >> 16)) + static_cast<std::uint16_t>(~old);
    sum += (b.rcv_nxt >> 16) + (b.rcv_nxt & 0xffff);
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    store16(ack.data() + sum_at, static_cast<std::uint16_t>(~sum));
    b.stack->input(ack.data(), ack.size());
  };
  for (int warm = 0; warm < 100; ++warm) {
    b.poll();
    send_ack();
  }
  // The received count already includes the handshake poll and the warm-up, so the result is taken
  // as a difference.
  std::uint64_t start = b.received;
  std::uint64_t allocations = g_allocations;
  for (auto _ : state) {
    b.poll();  // the writer fills the window
    send_ack();
  }
  std::uint64_t bytes = b.received - start;
  // Counts units of 1460 bytes, not calls to the output: one large packet with 14600 bytes counts
  // as ten, which keeps the two arguments comparable.
  state.counters["allocs/packet"] =
      static_cast<double>(g_allocations - allocations) / static_cast<double>(bytes / 1460);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["Gbit/s"] =
      benchmark::Counter(static_cast<double>(bytes) * 8 / 1e9, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TcpDownload)->Arg(0)->Arg(1)->MinTime(1.0);

// SYN, SYN-ACK, ACK, the handler closes, FINs both ways: a whole short-lived connection.
void BM_TcpNewConnections(benchmark::State& state) {
  StackOptions o;
  // Nothing advances the manual clock here, so a positive wait could not run out during the
  // benchmark.
  o.tcp_time_wait = std::chrono::milliseconds(0);
  asio::io_context io;
  testing::ManualTime time;
  std::uint32_t peer_isn = 0;
  std::uint32_t fin_seq = 0;
  Stack::Handler h;
  h.on_tcp = [](StreamPtr s, FlowEnds) { s->close(); };
  auto stack = make_stack(
      io.get_executor(),
      [&](const std::uint8_t* p, std::size_t n) {
        IpPacket ip;
        TcpHeader t;
        if (parse_ip_packet(p, n, ip) != IpVerdict::ok ||
            !parse_tcp_header(ip.payload, ip.payload_size, t))
          return;
        if (t.flags & kSyn) peer_isn = t.seq;
        if (t.flags & kFin) fin_seq = t.seq;
      },
      h, o, &time);
  std::uint32_t n = 0;
  // This loop never polls io, so the SYN-ACK and the FIN have to leave from within input() for
  // peer_isn and fin_seq to be ready for the next packet.
  for (auto _ : state) {
    // Ports run from 1024 to 61023. They repeat from n = 60000 and the third address byte changes
    // at 65536, so a reused pair relies on the earlier flow being gone.
    Endpoints e = Endpoints::v4({10, 0, static_cast<std::uint8_t>(n >> 16), 2},
                                static_cast<std::uint16_t>(1024 + (n & 0xffff) % 60000),
                                {198, 51, 100, 7}, 443);
    ++n;
    auto syn = testing::tcp_packet(e, {kSyn, 1000, 0, 65535, 1460, 7, {}});
    stack->input(syn.data(), syn.size());
    auto ack = testing::tcp_packet(e, {kAck, 1001, peer_isn + 1, 65535, 0, -1, {}});
    stack->input(ack.data(), ack.size());  // established; the handler closes: our FIN
    // The client sent no data, so its FIN still carries 1001; fin_seq + 1 acknowledges the stack's
    // FIN, which takes one sequence number.
    auto fin = testing::tcp_packet(e, {kAck | kFin, 1001, fin_seq + 1, 65535, 0, -1, {}});
    stack->input(fin.data(), fin.size());
  }
  state.counters["conn/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  // Zero when each flow was released after its FIN exchange.
  state.counters["flows_left"] = static_cast<double>(stack->tcp_flows());
}
BENCHMARK(BM_TcpNewConnections)->MinTime(1.0);

// Heap bytes per established, idle connection whose relay waits in read().
void BM_TcpIdleConnectionMemory(benchmark::State& state) {
  constexpr int kConns = 20000;
  for (auto _ : state) {
    asio::io_context io;
    testing::ManualTime time;
    std::uint32_t peer_isn = 0;
    Stack::Handler h;
    h.on_tcp = [&](StreamPtr s, FlowEnds) {
      asio::co_spawn(io, hold(std::move(s)), asio::detached);
    };
    auto stack = make_stack(
        io.get_executor(),
        [&](const std::uint8_t* p, std::size_t n) {
          IpPacket ip;
          TcpHeader t;
          if (parse_ip_packet(p, n, ip) == IpVerdict::ok &&
              parse_tcp_header(ip.payload, ip.payload_size, t) && (t.flags & kSyn))
            peer_isn = t.seq;
        },
        h, {}, &time);
    // Runs any start-up work first, so that it does not count towards the connections.
    io.poll();
    io.restart();
    // Bytes in use as glibc's malloc sees them, so direct malloc calls count as well as operator
    // new.
    std::size_t before = mallinfo2().uordblks;
    for (int i = 0; i < kConns; ++i) {
      Endpoints e =
          Endpoints::v4({10, 0, static_cast<std::uint8_t>(i >> 14), 2},
                        static_cast<std::uint16_t>(1024 + (i & 0x3fff)), {198, 51, 100, 7}, 443);
      auto syn = testing::tcp_packet(e, {kSyn, 1000, 0, 65535, 1460, 7, {}});
      stack->input(syn.data(), syn.size());
      auto ack = testing::tcp_packet(e, {kAck, 1001, peer_isn + 1, 65535, 0, -1, {}});
      stack->input(ack.data(), ack.size());
    }
    // Lets the spawned coroutines run up to their read() before the second reading is taken.
    io.poll();
    io.restart();
    std::size_t after = mallinfo2().uordblks;
    state.counters["bytes/conn"] = static_cast<double>(after - before) / kConns;
    state.counters["flows"] = static_cast<double>(stack->tcp_flows());
    state.counters["buffer_chunks"] = static_cast<double>(stack->pool().in_use());
    state.counters["sizeof_flow"] = static_cast<double>(sizeof(TcpConn) + sizeof(TcpStream));
    // Closes while io still exists, and the poll then runs whatever that made ready.
    stack->close();
    io.poll();
  }
}
// The result is a memory figure, so repeating it for timing would gain nothing.
BENCHMARK(BM_TcpIdleConnectionMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrune::engine::netstack

BENCHMARK_MAIN();
