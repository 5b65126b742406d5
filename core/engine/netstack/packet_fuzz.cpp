// Arbitrary packets and short sequences into the stack: raw packets, and TCP segments with valid
// checksums (so the state machine is reached), with time moving in between.

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "core/engine/netstack/test_peer.h"

using namespace kestrune::engine;
using namespace kestrune::engine::netstack;

namespace {

// Echoes at most eight reads, then half-closes on each way out of the loop, so input also reaches
// the closing states from the stack's side.
asio::awaitable<void> relay(StreamPtr s) {
  std::uint8_t buf[3000];
  for (int i = 0; i < 8; ++i) {
    auto n = co_await s->read(asio::buffer(buf));
    if (!n || *n == 0) break;
    if (!(co_await s->write(asio::buffer(buf, *n)))) break;
  }
  (void)co_await s->shutdown_write();
}

// receive() fills in from, and the reply goes back to that same destination.
asio::awaitable<void> udp_relay(PacketConnPtr c) {
  std::uint8_t buf[2000];
  Destination from;
  for (int i = 0; i < 4; ++i) {
    auto n = co_await c->receive(asio::buffer(buf), from);
    if (!n) break;
    (void)co_await c->send(asio::buffer(buf, *n), from);
  }
}

}  // namespace

// Builds a new stack, context and clock for each input, so no state carries over and a failing
// input can be replayed alone.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  asio::io_context io;
  testing::ManualTime time;
  StackOptions o;
  o.mtu = 1280;
  o.tcp_receive_buffer = 16 * 1024;
  o.tcp_send_buffer = 16 * 1024;
  // Indexed by client port modulo 4: ports 40000 to 40003 map to 0 to 3. The IPv4 and IPv6 flows
  // on one port share a slot.
  std::uint32_t peer_isn[4] = {};
  Stack::Handler h;
  h.on_tcp = [&](StreamPtr s, FlowEnds) {
    asio::co_spawn(io, relay(std::move(s)), asio::detached);
  };
  h.on_udp = [&](PacketConnPtr c, FlowEnds) {
    asio::co_spawn(io, udp_relay(std::move(c)), asio::detached);
  };
  auto stack = make_stack(
      io.get_executor(),
      [&](const std::uint8_t* p, std::size_t n) {
        IpPacket ip;
        TcpHeader t;
        if (parse_ip_packet(p, n, ip) == IpVerdict::ok && ip.protocol == kProtoTcp &&
            parse_tcp_header(ip.payload, ip.payload_size, t) && (t.flags & kSyn))
          peer_isn[t.dst_port % 4] = t.seq;
      },
      h, o, &time);

  std::size_t pos = 0;
  int steps = 0;
  while (pos + 3 <= size && steps++ < 64) {
    std::uint8_t op = data[pos];
    std::size_t len = std::size_t{data[pos + 1]} << 8 | data[pos + 2];
    pos += 3;
    // A length beyond the input is cut to what is left: 1500 with 40 bytes remaining becomes 40.
    len = std::min(len, size - pos);
    const std::uint8_t* body = data + pos;
    pos += len;
    switch (op % 3) {
      case 0:  // a raw packet
        stack->input(body, len);
        break;
      case 1:  // time passes
        // The first body byte gives 0 to 24735 ms; an empty body means one second.
        time.advance(std::chrono::milliseconds(len ? body[0] * 97 : 1000));
        stack->run_timers();
        break;
      case 2: {  // a well-formed TCP segment for one of four flows
        // Twelve bytes steer the header fields, and the rest becomes the payload.
        if (len < 12) break;
        int flow = body[0] % 4;
        auto e = testing::Endpoints::v4({10, 0, 0, 2}, static_cast<std::uint16_t>(40000 + flow),
                                        {198, 51, 100, 7}, 443);
        if (body[0] & 0x80)
          e = testing::Endpoints::v6pair(2, static_cast<std::uint16_t>(40000 + flow), 7, 443);
        testing::SegmentSpec s;
        s.flags = body[1];
        // Sequence and acknowledgement numbers stay near the real ones, since fully random values
        // would seldom land in a window.
        s.seq = 1000 + load32(body + 2) % 200000;
        s.ack = peer_isn[(40000 + flow) % 4] + load16(body + 6);
        s.window = load16(body + 8);
        s.mss = body[10] & 1 ? load16(body + 8) : 0;
        // Ranges from -1, which leaves the option out, to 14. The SACK flag uses a bit above this
        // nibble, so the two vary independently.
        s.window_scale = static_cast<std::int8_t>(body[11] % 16) - 1;
        s.sack_permitted = body[11] & 0x10;
        s.payload.assign(body + 12, body + len);
        auto p = testing::tcp_packet(e, s);
        stack->input(p.data(), p.size());
        break;
      }
    }
    // Lets the relays react to each step before the next one.
    io.poll();
    io.restart();
  }
  stack->close();
  io.poll();
  return 0;
}
