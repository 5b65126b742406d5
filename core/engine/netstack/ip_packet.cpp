/*
 * Validates raw IP packets into views that point into the caller's buffer, and writes minimal
 * headers for outgoing ones. Parsing dispatches on the version nibble, and each parser checks a
 * length before reading the bytes it covers. The output view is filled only once a parser has
 * accepted the header.
 */
#include "core/engine/netstack/ip_packet.h"

#include <cstring>

#include "core/engine/netstack/checksum.h"

namespace kestrune::engine::netstack {
namespace {

IpVerdict parse_v4(const std::uint8_t* p, std::size_t size, IpPacket& out) {
  if (size < kIpv4HeaderSize) return IpVerdict::malformed;
  // The low nibble counts 32-bit words: 5 means 20 bytes, 15 means 60.
  std::size_t ihl = std::size_t{p[0] & 0x0fu} * 4;
  std::size_t total = load16(p + 2);
  if (ihl < kIpv4HeaderSize || total < ihl || total > size) return IpVerdict::malformed;
  // Summing an intact header together with its stored checksum finishes as zero.
  if (checksum_finish(checksum_sum(p, ihl)) != 0) return IpVerdict::malformed;
  std::uint16_t frag = load16(p + 6);
  // A first fragment has the more-fragments bit, a last one a nonzero offset, so both are tested.
  // The don't-fragment bit 0x4000 passes.
  if ((frag & 0x2000) || (frag & 0x1fff)) return IpVerdict::fragment;
  out.v6 = false;
  out.protocol = p[9];
  out.src = p + 12;
  out.dst = p + 16;
  out.payload = p + ihl;
  out.payload_size = total - ihl;
  return IpVerdict::ok;
}

IpVerdict parse_v6(const std::uint8_t* p, std::size_t size, IpPacket& out) {
  if (size < kIpv6HeaderSize) return IpVerdict::malformed;
  std::size_t length = load16(p + 4);
  // The subtraction cannot wrap, because size was checked above.
  if (length > size - kIpv6HeaderSize) return IpVerdict::malformed;
  std::uint8_t next = p[6];
  const std::uint8_t* cur = p + kIpv6HeaderSize;
  std::size_t left = length;
  // A bounded walk over the extension headers we can skip.
  for (int hops = 0; hops < 8; ++hops) {
    switch (next) {
      case kProtoTcp:
      case kProtoUdp:
        out.v6 = true;
        out.protocol = next;
        out.src = p + 8;
        out.dst = p + 24;
        out.payload = cur;
        out.payload_size = left;
        return IpVerdict::ok;
      case 0:     // hop-by-hop options
      case 43:    // routing
      case 60: {  // destination options
        if (left < 8) return IpVerdict::malformed;
        // The length byte counts 8-byte units after the first: 0 means 8 bytes, 2 means 24.
        std::size_t ext = (std::size_t{cur[1]} + 1) * 8;
        if (ext > left) return IpVerdict::malformed;
        // Must be read before cur moves past this header.
        next = cur[0];
        cur += ext;
        left -= ext;
        break;
      }
      case 44:
        return IpVerdict::fragment;
      default:
        return IpVerdict::unsupported;
    }
  }
  // Seven extension headers may precede TCP or UDP; an eighth ends the walk here.
  return IpVerdict::unsupported;
}

}  // namespace

IpVerdict parse_ip_packet(const std::uint8_t* data, std::size_t size, IpPacket& out) {
  if (size < 1) return IpVerdict::malformed;
  IpVerdict v;
  switch (data[0] >> 4) {
    case 4:
      v = parse_v4(data, size, out);
      break;
    case 6:
      v = parse_v6(data, size, out);
      break;
    default:
      return IpVerdict::malformed;
  }
  // Matters for IPv4 only, since parse_v6 accepts nothing but TCP and UDP.
  if (v == IpVerdict::ok && out.protocol != kProtoTcp && out.protocol != kProtoUdp)
    return IpVerdict::unsupported;
  return v;
}

std::size_t write_ip_header(std::uint8_t* out, bool v6, const std::uint8_t* src,
                            const std::uint8_t* dst, std::uint8_t protocol,
                            std::size_t payload_size, std::uint16_t id) {
  if (v6) {
    out[0] = 0x60;
    out[1] = out[2] = out[3] = 0;
    // The IPv6 length excludes the fixed header, while the IPv4 total below includes it.
    store16(out + 4, static_cast<std::uint16_t>(payload_size));
    out[6] = protocol;
    out[7] = 64;
    std::memcpy(out + 8, src, 16);
    std::memcpy(out + 24, dst, 16);
    return kIpv6HeaderSize;
  }
  out[0] = 0x45;
  out[1] = 0;
  store16(out + 2, static_cast<std::uint16_t>(kIpv4HeaderSize + payload_size));
  store16(out + 4, id);
  store16(out + 6, 0x4000);  // don't fragment
  out[8] = 64;
  out[9] = protocol;
  // The checksum is computed over a zeroed field and with both addresses in place, so it is stored
  // last.
  out[10] = out[11] = 0;
  std::memcpy(out + 12, src, 4);
  std::memcpy(out + 16, dst, 4);
  store16(out + 10, checksum_finish(checksum_sum(out, kIpv4HeaderSize)));
  return kIpv4HeaderSize;
}

bool is_unicast(bool v6, const std::uint8_t* a) {
  if (v6) {
    if (a[0] == 0xff) return false;
    // Only the all-zero, unspecified address is left to reject.
    for (int i = 0; i < 16; ++i)
      if (a[i]) return true;
    return false;
  }
  if (a[0] >= 224) return false;  // multicast, reserved and limited broadcast
  return a[0] | a[1] | a[2] | a[3];
}

}  // namespace kestrune::engine::netstack
