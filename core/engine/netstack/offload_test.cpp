#include <gtest/gtest.h>

#include "core/engine/netstack/checksum.h"
#include "core/engine/netstack/test_peer.h"

// The device-offload path: large TCP packets the device cuts into segments, checksums it
// completes, and input whose checksum the device vouches for.

namespace kestrune::engine::netstack {
namespace {

using testing::Bytes;
using testing::Client;
using testing::Endpoints;
using testing::Harness;

const Endpoints kV4 = Endpoints::v4({10, 0, 0, 2}, 40000, {198, 51, 100, 7}, 443);
const Endpoints kV6 = Endpoints::v6pair(2, 40000, 7, 443);

asio::awaitable<Result<void>> write_all(Stream& s, Bytes b) {
  co_return co_await s.write(asio::buffer(b));
}

StackOptions offloading() {
  StackOptions o;
  o.device_offload = true;
  return o;
}

// What the device does with a partial checksum: sums the transport header and payload (the
// field holds the pseudo-header sum) and stores the complement.
Bytes complete_checksum(Bytes p) {
  IpPacket ip;
  if (parse_ip_packet(p.data(), p.size(), ip) != IpVerdict::ok) return {};
  std::size_t start = static_cast<std::size_t>(ip.payload - p.data());
  store16(p.data() + start + 16, checksum_finish(checksum_sum(ip.payload, ip.payload_size)));
  return p;
}

struct Emitted {
  Bytes packet;
  PacketOffload offload;
};

std::vector<Emitted> take_data(Harness& h) {
  std::vector<Emitted> r;
  for (std::size_t i = 0; i < h.out.size(); ++i) {
    if (!testing::parse_sent(complete_checksum(h.out[i])).payload.empty()) {
      r.push_back({h.out[i], h.offloads[i]});
    }
  }
  h.take();
  return r;
}

struct Case {
  const char* name;
  Endpoints ends;
  std::uint16_t peer_mss;
};

class OffloadSend : public ::testing::TestWithParam<Case> {};

TEST_P(OffloadSend, DataLeavesAsLargePacketsTheDeviceCuts) {
  const Case& k = GetParam();
  Harness h(offloading());
  Client c(h, k.ends);
  c.connect(k.peer_mss);
  h.take();
  // Initial window: ten segments, in one packet.
  Bytes data = testing::pattern(100'000);
  auto w = h.start(write_all(*h.streams[0], data));
  auto first = take_data(h);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].offload.segment_size, k.peer_mss);
  EXPECT_TRUE(first[0].offload.checksum_partial);
  auto sent = testing::parse_sent(complete_checksum(first[0].packet));
  EXPECT_TRUE(sent.checksums_ok);
  EXPECT_EQ(sent.v6, k.ends.v6);
  EXPECT_EQ(sent.payload, Bytes(data.begin(), data.begin() + 10 * k.peer_mss));
  // The field held the folded pseudo-header sum of the whole packet, as the device expects.
  IpPacket ip;
  ASSERT_EQ(parse_ip_packet(first[0].packet.data(), first[0].packet.size(), ip), IpVerdict::ok);
  std::uint32_t pseudo = pseudo_header_sum(ip.v6, ip.src, ip.dst, kProtoTcp, ip.payload_size);
  while (pseudo >> 16) pseudo = (pseudo & 0xffff) + (pseudo >> 16);
  EXPECT_EQ(load16(ip.payload + 16), pseudo);

