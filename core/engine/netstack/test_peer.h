/*
 * On the way in, tcp_packet() and udp_packet() build the transport part with its checksum,
 * ip_wrap() adds the IP header and Harness::send() feeds the result to the stack. On the way out,
 * Harness collects each packet in out, and take() turns them into Sent values through
 * parse_sent(). Client sits on top and tracks the numbers of one connection. The context is polled
 * after each input or clock step, on the test's own thread, so the work a step made ready has run
 * before the test looks.
 */
#pragma once

// Test-only: crafts packets the way the OS side of a TUN would send them and reads back what the
// stack sends, over a stack driven by a hand-moved clock.

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/netstack/checksum.h"
#include "core/engine/netstack/ip_packet.h"
#include "core/engine/netstack/stack_impl.h"
#include "core/engine/netstack/tcp_header.h"

namespace kestrune::engine::netstack::testing {

using Bytes = std::vector<std::uint8_t>;

// Starts at the real clock's reading and then stands still until advance() is called.
class ManualTime final : public TimeSource {
 public:
  TimePoint now() override { return now_; }
  void advance(Clock::duration d) { now_ += d; }

 private:
  TimePoint now_ = Clock::now();
};

// An address pair as the OS sees a flow: src is the OS socket, dst the far end.
struct Endpoints {
  bool v6 = false;
  std::uint8_t src[16]{};
  std::uint8_t dst[16]{};
  std::uint16_t src_port = 0;
  std::uint16_t dst_port = 0;

