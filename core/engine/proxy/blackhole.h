#pragma once

#include "core/engine/common/outbound.h"

namespace kestrune::engine::proxy {

// "blackhole": every connection is closed at once; datagrams are dropped.
Result<OutboundPtr> make_blackhole(const OutboundConfig& config, const OutboundEnv& env);

}  // namespace kestrune::engine::proxy
