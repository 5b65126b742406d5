#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrune::engine::netstack {

// Which of `lanes` stacks owns the flow of a packet from the OS: the same for every packet of a
// TCP connection or UDP session (its addresses and ports), spread evenly over the lanes. Packets
// no stack terminates (malformed, fragments, other protocols) go to lane 0, which drops them.
std::size_t flow_lane(const std::uint8_t* packet, std::size_t size, std::size_t lanes);

}  // namespace kestrune::engine::netstack
