#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrune::engine::netstack {

inline constexpr std::uint8_t kProtoTcp = 6;
inline constexpr std::uint8_t kProtoUdp = 17;
inline constexpr std::size_t kIpv4HeaderSize = 20;
inline constexpr std::size_t kIpv6HeaderSize = 40;

// A checked view of one IP packet. Addresses point into the packet (4 or 16 bytes).
struct IpPacket {
  bool v6 = false;
  std::uint8_t protocol = 0;
  const std::uint8_t* src = nullptr;
  const std::uint8_t* dst = nullptr;
  const std::uint8_t* payload = nullptr;
  std::size_t payload_size = 0;
};

enum class IpVerdict {
  ok,
  malformed,    // too short, wrong version, bad lengths or header checksum
  fragment,     // IPv4 fragment or IPv6 fragment header: we do not reassemble
  unsupported,  // another protocol (ICMP, ...) or an unknown IPv6 extension header
};

// Checks the IP header (version, lengths, IPv4 header checksum), skips IPv4 options and the
// IPv6 hop-by-hop, routing and destination-options headers, and trims link padding.
IpVerdict parse_ip_packet(const std::uint8_t* data, std::size_t size, IpPacket& out);

// Writes an IP header for a packet of payload_size bytes; returns the header size (20 or 40).
std::size_t write_ip_header(std::uint8_t* out, bool v6, const std::uint8_t* src,
                            const std::uint8_t* dst, std::uint8_t protocol,
                            std::size_t payload_size, std::uint16_t id);

// Addresses a flow cannot be terminated for: multicast, broadcast, unspecified.
bool is_unicast(bool v6, const std::uint8_t* address);

inline std::uint16_t load16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
inline std::uint32_t load32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}
inline void store16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}
inline void store32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

}  // namespace kestrune::engine::netstack
