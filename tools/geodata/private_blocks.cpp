#include "tools/geodata/compiler.h"

namespace kestrune::geodata {

// Address blocks that never belong to a host on the public internet, from the IANA
// special-purpose registries. The documentation blocks (192.0.2.0/24, 198.51.100.0/24,
// 203.0.113.0/24, 2001:db8::/32) are left out on purpose: they never appear on a real network,
// and the test networks use them to stand for public hosts behind the proxy.
const std::vector<std::string_view>& private_blocks() {
  static const std::vector<std::string_view> blocks = {
      "0.0.0.0/8",           // "this network" (RFC 791, 1122)
      "10.0.0.0/8",          // private use (RFC 1918)
      "100.64.0.0/10",       // shared address space, carrier-grade NAT (RFC 6598)
      "127.0.0.0/8",         // loopback (RFC 1122)
      "169.254.0.0/16",      // link-local (RFC 3927)
      "172.16.0.0/12",       // private use (RFC 1918)
      "192.0.0.0/24",        // IETF protocol assignments (RFC 6890)
      "192.168.0.0/16",      // private use (RFC 1918)
      "198.18.0.0/15",       // benchmarking (RFC 2544)
      "224.0.0.0/4",         // multicast (RFC 5771)
      "240.0.0.0/4",         // reserved (RFC 1112)
      "255.255.255.255/32",  // limited broadcast (RFC 919)
      "::/128",              // unspecified (RFC 4291)
      "::1/128",             // loopback (RFC 4291)
      "64:ff9b:1::/48",      // local-use IPv4/IPv6 translation (RFC 8215)
      "100::/64",            // discard-only (RFC 6666)
      "fc00::/7",            // unique local (RFC 4193)
      "fe80::/10",           // link-local unicast (RFC 4291)
      "fec0::/10",           // site-local, deprecated (RFC 3879)
      "ff00::/8",            // multicast (RFC 4291)
  };
  return blocks;
}

}  // namespace kestrune::geodata
