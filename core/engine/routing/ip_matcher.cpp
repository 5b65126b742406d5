/*
 * Turns address blocks into inclusive integer ranges, one list for IPv4 and one for IPv6, and
 * answers whether an address lies in one of them. parse_cidr reads the text form, add only appends
 * a range, finish sorts and joins the ranges, and match relies on that order for its binary
 * search. An add after finish appends out of order, so finish has to run again before match.
 */
#include "core/engine/routing/ip_matcher.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>

#include "core/common/quote.h"
#include "core/engine/common/ip_text.h"

namespace kestrune::engine::routing {
namespace {

template <typename T>
void merge(std::vector<std::pair<T, T>>& ranges) {
  std::sort(ranges.begin(), ranges.end());
  std::size_t out = 0;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    if (out > 0 && (ranges[out - 1].second == static_cast<T>(~T{0}) ||
                    ranges[i].first <= ranges[out - 1].second + 1)) {
      ranges[out - 1].second = std::max(ranges[out - 1].second, ranges[i].second);
    } else {
      ranges[out++] = ranges[i];
    }
  }
  ranges.resize(out);
  ranges.shrink_to_fit();
}

template <typename T>
bool contains(const std::vector<std::pair<T, T>>& ranges, T value) {
  // Finds the first range that starts above value. The one before it is the sole candidate, since
  // merge left the ranges disjoint.
  auto it = std::upper_bound(ranges.begin(), ranges.end(), value,
                             [](T v, const std::pair<T, T>& r) { return v < r.first; });
  if (it == ranges.begin()) return false;
  --it;
  return value <= it->second;
}

IpMatcher::U128 to_u128(const asio::ip::address_v6::bytes_type& b) {
  IpMatcher::U128 v = 0;
  for (auto byte : b) v = (v << 8) | byte;
  return v;
}


}  // namespace

Result<void> IpMatcher::add(const std::uint8_t* bytes, std::size_t size, unsigned prefix) {
  if (size == 4) {
    if (prefix > 32) return Error("prefix " + std::to_string(prefix) + " is too long");
    std::uint32_t v = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
                      (std::uint32_t{bytes[2]} << 8) | bytes[3];
    std::uint32_t host =
        prefix == 0 ? ~std::uint32_t{0} : (prefix == 32 ? 0 : (~std::uint32_t{0} >> prefix));
    v4_.emplace_back(v & ~host, v | host);
    return ok();
  }
  if (size == 16) {
    if (prefix > 128) return Error("prefix " + std::to_string(prefix) + " is too long");
    U128 v = 0;
    for (std::size_t i = 0; i < 16; ++i) v = (v << 8) | bytes[i];
    U128 host = prefix == 0 ? ~U128{0} : (prefix == 128 ? U128{0} : (~U128{0} >> prefix));
    // A block inside ::ffff:0:0/96 is an IPv4 block written as IPv6.
    if (prefix >= 96 && (v >> 32) == 0xffff) {
      std::uint32_t v4 = static_cast<std::uint32_t>(v);
      std::uint32_t host4 = static_cast<std::uint32_t>(host);
      v4_.emplace_back(v4 & ~host4, v4 | host4);
      return ok();
    }
    v6_.emplace_back(v & ~host, v | host);
    return ok();
  }
  return Error("an address of " + std::to_string(size) + " bytes");
}

Result<void> IpMatcher::add(const asio::ip::address& address, unsigned prefix) {
  if (address.is_v4()) {
    auto b = address.to_v4().to_bytes();
    return add(b.data(), b.size(), prefix);
  }
  auto b = address.to_v6().to_bytes();
  return add(b.data(), b.size(), prefix);
}

void IpMatcher::finish() {
  merge(v4_);
  merge(v6_);
}

bool IpMatcher::match(const asio::ip::address& address) const {
  if (address.is_v4()) return contains(v4_, address.to_v4().to_uint());
  const auto v6 = address.to_v6();
  if (v6.is_v4_mapped()) {
    return contains(v4_, asio::ip::make_address_v4(asio::ip::v4_mapped, v6).to_uint());
  }
  return contains(v6_, to_u128(v6.to_bytes()));
}

Result<Cidr> parse_cidr(std::string_view text) {
  std::string_view host = text;
  std::optional<unsigned> prefix;
  if (auto slash = text.find('/'); slash != std::string_view::npos) {
    host = text.substr(0, slash);
    std::string_view p = text.substr(slash + 1);
    unsigned value = 0;
    auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), value);
    // from_chars stops at the first character it can't use, so end must be the end of the text;
    // otherwise "8x" would pass as 8.
    if (p.empty() || ec != std::errc() || end != p.data() + p.size()) {
      return Error(quote(text) + " isn't an address block");
    }
    prefix = value;
  }
  asio::error_code ec;
  auto address = asio::ip::make_address(std::string(host), ec);
  if (ec || (address.is_v4() && !dotted_quad(host))) {
    return Error(quote(text) + " isn't an address block");
  }
  unsigned max = address.is_v4() ? 32 : 128;
  if (prefix && *prefix > max) return Error(quote(text) + " isn't an address block");
  return Cidr{address, prefix.value_or(max)};
}

}  // namespace kestrune::engine::routing
