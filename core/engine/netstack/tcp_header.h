#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrune::engine::netstack {

inline constexpr std::uint8_t kFin = 0x01;
inline constexpr std::uint8_t kSyn = 0x02;
inline constexpr std::uint8_t kRst = 0x04;
inline constexpr std::uint8_t kPsh = 0x08;
inline constexpr std::uint8_t kAck = 0x10;
inline constexpr std::size_t kTcpHeaderSize = 20;
inline constexpr std::size_t kTcpMaxOptions = 40;
inline constexpr std::size_t kMaxSackBlocks = 4;

struct TcpHeader {
  std::uint16_t src_port = 0;
  std::uint16_t dst_port = 0;
  std::uint32_t seq = 0;
  std::uint32_t ack = 0;
  std::uint8_t flags = 0;
  std::uint16_t window = 0;
  // Options that matter on a SYN; 0 / -1 when absent.
  std::uint16_t mss = 0;
  std::int8_t window_scale = -1;
  bool sack_permitted = false;
  // Selective acknowledgement blocks: parsed from the peer, written on our ACKs.
  std::uint8_t sack_count = 0;
  std::uint32_t sack[kMaxSackBlocks][2] = {};
  const std::uint8_t* payload = nullptr;
  std::size_t payload_size = 0;
};

// Parses a TCP segment of size bytes (checksum is checked by the caller with the pseudo-header).
bool parse_tcp_header(const std::uint8_t* data, std::size_t size, TcpHeader& out);

// Writes a TCP header with the given options (mss 0 / window_scale -1 / no SACK: left out);
// returns its size. The checksum field is left zero.
std::size_t write_tcp_header(std::uint8_t* out, const TcpHeader& h);

// Sequence-number comparisons modulo 2^32.
inline bool seq_lt(std::uint32_t a, std::uint32_t b) {
  return static_cast<std::int32_t>(a - b) < 0;
}
inline bool seq_leq(std::uint32_t a, std::uint32_t b) {
  return static_cast<std::int32_t>(a - b) <= 0;
}
inline bool seq_gt(std::uint32_t a, std::uint32_t b) { return seq_lt(b, a); }
inline bool seq_geq(std::uint32_t a, std::uint32_t b) { return seq_leq(b, a); }

}  // namespace kestrune::engine::netstack
