/*
 * Turns a parsed packet view into a fixed-size value that can be compared and hashed. The key
 * holds its own copy of the addresses, so it stays usable after the packet buffer is reused. Bytes
 * beyond an IPv4 address stay zero, which matters because equality and hashing both read all 16.
 */
#pragma once

#include <asio/ip/address.hpp>
#include <cstdint>
#include <cstring>

#include "core/engine/netstack/ip_packet.h"

namespace kestrune::engine::netstack {

// The 5-tuple of a flow as the OS sees it: src is the OS-side socket, dst where it wants to go.
// IPv4 addresses fill the first 4 bytes.
struct FlowKey {
  std::uint8_t src[16]{};
  std::uint8_t dst[16]{};
  std::uint16_t src_port = 0;
  std::uint16_t dst_port = 0;
  bool v6 = false;

  // ip must come from a successful parse, since its address pointers are followed unchecked.
  static FlowKey of(const IpPacket& ip, std::uint16_t src_port, std::uint16_t dst_port) {
    FlowKey k;
    std::size_t n = ip.v6 ? 16 : 4;
    std::memcpy(k.src, ip.src, n);
    std::memcpy(k.dst, ip.dst, n);
    k.src_port = src_port;
    k.dst_port = dst_port;
    k.v6 = ip.v6;
    return k;
  }
  bool operator==(const FlowKey& o) const {
    return src_port == o.src_port && dst_port == o.dst_port && v6 == o.v6 &&
           std::memcmp(src, o.src, 16) == 0 && std::memcmp(dst, o.dst, 16) == 0;
  }
};

struct FlowKeyHash {
  std::size_t operator()(const FlowKey& k) const {
    std::uint64_t w[4];
    std::memcpy(w, k.src, 16);
    std::memcpy(w + 2, k.dst, 16);
    // The source port lands in bits 17 to 32, clear of the destination port, so swapped ports seed
    // differently.
    std::uint64_t h = (std::uint64_t{k.src_port} << 17) ^ k.dst_port ^ (k.v6 ? 0x9e37u : 0);
    for (auto x : w) {
      h ^= x;
      h *= 0x9e3779b97f4a7c15ull;
      // Multiplying carries only upward; this folds high bits back down.
      h ^= h >> 29;
    }
    return static_cast<std::size_t>(h);
  }
};

inline asio::ip::address to_address(bool v6, const std::uint8_t* a) {
  if (v6) {
    asio::ip::address_v6::bytes_type b;
    std::memcpy(b.data(), a, 16);
    return asio::ip::address_v6(b);
  }
  return asio::ip::address_v4(asio::ip::address_v4::bytes_type{a[0], a[1], a[2], a[3]});
}

}  // namespace kestrune::engine::netstack
