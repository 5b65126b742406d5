#pragma once

#include "core/cmd/kestrune-vpn/program.h"

namespace kestrune::vpn {

// The real parts: this machine's network, the tunnel runner, the system resolver and the control
// channel's address.
ProgramParts systemParts();

}  // namespace kestrune::vpn
