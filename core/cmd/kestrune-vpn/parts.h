#pragma once

#include "core/cmd/kestrune-vpn/program.h"

namespace kestrune::vpn {

// The real parts: this machine's network, an engine on a tunnel runner of its own, the system
// resolver and the control channel's address.
ProgramParts SystemParts();

}  // namespace kestrune::vpn
