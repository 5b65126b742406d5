/*
 * Checks the checksum helpers, the IP packet parser and the TCP header codec directly, without
 * running a stack. The IP tests start from a valid UDP packet, change one property and compare the
 * parser's verdict. Where a change touches the IPv4 header, the checksum is usually repaired
 * afterwards, so that the verdict comes from the property under test. The codec test writes a
 * header, reads it back, then damages the same buffer step by step.
 */
#include <gtest/gtest.h>

#include "core/engine/netstack/checksum.h"
#include "core/engine/netstack/ip_packet.h"
#include "core/engine/netstack/tcp_header.h"
#include "core/engine/netstack/test_peer.h"

namespace kestrune::engine::netstack {
namespace {

using testing::Bytes;

TEST(Checksum, MatchesAKnownHeaderAndOddLengths) {
  // An IPv4 header from RFC 1071-style worked examples: its checksum field is 0xb861.
  Bytes h = {0x45, 0x00, 0x00, 0x73, 0x00, 0x00, 0x40, 0x00, 0x40, 0x11,
             0x00, 0x00, 0xc0, 0xa8, 0x00, 0x01, 0xc0, 0xa8, 0x00, 0xc7};
  // The checksum field in the sample is zero, so the result is the value that belongs there.
  EXPECT_EQ(checksum_finish(checksum_sum(h.data(), h.size())), 0xb861);
  Bytes odd = {0x01, 0x02, 0x03};  // 0x0102 + 0x0300
  EXPECT_EQ(checksum_finish(checksum_sum(odd.data(), odd.size())),
            static_cast<std::uint16_t>(~0x0402));
  // Pieces add up to the whole.
  Bytes big = testing::pattern(1001);
  // The first sum is passed in as the start of the second. The cut at 500 is even, so both pieces
  // begin on a 16-bit word.
  std::uint32_t split = checksum_sum(big.data() + 500, 501, checksum_sum(big.data(), 500));
  EXPECT_EQ(checksum_finish(split), checksum_finish(checksum_sum(big.data(), big.size())));
}

TEST(Checksum, PiecesOfAnyLengthAtTheirOffsetsAddUpToTheWhole) {
  // Where a range is cut: pieces of odd length leave the next one starting mid-word.
  const std::vector<std::vector<std::size_t>> cuts = {
      {1001}, {1, 1000}, {500, 501}, {499, 502}, {3, 5, 7, 986}, {1, 1, 1, 998}, {0, 1001}};
  Bytes big = testing::pattern(1001);
  std::uint16_t whole = checksum_finish(checksum_sum(big.data(), big.size(), 0x1234));
  for (const auto& cut : cuts) {
    std::uint32_t sum = 0x1234;
    std::size_t at = 0;
    for (std::size_t n : cut) {
      // The offset tells whether a piece starts on the high or the low byte of a word. In the cut
      // {1, 1000} the second piece starts at offset 1, so its first byte is a low byte. An empty
      // piece must change nothing.
      sum = checksum_sum_at(big.data() + at, n, at, sum);
      at += n;
    }
    ASSERT_EQ(at, big.size());
    EXPECT_EQ(checksum_finish(sum), whole) << "cut into " << cut.size() << " from " << cut[0];
  }
}

// The packet is 33 bytes long: a 20-byte IP header, 8 bytes of UDP header and 5 of payload.
Bytes v4_udp() {
  auto e = testing::Endpoints::v4({10, 0, 0, 2}, 1234, {198, 51, 100, 1}, 53);
  return testing::udp_packet(e, testing::bytes("query"));
}

void fix_v4_checksum(Bytes& p) {
  // The low nibble counts 4-byte words: 0x45 gives 20 bytes and 0x46 gives 24. The field is zeroed
  // next because the sum runs over it too.
  std::size_t ihl = (p[0] & 0xf) * 4u;
  store16(p.data() + 10, 0);
  store16(p.data() + 10, checksum_finish(checksum_sum(p.data(), ihl)));
}

TEST(IpPacket, ClassifiesV4Packets) {
  struct Case {
    const char* name;
    void (*mutate)(Bytes&);
    IpVerdict want;
  };
  const Case cases[] = {
      {"plain", [](Bytes&) {}, IpVerdict::ok},
      {"truncated header", [](Bytes& p) { p.resize(12); }, IpVerdict::malformed},
      {"total length beyond the data",
       [](Bytes& p) {
         // Claims 500 bytes where 33 exist; with the checksum repaired, only the length can cause
         // the refusal.
         store16(p.data() + 2, 500);
         fix_v4_checksum(p);
       },
       IpVerdict::malformed},
      {"bad header checksum", [](Bytes& p) { p[10] ^= 1; }, IpVerdict::malformed},
      {"ihl below 5", [](Bytes& p) { p[0] = 0x44; }, IpVerdict::malformed},
      {"more fragments",
       [](Bytes& p) {
         // Sets the more-fragments bit and leaves the offset at zero, as in a first fragment.
         p[6] = 0x20;
         fix_v4_checksum(p);
       },
       IpVerdict::fragment},
      {"later fragment",
       [](Bytes& p) {
         // The offset counts units of 8 bytes, so 0x10 places this fragment at byte 128.
         p[7] = 0x10;
         fix_v4_checksum(p);
       },
       IpVerdict::fragment},
      {"icmp",
       [](Bytes& p) {
         p[9] = 1;
         fix_v4_checksum(p);
       },
       IpVerdict::unsupported},
      {"version 5", [](Bytes& p) { p[0] = 0x55; }, IpVerdict::malformed},
      {"with options",
       [](Bytes& p) {
         Bytes opt = {0x01, 0x01, 0x01, 0x00};  // NOPs and end of list
         p.insert(p.begin() + 20, opt.begin(), opt.end());
         // Six words make the 24-byte header that the four option bytes need, and the total length
         // grows from 33 to 37.
         p[0] = 0x46;
         store16(p.data() + 2, static_cast<std::uint16_t>(p.size()));
         fix_v4_checksum(p);
       },
       IpVerdict::ok},
      {"link padding after the packet", [](Bytes& p) { p.resize(p.size() + 6, 0); }, IpVerdict::ok},
  };
  for (const Case& c : cases) {
    Bytes p = v4_udp();
    c.mutate(p);
    IpPacket ip;
    EXPECT_EQ(parse_ip_packet(p.data(), p.size(), ip), c.want) << c.name;
    if (c.want == IpVerdict::ok) {
      EXPECT_EQ(ip.protocol, kProtoUdp) << c.name;
      // Thirteen also holds for the rows with options and with padding, so the size must come from
      // the header's length fields and not from the buffer.
      EXPECT_EQ(ip.payload_size, 8u + 5u) << c.name;
    }
  }
}

TEST(IpPacket, WalksIpv6ExtensionHeaders) {
  auto e = testing::Endpoints::v6pair(1, 1234, 2, 53);
  Bytes base = testing::udp_packet(e, testing::bytes("query"));
  // Puts an 8-byte extension header between the fixed header and UDP. Its second byte counts
  // further units of 8 bytes, so zero means it ends there. The bytes are the same for each type,
  // so the verdict depends on the type alone, and type 44 counts as a fragment even with a zero
  // offset.
  auto with_ext = [&](std::uint8_t type) {
    Bytes p = base;
    Bytes ext = {kProtoUdp, 0, 0, 0, 0, 0, 0, 0};  // 8 bytes, next header UDP
    p.insert(p.begin() + 40, ext.begin(), ext.end());
    p[6] = type;
    // The IPv6 length field leaves out the fixed 40 bytes, so it goes from 13 to 21.
    store16(p.data() + 4, static_cast<std::uint16_t>(p.size() - 40));
    return p;
  };
  struct Case {
    const char* name;
    Bytes packet;
    IpVerdict want;
  };
  Bytes short_len = base;
  store16(short_len.data() + 4, 2000);
  const Case cases[] = {
      {"plain", base, IpVerdict::ok},
      {"hop-by-hop", with_ext(0), IpVerdict::ok},
      {"destination options", with_ext(60), IpVerdict::ok},
      {"fragment", with_ext(44), IpVerdict::fragment},
      {"unknown header", with_ext(135), IpVerdict::unsupported},
      {"payload length beyond the data", short_len, IpVerdict::malformed},
  };
  for (const Case& c : cases) {
    IpPacket ip;
    EXPECT_EQ(parse_ip_packet(c.packet.data(), c.packet.size(), ip), c.want) << c.name;
    if (c.want == IpVerdict::ok) {
      EXPECT_EQ(ip.payload_size, 13u) << c.name;
    }
  }
}

TEST(TcpHeaderCodec, RoundTripsOptionsAndSurvivesBadOptions) {
  TcpHeader h;
  h.src_port = 1;
  h.dst_port = 2;
  h.seq = 0xfffffff0u;
  h.ack = 7;
  h.flags = kSyn | kAck;
  h.window = 1234;
  h.mss = 1400;
  h.window_scale = 7;
  std::uint8_t buf[64];
  std::size_t n = write_tcp_header(buf, h);
  // 20 fixed bytes, 4 for the MSS option, 3 for the window scale and 1 of padding to a multiple of
  // four.
  EXPECT_EQ(n, 28u);
  TcpHeader back;
  ASSERT_TRUE(parse_tcp_header(buf, n, back));
  EXPECT_EQ(back.seq, h.seq);
  EXPECT_EQ(back.mss, 1400);
  EXPECT_EQ(back.window_scale, 7);
  EXPECT_EQ(back.payload_size, 0u);
  // An option claiming more bytes than the header has is ignored, not read past.
  buf[20] = 2;
  // Only 8 option bytes exist. The header still parses, and an MSS of 0 means that none was found.
  buf[21] = 40;
  ASSERT_TRUE(parse_tcp_header(buf, n, back));
  EXPECT_EQ(back.mss, 0);
  // A data offset beyond the segment is rejected.
  buf[12] = 0xf0;
  // The high nibble 15 asks for a 60-byte header where the segment has 28.
  EXPECT_FALSE(parse_tcp_header(buf, n, back));
  // 5 lies 21 steps after 0xfffffff0 once the number wraps, so it counts as later although it is
  // smaller as a plain integer.
  EXPECT_TRUE(seq_lt(0xfffffff0u, 5u));
  EXPECT_TRUE(seq_gt(5u, 0xfffffff0u));
}

}  // namespace
}  // namespace kestrune::engine::netstack