  // Acknowledged, the window grows: packets stay within 64 KiB, whole segments but the last.
  Bytes got = sent.payload;
  while (got.size() < data.size()) {
    c.ack_to(c.peer_isn + 1 + static_cast<std::uint32_t>(got.size()), 65535);
    auto more = take_data(h);
    ASSERT_FALSE(more.empty());
    for (auto& e : more) {
      EXPECT_LE(e.packet.size(), 65535u);
      auto s = testing::parse_sent(complete_checksum(e.packet));
      EXPECT_TRUE(s.checksums_ok);
      EXPECT_EQ(s.tcp.seq, c.peer_isn + 1 + got.size());
      if (got.size() + s.payload.size() < data.size()) {
        EXPECT_EQ(s.payload.size() % k.peer_mss, 0u);
      }
      EXPECT_EQ(e.offload.segment_size, s.payload.size() > k.peer_mss ? k.peer_mss : 0);
      got.insert(got.end(), s.payload.begin(), s.payload.end());
    }
  }
  EXPECT_EQ(got, data);
}

INSTANTIATE_TEST_SUITE_P(Families, OffloadSend,
                         ::testing::Values(Case{"v4", kV4, 1460}, Case{"v6", kV6, 1440},
                                           Case{"v4_small_mss", kV4, 536}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OffloadOff, EverySegmentIsWholeAndChecksummed) {
  Harness h;  // no device offload
  Client c(h, kV4);
  c.connect(1460);
  h.take();
  auto w = h.start(write_all(*h.streams[0], testing::pattern(30'000)));
  ASSERT_EQ(h.out.size(), 10u);
  for (std::size_t i = 0; i < h.out.size(); ++i) {
    EXPECT_EQ(h.offloads[i].segment_size, 0);
    EXPECT_FALSE(h.offloads[i].checksum_partial);
    auto s = testing::parse_sent(h.out[i]);
    EXPECT_TRUE(s.checksums_ok);
    EXPECT_EQ(s.payload.size(), 1460u);
  }
}

// The payload is handed to the device where it lies in the flow's send buffer, one piece per
// chunk it touches after the headers; with an odd segment size, pieces of odd length too.
class GatheredSend : public ::testing::TestWithParam<bool> {};

TEST_P(GatheredSend, PayloadLeavesInPiecesOfTheSendBufferAndChecksOut) {
  bool offload = GetParam();
  Harness h(offload ? offloading() : StackOptions{});
  Client c(h, kV4);
  c.connect(1001);
  h.take();
  Bytes data = testing::pattern(200'000);
  auto w = h.start(write_all(*h.streams[0], data));
  Bytes got;
  std::size_t most_pieces = 0;
  while (got.size() < data.size()) {
    ASSERT_FALSE(h.out.empty());
    for (std::size_t i = 0; i < h.out.size(); ++i) {
      auto s = testing::parse_sent(offload ? complete_checksum(h.out[i]) : h.out[i]);
      EXPECT_TRUE(s.checksums_ok);
      EXPECT_EQ(s.tcp.seq, c.peer_isn + 1 + got.size());
      // The headers, then one piece per chunk of the buffer the payload touches.
      std::size_t touched = 0;
      if (!s.payload.empty())
        touched = ((s.tcp.seq % kChunkSize) + s.payload.size() - 1) / kChunkSize + 1;
      EXPECT_EQ(h.pieces[i], 1 + touched);
      most_pieces = std::max(most_pieces, h.pieces[i]);
      got.insert(got.end(), s.payload.begin(), s.payload.end());
    }
    h.take();
    c.ack_to(c.peer_isn + 1 + static_cast<std::uint32_t>(got.size()));
  }
  EXPECT_EQ(got, data);
  EXPECT_GE(most_pieces, 3u);  // some crossed a boundary between chunks
}

INSTANTIATE_TEST_SUITE_P(Device, GatheredSend, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "offload" : "plain"; });

TEST(OffloadInput, TrustedPacketsSkipOnlyTheChecksum) {
  Harness h(offloading());
  Client c(h, kV4);
  c.connect(1460);
  h.take();
  Bytes bad = c.packet(kAck | kPsh, testing::bytes("hello"));
  bad[bad.size() - 1] ^= 0xff;  // the checksum no longer matches
  h.send(bad);
  EXPECT_EQ(h.stack->counters().dropped, 1u);
  h.stack->input_trusted(bad.data(), bad.size());
  h.poll();
  EXPECT_EQ(h.stack->counters().dropped, 1u);
  std::uint8_t buf[16];
  auto r = h.start([&]() -> asio::awaitable<Result<std::size_t>> {
    co_return co_await h.streams[0]->read(asio::buffer(buf));
  }());
  ASSERT_TRUE(r->has_value() && (*r)->ok());
  ASSERT_EQ(***r, 5u);
  EXPECT_EQ(buf[4], static_cast<std::uint8_t>('o' ^ 0xff));
  // A malformed header is still refused.
  Bytes cut(bad.begin(), bad.begin() + 30);
  h.stack->input_trusted(cut.data(), cut.size());
  EXPECT_EQ(h.stack->counters().dropped, 2u);
}

}  // namespace
}  // namespace kestrune::engine::netstack
