#pragma once

#include <string>

#include "core/common/result.h"

namespace kestrune::engine::tun {

// Whether the interface is up with its carrier (IFF_LOWER_UP), read over rtnetlink in the
// calling thread's network namespace.
Result<bool> carrier_up(const std::string& interface);

}  // namespace kestrune::engine::tun