  static Endpoints v4(std::array<std::uint8_t, 4> s, std::uint16_t sp,
                      std::array<std::uint8_t, 4> d, std::uint16_t dp) {
    Endpoints e;
    // IPv4 addresses use the first 4 of the 16 bytes; the others stay zero.
    std::memcpy(e.src, s.data(), 4);
    std::memcpy(e.dst, d.data(), 4);
    e.src_port = sp;
    e.dst_port = dp;
    return e;
  }
  // Gives fd00::s_last to 2001:db8::d_last, so v6pair(2, 50000, 9, 80) is [fd00::2]:50000 to
  // [2001:db8::9]:80.
  static Endpoints v6pair(std::uint8_t s_last, std::uint16_t sp, std::uint8_t d_last,
                          std::uint16_t dp) {
    Endpoints e;
    e.v6 = true;
    e.src[0] = 0xfd;
    e.src[15] = s_last;
    e.dst[0] = 0x20;
    e.dst[1] = 0x01;
    e.dst[2] = 0x0d;
    e.dst[3] = 0xb8;
    e.dst[15] = d_last;
    e.src_port = sp;
    e.dst_port = dp;
    return e;
  }
};

// Tests fill this by position, as in {kSyn, 1, 0, 65535, 1460, 7, {}}, so the order of the fields
// must not change. An mss of 0 and a window_scale of -1 leave those options out.
struct SegmentSpec {
  std::uint8_t flags = kAck;
  std::uint32_t seq = 0;
  std::uint32_t ack = 0;
  std::uint16_t window = 65535;
  std::uint16_t mss = 0;
  std::int8_t window_scale = -1;
  Bytes payload;
  bool sack_permitted = false;
};

// swap exchanges the addresses, for a packet that comes from the far end. The ports and the
// checksum inside l4 are the caller's business.
inline Bytes ip_wrap(const Endpoints& e, std::uint8_t proto, const Bytes& l4, bool swap = false) {
  const std::uint8_t* s = swap ? e.dst : e.src;
  const std::uint8_t* d = swap ? e.src : e.dst;
  Bytes p(l4.size() + (e.v6 ? kIpv6HeaderSize : kIpv4HeaderSize));
  std::size_t h = write_ip_header(p.data(), e.v6, s, d, proto, l4.size(), 1);
  std::memcpy(p.data() + h, l4.data(), l4.size());
  return p;
}

inline Bytes tcp_packet(const Endpoints& e, const SegmentSpec& s) {
  TcpHeader h;
  h.src_port = e.src_port;
  h.dst_port = e.dst_port;
  h.seq = s.seq;
  h.ack = s.ack;
  h.flags = s.flags;
  h.window = s.window;
  h.mss = s.mss;
  h.window_scale = s.window_scale;
  h.sack_permitted = s.sack_permitted;
  // Sized for the longest possible header, then cut once write_tcp_header() has told the real
  // size.
  Bytes l4(kTcpHeaderSize + kTcpMaxOptions + s.payload.size());
  std::size_t hs = write_tcp_header(l4.data(), h);
  l4.resize(hs + s.payload.size());
  if (!s.payload.empty()) std::memcpy(l4.data() + hs, s.payload.data(), s.payload.size());
  // Has to come after the payload is in place: the sum covers the data and the final length.
  std::uint32_t sum = pseudo_header_sum(e.v6, e.src, e.dst, kProtoTcp, l4.size());
  store16(l4.data() + 16, checksum_finish(checksum_sum(l4.data(), l4.size(), sum)));
  return ip_wrap(e, kProtoTcp, l4);
}

inline Bytes udp_packet(const Endpoints& e, const Bytes& payload, bool zero_checksum = false) {
  Bytes l4(8 + payload.size());
  store16(l4.data(), e.src_port);
  store16(l4.data() + 2, e.dst_port);
  store16(l4.data() + 4, static_cast<std::uint16_t>(l4.size()));
  if (!payload.empty()) std::memcpy(l4.data() + 8, payload.data(), payload.size());
  if (!zero_checksum) {
    std::uint32_t sum = pseudo_header_sum(e.v6, e.src, e.dst, kProtoUdp, l4.size());
    std::uint16_t c = checksum_finish(checksum_sum(l4.data(), l4.size(), sum));
    // In UDP a checksum field of 0 means that none was computed, so a sum that comes out as 0 is
    // sent as 0xffff.
    store16(l4.data() + 6, c ? c : 0xffff);
  }
  return ip_wrap(e, kProtoUdp, l4);
}

// A packet the stack sent, checked and taken apart.
struct Sent {
  bool v6 = false;
  std::uint8_t protocol = 0;
  Bytes src, dst;
  TcpHeader tcp;
  std::uint16_t src_port = 0, dst_port = 0;
  Bytes payload;
  bool checksums_ok = false;
};

// A packet that does not parse comes back as a default Sent with checksums_ok false, so tests
// should check that flag or the fields they rely on.
inline Sent parse_sent(const Bytes& p) {
  Sent s;
  IpPacket ip;
  if (parse_ip_packet(p.data(), p.size(), ip) != IpVerdict::ok) return s;
  s.v6 = ip.v6;
  s.protocol = ip.protocol;
  std::size_t n = ip.v6 ? 16 : 4;
  s.src.assign(ip.src, ip.src + n);
  s.dst.assign(ip.dst, ip.dst + n);
  std::uint32_t sum = pseudo_header_sum(ip.v6, ip.src, ip.dst, ip.protocol, ip.payload_size);
  // Summing the segment with its checksum field included gives 0 when the checksum is right.
  s.checksums_ok = checksum_finish(checksum_sum(ip.payload, ip.payload_size, sum)) == 0;
  if (ip.protocol == kProtoTcp) {
    if (!parse_tcp_header(ip.payload, ip.payload_size, s.tcp)) s.checksums_ok = false;
    s.src_port = s.tcp.src_port;
    s.dst_port = s.tcp.dst_port;
    // Copied because tcp.payload points into p, which take() throws away; read payload, not
    // tcp.payload.
    s.payload.assign(s.tcp.payload, s.tcp.payload + s.tcp.payload_size);
  } else {
    // Whatever is not TCP is read as UDP, with its 8-byte header.
    s.src_port = load16(ip.payload);
    s.dst_port = load16(ip.payload + 2);
    s.payload.assign(ip.payload + 8, ip.payload + ip.payload_size);
  }
  return s;
}

inline Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The factor 131 is odd, so all 256 values appear before the pattern repeats, which makes shifted
// data show up. It starts 7, 138, 13. With offset a test can produce a later part of the same
// sequence.
inline Bytes pattern(std::size_t n, std::size_t offset = 0) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((offset + i) * 131 + 7);
  return b;
}

// A stack with a hand-moved clock whose output is collected, plus the flows it handed on.
class Harness {
 public:
  explicit Harness(StackOptions options = {}) {
    Stack::Handler handler;
    handler.on_tcp = [this](StreamPtr s, FlowEnds ends) {
      streams.push_back(std::move(s));
      tcp_ends.push_back(ends);
    };
    handler.on_udp = [this](PacketConnPtr c, FlowEnds ends) {
      conns.push_back(std::move(c));
      udp_ends.push_back(ends);
    };
    // The stack's own output, as the device gets it: the packet in pieces, joined here.
    stack = make_stack(
        io.get_executor(),
        [this](Stack::PacketParts parts, const PacketOffload& o) {
          Bytes& packet = out.emplace_back();
          for (const auto& part : parts) {
            const auto* p = static_cast<const std::uint8_t*>(part.data());
            packet.insert(packet.end(), p, p + part.size());
          }
          offloads.push_back(o);
          pieces.push_back(parts.size());
        },
        handler, options, &time);
  }

  ~Harness() {
    stack->close();  // while the output queue still exists
    streams.clear();
    conns.clear();
    // By default out would be destroyed before the stack, as it is declared after it; the reset
    // here makes the stack go first.
    stack.reset();
  }

