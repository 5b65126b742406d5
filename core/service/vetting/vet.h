#pragma once

#include <string>

#include "core/common/context.h"
#include "core/common/result.h"
#include "core/service/interfaces.h"

namespace kestrune::service {

// Vets an engine configuration that comes from an unprivileged client and completes it for the
// service: only the admitted subset passes, logging and the TUN inbound are forced to the
// service's values, every outbound is bound to physicalInterface (when not empty), and server
// host names are resolved and pinned. Gives compact JSON with sorted keys, numbers as written.
//
// Choices the rules leave open:
// - The TUN inbound keeps its "MTU" only when it is written as a whole number (1400, not 1400.0
//   or 14e2) from 1280 to 9000; anything else gives 1500.
// - A server address counts as an IP literal only in the strict text forms: dotted-decimal IPv4
//   without leading zeros, or IPv6 without a zone ("fe80::1%eth0" is refused as no address).
// - Resolver answers that are unspecified (0.0.0.0, ::, ::ffff:0.0.0.0) are skipped like
//   invalid ones, since the engine would dial this machine with them; IPv6 zones are dropped.
// - Decoding errors give the position and the reason, never a piece of the text (which may hold
//   credentials). Nesting deeper than json::kMaxDepth (256) levels is a decoding error.
Result<std::string> Vet(const Context& ctx, const std::string& config, const std::string& adapter,
                        const std::string& physicalInterface, const Resolver& resolve);

}  // namespace kestrune::service
