/*
 * Classifies raw packets from their headers alone, keeping no state between calls. Both functions
 * parse the packet again, so the same bytes give the same answer.
 */
#include "core/engine/netstack/flow_lane.h"

#include "core/engine/netstack/flow_key.h"
#include "core/engine/netstack/ip_packet.h"
#include "core/engine/netstack/tcp_header.h"

namespace kestrune::engine::netstack {

std::size_t flow_lane(const std::uint8_t* packet, std::size_t size, std::size_t lanes) {
  if (lanes <= 1) return 0;
  IpPacket ip;
  if (parse_ip_packet(packet, size, ip) != IpVerdict::ok) return 0;
  if (ip.protocol != kProtoTcp && ip.protocol != kProtoUdp) return 0;
  // Both protocols keep their ports in the first four bytes.
  if (ip.payload_size < 4) return 0;
  FlowKey key = FlowKey::of(ip, load16(ip.payload), load16(ip.payload + 2));
  // The high bits of the product spread a well-mixed hash without a division.
  auto h = static_cast<std::uint64_t>(FlowKeyHash{}(key));
  // With 8 lanes, h = 2^63 gives 4; the result stays below lanes.
  return static_cast<std::size_t>((static_cast<unsigned __int128>(h) * lanes) >> 64);
}

TcpRole tcp_role(const std::uint8_t* packet, std::size_t size) {
  IpPacket ip;
  if (parse_ip_packet(packet, size, ip) != IpVerdict::ok) return TcpRole::not_tcp;
  if (ip.protocol != kProtoTcp || ip.payload_size < 20) return TcpRole::not_tcp;
  // Byte 13 holds the flags, within the 20 bytes checked above.
  std::uint8_t flags = ip.payload[13];
  return (flags & (kSyn | kAck | kRst)) == kSyn ? TcpRole::opens : TcpRole::other;
}

}  // namespace kestrune::engine::netstack
