#pragma once

#include "core/service/interfaces.h"

namespace kestrune::vpn {

// The system resolver: every IPv4 and IPv6 address of host, in the order the system gives them,
// without repeats. An IP address literal gives itself.
Result<std::vector<asio::ip::address>> SystemResolve(const Context& ctx, const std::string& host);

}  // namespace kestrune::vpn
