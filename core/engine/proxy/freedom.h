#pragma once

#include "core/engine/common/outbound.h"

namespace kestrune::engine::proxy {

// "freedom": connections go straight to their destination through the system dialer of the
// outbound's sockopt.
Result<OutboundPtr> make_freedom(const OutboundConfig& config, const OutboundEnv& env);

}  // namespace kestrune::engine::proxy
