#include "core/engine/sniff/quic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/sniff/tests/seal_initial.h"

namespace kestrune::engine::sniff {
namespace {

std::vector<std::uint8_t> hex(std::string_view s) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoul(std::string(s.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

std::string to_hex(Bytes b) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (auto c : b) {
    s.push_back(digits[c >> 4]);
    s.push_back(digits[c & 15]);
  }
  return s;
}

// The client Initial of RFC 9001 appendix A.2: its CRYPTO frame (a ClientHello for
// "example.com"), padded to 1162 bytes, in packet number 2, connection id 8394c8f03e515708.
const char* kRfcCryptoFrame =
    "060040f1010000ed0303ebf8fa56f12939b9584a3896472ec40bb863cfd3e86804fe3a47f06a2b69484c0000041301"
    "1302010000c000000010000e00000b6578616d706c652e636f6dff01000100000a00080006001d0017001800100007"
    "000504616c706e000500050100000000003300260024001d00209370b2c9caa47fbabaf4559fedba753de171fa71f5"
    "0f1ce15d43e994ec74d748002b0003020304000d0010000e0403050306030203080408050806002d00020101001c00"
    "024001003900320408ffffffffffffffff05048000ffff07048000ffff0801100104800075300901100f088394c8f0"
    "3e51570806048000ffff";

// Seals an Initial packet the way a client does (version 1 or 2, 4-byte packet number).
std::vector<std::uint8_t> seal_initial(Bytes dcid, std::uint32_t pn,
                                       std::vector<std::uint8_t> frames, std::size_t padded_to,
                                       std::uint32_t version = 1) {
  auto keys = client_initial_keys(dcid, version);
  EXPECT_TRUE(keys);
  return tests::seal_initial(*keys, dcid, version, pn, std::move(frames), padded_to);
}

std::vector<std::uint8_t> crypto_frame(std::size_t offset, Bytes data) {
  std::vector<std::uint8_t> f = {
      0x06, static_cast<std::uint8_t>(0x40 | (offset >> 8)), static_cast<std::uint8_t>(offset),
      static_cast<std::uint8_t>(0x40 | (data.size() >> 8)), static_cast<std::uint8_t>(data.size())};
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

const auto kDcid = hex("8394c8f03e515708");

TEST(SniffQuic, TheRfcInitialPacket) {
  auto keys = client_initial_keys(kDcid, 1);
  ASSERT_TRUE(keys);
  EXPECT_EQ(to_hex(keys->key), "1f369613dd76d5467730efcbe3b1a22d");
  EXPECT_EQ(to_hex(keys->iv), "fa044b2f42a3fd3b46fb255c");
  EXPECT_EQ(to_hex(keys->hp), "9f50449e04a0e810283a1e9933adedd2");

  auto packet = seal_initial(kDcid, 2, hex(kRfcCryptoFrame), 1162);
  ASSERT_EQ(packet.size(), 1200u);
  // The protected packet of the RFC, as far as it is printed at its start and end.
  EXPECT_EQ(to_hex(Bytes(packet).first(32)),
            "c000000001088394c8f03e5157080000449e7b9aec34d1b1c98dd7689fb8ec11");
  EXPECT_EQ(to_hex(Bytes(packet).last(16)), "e221af44860018ab0856972e194cd934");

  Bytes one[] = {packet};
  Outcome o = sniff_quic(one);
  EXPECT_EQ(o.status, Status::found);
  EXPECT_EQ(o.name, "example.com");
  EXPECT_EQ(o.protocol, "quic");
}

TEST(SniffQuic, AClientHelloSpreadOverPacketsAndDatagrams) {
  // The ClientHello message of the RFC (the CRYPTO frame's data) in three pieces, sent out of
  // order: the last piece first, coalesced with the first, then the middle one alone.
  auto hello = hex(kRfcCryptoFrame);
  hello.erase(hello.begin(), hello.begin() + 4);  // type, offset 0, 2-byte length
  Bytes h(hello);
  auto a = crypto_frame(0, h.first(60));
  auto b = crypto_frame(60, h.subspan(60, 100));
  auto c = crypto_frame(160, h.subspan(160));
  std::vector<std::uint8_t> first_frames = c;
  first_frames.push_back(0x01);  // PING
  auto d1 = seal_initial(kDcid, 0, first_frames, 0);
  auto coalesced = seal_initial(kDcid, 1, a, 300);
  d1.insert(d1.end(), coalesced.begin(), coalesced.end());
  d1.resize(d1.size() + 40, 0);  // padding after the packets
  auto d2 = seal_initial(kDcid, 2, b, 1100);

  Bytes only_first[] = {d1};
  EXPECT_EQ(sniff_quic(only_first).status, Status::need_more);
  Bytes both[] = {d1, d2};
  Outcome o = sniff_quic(both);
  EXPECT_EQ(o.status, Status::found);
  EXPECT_EQ(o.name, "example.com");

  auto v2 = seal_initial(kDcid, 0, hex(kRfcCryptoFrame), 1162, 0x6b3343cf);
  Bytes v2_only[] = {v2};
  EXPECT_EQ(sniff_quic(v2_only).name, "example.com");
}

TEST(SniffQuic, RefusesWhatDoesNotOpen) {
  auto packet = seal_initial(kDcid, 2, hex(kRfcCryptoFrame), 1162);
  auto tampered = packet;
  tampered[600] ^= 1;
  auto other_version = packet;
  other_version[4] = 2;
  auto short_header = packet;
  short_header[0] = 0x40;
  std::vector<std::uint8_t> cases[] = {
      tampered,     other_version,
      short_header, std::vector<std::uint8_t>(packet.begin(), packet.begin() + 600),
      {},           std::vector<std::uint8_t>(1200, 0xc0)};
  for (auto& c : cases) {
    Bytes d[] = {c};
    EXPECT_EQ(sniff_quic(d).status, Status::no_match);
  }
  // A frame that may not travel in an Initial (STREAM).
  auto stream = seal_initial(kDcid, 0, {0x08, 0x00, 0x01, 0x61}, 1162);
  Bytes d[] = {stream};
  EXPECT_EQ(sniff_quic(d).status, Status::no_match);
}

}  // namespace
}  // namespace kestrune::engine::sniff
