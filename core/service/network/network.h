#pragma once

#include <memory>

#include "core/service/interfaces.h"

namespace kestrune::service {

// This machine's network configuration of the virtual adapter: IP Helper on Windows; rtnetlink
// and systemd-resolved on Linux. log may be null.
std::unique_ptr<Network> SystemNetwork(Logger* log);

}  // namespace kestrune::service
