#include "core/engine/netstack/flow_lane.h"

#include "core/engine/netstack/flow_key.h"
#include "core/engine/netstack/ip_packet.h"

namespace kestrune::engine::netstack {

std::size_t flow_lane(const std::uint8_t* packet, std::size_t size, std::size_t lanes) {
  if (lanes <= 1) return 0;
  IpPacket ip;
  if (parse_ip_packet(packet, size, ip) != IpVerdict::ok) return 0;
  if (ip.protocol != kProtoTcp && ip.protocol != kProtoUdp) return 0;
  if (ip.payload_size < 4) return 0;
  FlowKey key = FlowKey::of(ip, load16(ip.payload), load16(ip.payload + 2));
  // The high bits of the product spread a well-mixed hash without a division.
  auto h = static_cast<std::uint64_t>(FlowKeyHash{}(key));
  return static_cast<std::size_t>((static_cast<unsigned __int128>(h) * lanes) >> 64);
}

}  // namespace kestrune::engine::netstack
