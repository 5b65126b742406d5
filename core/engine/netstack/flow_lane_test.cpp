/*
 * Checks lane choice and TCP role on packets built by the test peer, then asks a real stack which
 * flows it owns. The first tests need only raw bytes, while the last one drives a harness through
 * a SYN and a close. IPv4 and IPv6 endpoints are both used where the parse path matters.
 */
#include "core/engine/netstack/flow_lane.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/engine/netstack/test_peer.h"

namespace kestrune::engine::netstack {
namespace {

using testing::Bytes;
using testing::Endpoints;
using testing::SegmentSpec;

TEST(FlowLane, EveryPacketOfAFlowGoesToOneLane) {
  for (const Endpoints& e : {Endpoints::v4({10, 0, 0, 2}, 40000, {198, 51, 100, 1}, 443),
                             Endpoints::v6pair(2, 40001, 1, 443)}) {
    SegmentSpec syn;
    syn.flags = kSyn;
    syn.mss = 1460;
    // Shares only addresses and ports with the SYN; size, flags and options differ, so none of
    // those may influence the lane.
    SegmentSpec data;
    data.seq = 1;
    data.ack = 1;
    data.payload = testing::pattern(30000);
    Bytes a = testing::tcp_packet(e, syn), b = testing::tcp_packet(e, data);
    // 7 covers a lane count that is not a power of two.
    for (std::size_t lanes : {2u, 7u, 16u}) {
      std::size_t lane = flow_lane(a.data(), a.size(), lanes);
      EXPECT_LT(lane, lanes);
      EXPECT_EQ(flow_lane(b.data(), b.size(), lanes), lane);
    }
  }
}

TEST(FlowLane, SpreadsFlowsOverTheLanes) {
  constexpr std::size_t kLanes = 8, kFlows = 4000;
  std::vector<std::size_t> count(kLanes);
  for (std::size_t i = 0; i < kFlows; ++i) {
    // Only the source port and the last address byte vary, so the hash must spread keys that are
    // nearly equal.
    auto e = Endpoints::v4({10, 0, 0, 2}, static_cast<std::uint16_t>(30000 + i),
                           {198, 51, 100, static_cast<std::uint8_t>(1 + i % 3)}, 443);
    Bytes p =
        i % 2 ? testing::udp_packet(e, testing::bytes("x")) : testing::tcp_packet(e, SegmentSpec{});
    ++count[flow_lane(p.data(), p.size(), kLanes)];
  }
  // An even share is 4000 / 8 = 500 flows, so each lane must hold between 376 and 624.
  for (std::size_t c : count) {
    EXPECT_GT(c, kFlows / kLanes * 3 / 4);
    EXPECT_LT(c, kFlows / kLanes * 5 / 4);
  }
}

TEST(FlowLane, WhatNoStackTakesGoesToLaneZero) {
  auto e = Endpoints::v4({10, 0, 0, 2}, 1, {198, 51, 100, 1}, 2);
  Bytes icmp = testing::ip_wrap(e, 1, Bytes(8, 0));
  Bytes torn = testing::tcp_packet(e, SegmentSpec{});
  // Leaves the IPv4 header whole, but its total length now exceeds the buffer, so the parse fails.
  torn.resize(21);
  for (const Bytes& p : {icmp, torn, Bytes{}}) EXPECT_EQ(flow_lane(p.data(), p.size(), 8), 0u);
  Bytes udp = testing::udp_packet(e, testing::bytes("x"));
  // A single lane is answered before any parsing.
  EXPECT_EQ(flow_lane(udp.data(), udp.size(), 1), 0u);
}

TEST(FlowLane, OnlyAPlainSynOpensATcpFlow) {
  struct Case {
    const char* what;
    std::uint8_t flags;
    TcpRole want;
  };
  for (const Endpoints& e : {Endpoints::v4({10, 0, 0, 2}, 40000, {198, 51, 100, 1}, 443),
                             Endpoints::v6pair(2, 40001, 1, 443)}) {
    for (Case c : {Case{"syn", kSyn, TcpRole::opens}, Case{"syn-ack", kSyn | kAck, TcpRole::other},
                   Case{"syn-rst", kSyn | kRst, TcpRole::other}, Case{"ack", kAck, TcpRole::other},
                   Case{"fin", kFin | kAck, TcpRole::other}, Case{"rst", kRst, TcpRole::other}}) {
      SegmentSpec spec;
      spec.flags = c.flags;
      Bytes p = testing::tcp_packet(e, spec);
      EXPECT_EQ(tcp_role(p.data(), p.size()), c.want) << c.what;
    }
  }
  auto e = Endpoints::v4({10, 0, 0, 2}, 1, {198, 51, 100, 1}, 2);
  SegmentSpec syn;
  syn.flags = kSyn;
  Bytes torn = testing::tcp_packet(e, syn);
  // The IPv4 total length check already rejects this, before the TCP size is looked at.
  torn.resize(torn.size() - 1);  // shorter than its TCP header
  Bytes udp = testing::udp_packet(e, testing::bytes("x"));
  Bytes icmp = testing::ip_wrap(e, 1, Bytes(8, 0));
  for (const Bytes& p : {torn, udp, icmp, Bytes{}}) {
    EXPECT_EQ(tcp_role(p.data(), p.size()), TcpRole::not_tcp);
  }
}

TEST(FlowLane, AStackKnowsItsOwnTcpFlowsOnly) {
  testing::Harness h;
  auto mine = Endpoints::v4({10, 0, 0, 2}, 40000, {198, 51, 100, 1}, 443);
  auto other = Endpoints::v4({10, 0, 0, 2}, 40001, {198, 51, 100, 1}, 443);
  SegmentSpec syn;
  syn.flags = kSyn;
  syn.seq = 100;
  // Serves only as a query: it is passed to has_tcp_flow() and never sent to the stack.
  Bytes ack = testing::tcp_packet(mine, SegmentSpec{});
  EXPECT_FALSE(h.stack->has_tcp_flow(ack.data(), ack.size()));
  h.send(testing::tcp_packet(mine, syn));
  EXPECT_TRUE(h.stack->has_tcp_flow(ack.data(), ack.size()));
  // Differs from the known flow by one source port.
  Bytes elsewhere = testing::tcp_packet(other, SegmentSpec{});
  Bytes udp = testing::udp_packet(mine, testing::bytes("x"));
  EXPECT_FALSE(h.stack->has_tcp_flow(elsewhere.data(), elsewhere.size()));
  EXPECT_FALSE(h.stack->has_tcp_flow(udp.data(), udp.size()));
  // Closing must forget the flow that was found a moment ago.
  h.stack->close();
  EXPECT_FALSE(h.stack->has_tcp_flow(ack.data(), ack.size()));
}

}  // namespace
}  // namespace kestrune::engine::netstack