  void send(const Bytes& packet) {
    stack->input(packet.data(), packet.size());
    io.poll();
    // poll() leaves the context stopped when it runs out of work, and a stopped context would do
    // nothing on the next poll().
    io.restart();
  }
  void advance(Clock::duration d) {
    // The clock jumps the whole way before the timers run once, so they see the end of the step,
    // not the moment they were due. Use small steps where that matters.
    time.advance(d);
    stack->run_timers();
    io.poll();
    io.restart();
  }
  void poll() {
    io.poll();
    io.restart();
  }
  std::vector<Sent> take() {
    std::vector<Sent> r;
    for (auto& p : out) r.push_back(parse_sent(p));
    out.clear();
    // Cleared together with out, so that entry i in all three describes the same packet. Look at
    // them before calling take().
    offloads.clear();
    pieces.clear();
    return r;
  }

  // Runs a coroutine on the harness's context; the result appears once it finishes.
  template <typename T>
  std::shared_ptr<std::optional<T>> start(asio::awaitable<T> a) {
    // Shared between the test and the coroutine, so either may let go first. It stays empty while
    // the coroutine is suspended.
    auto result = std::make_shared<std::optional<T>>();
    asio::co_spawn(
        io,
        [a = std::move(a), result]() mutable -> asio::awaitable<void> {
          result->emplace(co_await std::move(a));
        },
        asio::detached);
    poll();
    return result;
  }

  // io and time stand before the stack, which uses both, so that they are destroyed after it.
  asio::io_context io;
  ManualTime time;
  std::unique_ptr<StackImpl> stack;
  std::deque<Bytes> out;
  std::deque<PacketOffload> offloads;  // what the device was asked to do, one per packet in out
  std::deque<std::size_t> pieces;      // how many pieces each packet in out came in
  std::vector<StreamPtr> streams;
  std::vector<FlowEnds> tcp_ends;
  std::vector<PacketConnPtr> conns;
  std::vector<FlowEnds> udp_ends;
};

// The OS side of one TCP connection through the harness: keeps its sequence numbers.
class Client {
 public:
  Client(Harness& h, Endpoints e, std::uint32_t isn = 1000) : h_(h), e_(e), isn_(isn) {}

  // SYN, SYN-ACK, ACK. Returns the SYN-ACK.
  Sent connect(std::uint16_t mss = 1460, std::int8_t ws = 7, std::uint16_t window = 65535,
               bool sack = false) {
    h_.send(tcp_packet(e_, {kSyn, isn_, 0, window, mss, ws, {}, sack}));
    auto out = h_.take();
    // If the stack stayed silent, a default Sent with checksums_ok false is returned.
    Sent synack = out.empty() ? Sent{} : out.back();
    peer_isn = synack.tcp.seq;
    // Each SYN takes one number: with the default isn of 1000, data starts at 1001.
    seq = isn_ + 1;
    ack = peer_isn + 1;
    scale = ws;
    // Here window counts in units of 1 << ws, unlike in the SYN. It is not stored in wnd, so later
    // data() calls advertise 65535 until ack_to() sets another value.
    h_.send(tcp_packet(e_, {kAck, seq, ack, window, 0, -1, {}}));
    return synack;
  }
  void data(const Bytes& b, std::uint8_t extra = 0) {
    h_.send(tcp_packet(e_, {static_cast<std::uint8_t>(kAck | extra), seq, ack, wnd, 0, -1, b}));
    // A FIN takes one number after the data.
    seq += static_cast<std::uint32_t>(b.size()) + ((extra & kFin) ? 1 : 0);
  }
  // Leaves seq alone, for segments that are out of order, repeated or expected to be refused.
  void data_at(std::uint32_t at, const Bytes& b) {
    h_.send(tcp_packet(e_, {kAck, at, ack, wnd, 0, -1, b}));
  }
  // The window is kept and goes out again with later data.
  void ack_to(std::uint32_t a, std::uint16_t window = 65535) {
    ack = a;
    wnd = window;
    h_.send(tcp_packet(e_, {kAck, seq, ack, window, 0, -1, {}}));
  }
  void fin() { data({}, kFin); }
  void rst() { h_.send(tcp_packet(e_, {kRst | kAck, seq, ack, 0, 0, -1, {}})); }
  // Builds the packet without sending it and does not move seq, even for a FIN or data.
  Bytes packet(std::uint8_t flags, const Bytes& b = {}) {
    return tcp_packet(e_, {flags, seq, ack, wnd, 0, -1, b});
  }

  const Endpoints& ends() const { return e_; }
  std::uint32_t peer_isn = 0;
  std::uint32_t seq = 0;
  std::uint32_t ack = 0;
  std::uint16_t wnd = 65535;
  std::int8_t scale = -1;

 private:
  Harness& h_;
  Endpoints e_;
  std::uint32_t isn_;
};

}  // namespace kestrune::engine::netstack::testing
