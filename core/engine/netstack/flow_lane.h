#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrune::engine::netstack {

// Which of `lanes` stacks owns the flow of a packet from the OS: the same for every packet of a
// TCP connection or UDP session (its addresses and ports), spread evenly over the lanes. Packets
// no stack terminates (malformed, fragments, other protocols) go to lane 0, which drops them.
std::size_t flow_lane(const std::uint8_t* packet, std::size_t size, std::size_t lanes);

// What a TCP packet from the OS means for the choice of its lane.
enum class TcpRole : std::uint8_t {
  not_tcp,  // anything else (UDP, malformed, other protocols): flow_lane() decides
  opens,    // a SYN without ACK: it may start a connection
  other,    // any other segment: it belongs to a connection some lane already has
};
TcpRole tcp_role(const std::uint8_t* packet, std::size_t size);

}  // namespace kestrune::engine::netstack
