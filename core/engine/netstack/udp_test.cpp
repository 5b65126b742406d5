/*
 * Drives the UDP side of the stack through a test harness: raw packets go in with send(), accepted
 * flows show up in conns and replies are collected with take(). Receives are started as coroutines
 * whose result stays empty while they wait, which lets the tests tell a waiting read from a
 * finished one. advance() moves the harness clock, so idle expiry is checked without real delays.
 */
#include <gtest/gtest.h>

#include "core/engine/netstack/test_peer.h"

namespace kestrune::engine::netstack {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using testing::Endpoints;
using testing::Harness;

// The two differ only in the source port, which is enough to make them separate flows to the same
// destination.
const Endpoints kA = Endpoints::v4({10, 0, 0, 2}, 5353, {198, 51, 100, 53}, 53);
const Endpoints kB = Endpoints::v4({10, 0, 0, 2}, 5354, {198, 51, 100, 53}, 53);

asio::awaitable<Result<std::pair<Bytes, Destination>>> receive(PacketConn& c) {
  std::uint8_t buf[4096];
  Destination from;
  auto n = co_await c.receive(asio::buffer(buf), from);
  if (!n) co_return n.error();
  co_return std::make_pair(Bytes(buf, buf + *n), from);
}

TEST(Udp, OneSessionPerPairAndRepliesComeFromTheDestination) {
  Harness h;
  h.send(testing::udp_packet(kA, testing::bytes("q1")));
  h.send(testing::udp_packet(kA, testing::bytes("q2")));
  h.send(testing::udp_packet(kB, testing::bytes("other")));
  // Three packets but two conns: q2 joined the session that q1 opened.
  ASSERT_EQ(h.conns.size(), 2u);
  EXPECT_EQ(h.udp_ends[0].to.to_string(), "198.51.100.53:53");
  EXPECT_EQ(h.udp_ends[0].from.to_string(), "10.0.0.2:5353");
  EXPECT_EQ(h.udp_ends[0].to.network, Network::udp);

  for (const char* want : {"q1", "q2"}) {
    auto r = h.start(receive(*h.conns[0]));
    ASSERT_TRUE(r->has_value() && (*r)->ok());
    EXPECT_EQ((**r)->first, testing::bytes(want));
    EXPECT_EQ((**r)->second.to_string(), "198.51.100.53:53");
  }
  // A receive waits for the next datagram.
  auto pending = h.start(receive(*h.conns[0]));
  // Both queued datagrams have been read, so this receive has to stay suspended until q3 arrives.
  EXPECT_FALSE(pending->has_value());
  h.send(testing::udp_packet(kA, testing::bytes("q3")));
  ASSERT_TRUE(pending->has_value());

  auto sent = h.start(h.conns[0]->send(asio::buffer("answer", 6), h.udp_ends[0].to));
  ASSERT_TRUE(sent->has_value() && (*sent)->ok());
  // A full-cone style reply from another address keeps that address as its source.
  Destination other{Network::udp, Address::of_ip(asio::ip::make_address("203.0.113.9")), 9999};
  auto sent2 = h.start(h.conns[0]->send(asio::buffer("x", 1), other));
  auto out = h.take();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_TRUE(out[0].checksums_ok);
  EXPECT_EQ(out[0].src, Bytes({198, 51, 100, 53}));
  EXPECT_EQ(out[0].src_port, 53);
  EXPECT_EQ(out[0].dst, Bytes({10, 0, 0, 2}));
  EXPECT_EQ(out[0].dst_port, 5353);
  EXPECT_EQ(out[0].payload, testing::bytes("answer"));
  EXPECT_EQ(out[1].src, Bytes({203, 0, 113, 9}));
  EXPECT_EQ(out[1].src_port, 9999);
}

TEST(Udp, ChecksumsAreCheckedAndZeroMeansNoneOnlyForIpv4) {
  Harness h;
  Bytes bad = testing::udp_packet(kA, testing::bytes("q"));
  // Changes the last payload byte after the checksum was computed, so the packet must be dropped
  // without opening a session.
  bad.back() ^= 0xff;
  h.send(bad);
  EXPECT_TRUE(h.conns.empty());
  h.send(testing::udp_packet(kA, testing::bytes("q"), true));
  EXPECT_EQ(h.conns.size(), 1u);
  Endpoints v6 = Endpoints::v6pair(1, 1000, 2, 53);
  // The same flag that was accepted for IPv4 must be refused here: in IPv6 a UDP checksum of zero
  // isn't allowed in ordinary traffic, so the count stays at 1.
  h.send(testing::udp_packet(v6, testing::bytes("q"), true));
  EXPECT_EQ(h.conns.size(), 1u);
  h.send(testing::udp_packet(v6, testing::bytes("q")));
  ASSERT_EQ(h.conns.size(), 2u);
  EXPECT_EQ(h.udp_ends[1].to.to_string(), "[2001:db8::2]:53");
  auto sent = h.start(h.conns[1]->send(asio::buffer("a", 1), h.udp_ends[1].to));
  auto out = h.take();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(out[0].v6 && out[0].checksums_ok);
}

TEST(Udp, DropsMulticastAndBroadcast) {
  Harness h;
  h.send(testing::udp_packet(Endpoints::v4({10, 0, 0, 2}, 5353, {224, 0, 0, 251}, 5353), {1}));
  h.send(testing::udp_packet(Endpoints::v4({10, 0, 0, 2}, 68, {255, 255, 255, 255}, 67), {1}));
  EXPECT_TRUE(h.conns.empty());
}

TEST(Udp, IdleSessionsExpireAndANewOneStartsAfterwards) {
  StackOptions o;
  o.udp_idle_timeout = 60s;
  Harness h(o);
  h.send(testing::udp_packet(kA, testing::bytes("q1")));
  ASSERT_EQ(h.conns.size(), 1u);
  auto first = h.start(receive(*h.conns[0]));
  auto waiting = h.start(receive(*h.conns[0]));
  h.advance(40s);
  // This arrives at 40 s and moves the expiry from 60 s to 100 s. The session is therefore still
  // there at 80 s and gone at 101 s. The receive started at 80 s finds nothing queued, so it
  // doesn't count as activity.
  h.send(testing::udp_packet(kA, testing::bytes("q2")));  // activity keeps it alive
  ASSERT_TRUE(waiting->has_value());
  h.advance(40s);
  EXPECT_EQ(h.stack->udp_flows(), 1u);
  auto expired = h.start(receive(*h.conns[0]));
  h.advance(21s);
  EXPECT_EQ(h.stack->udp_flows(), 0u);
  ASSERT_TRUE(expired->has_value());
  EXPECT_FALSE((*expired)->ok());
  // Expiry must also give back all the ring's chunks to the pool.
  EXPECT_EQ(h.stack->pool().in_use(), 0u);
  h.send(testing::udp_packet(kA, testing::bytes("q3")));
  EXPECT_EQ(h.conns.size(), 2u);
}

TEST(Udp, CutsADatagramToTheReadersBufferAndDropsWhenTheQueueIsFull) {
  StackOptions o;
  o.udp_receive_buffer = 16 * 1024;
  Harness h(o);
  h.send(testing::udp_packet(kA, testing::pattern(3000)));
  // Each datagram takes 3002 bytes with its length prefix. Five need 15010 bytes and a sixth would
  // need 18012, more than the 16384 available, so six of the eleven sent are dropped.
  for (int i = 0; i < 10; ++i) h.send(testing::udp_packet(kA, testing::pattern(3000, i + 1)));
  auto small = h.start([](PacketConn& c) -> asio::awaitable<Result<std::size_t>> {
    std::uint8_t buf[100];
    Destination from;
    co_return co_await c.receive(asio::buffer(buf), from);
  }(*h.conns[0]));
  ASSERT_TRUE(small->has_value() && (*small)->ok());
  EXPECT_EQ(***small, 100u);
  int queued = 0;
  for (;;) {
    auto r = h.start(receive(*h.conns[0]));
    // A receive that is still waiting means that the queue is empty.
    if (!r->has_value()) break;
    ASSERT_TRUE((*r)->ok());
    // The first datagram was used up by the 100-byte read although most of it was cut off, so the
    // next one out is pattern 1, at its start.
    EXPECT_EQ((**r)->first, testing::pattern(3000, queued + 1));  // whole and in order
    ++queued;
  }
  EXPECT_EQ(queued, 4);  // 16 KiB holds five of them; the rest were dropped
}

TEST(Udp, ClosingTheConnEndsTheSession) {
  Harness h;
  h.send(testing::udp_packet(kA, testing::bytes("q1")));
  h.conns[0]->close();
  EXPECT_EQ(h.stack->udp_flows(), 0u);
  // A receive after close() must fail at once and not wait for a datagram that can't come.
  auto r = h.start(receive(*h.conns[0]));
  ASSERT_TRUE(r->has_value());
  EXPECT_FALSE((*r)->ok());
}

}  // namespace
}  // namespace kestrune::engine::netstack
