#pragma once

#include <string>
#include <vector>

#include "core/engine/common/destination.h"
#include "core/engine/sniff/sniff.h"

namespace kestrune::engine::sniff {

// Which sniffers an inbound's "sniffing" → "destOverride" switched on.
struct Protocols {
  bool http = false;
  bool tls = false;
  bool quic = false;
  // "destOverride" entries; unknown names are ignored, as they name nothing we read.
  static Protocols from(const std::vector<std::string>& destOverride);
};

// The first bytes of a TCP connection through the enabled stream sniffers (HTTP, TLS): found as
// soon as one finds a name; need_more while any could still find one.
Outcome sniff_stream(Bytes data, const Protocols& enabled);

// The first chunk of a TCP connection or the first datagram of a UDP session through the
// enabled sniffers (QUIC for UDP).
Outcome sniff_first(Network network, Bytes data, const Protocols& enabled);

}  // namespace kestrune::engine::sniff
