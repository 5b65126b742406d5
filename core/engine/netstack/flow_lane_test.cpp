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
    SegmentSpec data;
    data.seq = 1;
    data.ack = 1;
    data.payload = testing::pattern(30000);
    Bytes a = testing::tcp_packet(e, syn), b = testing::tcp_packet(e, data);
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
    auto e = Endpoints::v4({10, 0, 0, 2}, static_cast<std::uint16_t>(30000 + i),
                           {198, 51, 100, static_cast<std::uint8_t>(1 + i % 3)}, 443);
    Bytes p =
        i % 2 ? testing::udp_packet(e, testing::bytes("x")) : testing::tcp_packet(e, SegmentSpec{});
    ++count[flow_lane(p.data(), p.size(), kLanes)];
  }
  for (std::size_t c : count) {
    EXPECT_GT(c, kFlows / kLanes * 3 / 4);
    EXPECT_LT(c, kFlows / kLanes * 5 / 4);
  }
}

TEST(FlowLane, WhatNoStackTakesGoesToLaneZero) {
  auto e = Endpoints::v4({10, 0, 0, 2}, 1, {198, 51, 100, 1}, 2);
  Bytes icmp = testing::ip_wrap(e, 1, Bytes(8, 0));
  Bytes torn = testing::tcp_packet(e, SegmentSpec{});
  torn.resize(21);
  for (const Bytes& p : {icmp, torn, Bytes{}}) EXPECT_EQ(flow_lane(p.data(), p.size(), 8), 0u);
  Bytes udp = testing::udp_packet(e, testing::bytes("x"));
  EXPECT_EQ(flow_lane(udp.data(), udp.size(), 1), 0u);
}

}  // namespace
}  // namespace kestrune::engine::netstack
