#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "core/common/result.h"
#include "core/service/protocol/transport.h"

namespace kestrune::service {

inline constexpr std::chrono::milliseconds kDialLimit{5000};
inline constexpr std::chrono::milliseconds kDialRetry{10};

// Connects to the control channel at address (a pipe name or a socket path). While the service
// is busy (every pipe instance taken, or the socket's queue full) it tries again every 10 ms
// until limit has passed; every other failure, such as no service listening, is returned at once.
Result<std::unique_ptr<Conn>> Dial(const std::string& address,
                                   std::chrono::milliseconds limit = kDialLimit);

}  // namespace kestrune::service
