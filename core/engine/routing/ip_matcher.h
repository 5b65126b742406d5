#pragma once

#include <asio/ip/address.hpp>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "core/common/result.h"

namespace kestrune::engine::routing {

// A set of address ranges (CIDR blocks). Blocks are merged into sorted, disjoint ranges per
// family, so a lookup is one binary search. IPv4-mapped IPv6 addresses match as IPv4.
class IpMatcher {
 public:
  using U128 = unsigned __int128;

  // bytes: 4 or 16 bytes of address; prefix: up to 32 or 128.
  Result<void> add(const std::uint8_t* bytes, std::size_t size, unsigned prefix);
  Result<void> add(const asio::ip::address& address, unsigned prefix);
  // Merges what was added; match() before finish() sees only what an earlier finish() merged.
  void finish();
  bool match(const asio::ip::address& address) const;
  bool empty() const { return v4_.empty() && v6_.empty(); }
  std::size_t range_count() const { return v4_.size() + v6_.size(); }

 private:
  std::vector<std::pair<std::uint32_t, std::uint32_t>> v4_;  // inclusive [first, last]
  std::vector<std::pair<U128, U128>> v6_;
};

// "10.0.0.0/8", "2001:db8::/32" or a bare address (a single-address block).
struct Cidr {
  asio::ip::address address;
  unsigned prefix = 0;
};
Result<Cidr> parse_cidr(std::string_view text);

}  // namespace kestrune::engine::routing
