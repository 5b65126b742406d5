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
Result<std::string> Prepare(const Context& ctx, const std::string& config, const std::string& adapter,
                            const std::string& physicalInterface, const Resolver& resolve);

}  // namespace kestrune::service
