#pragma once

#include <string>

#include "core/engine/common/stream.h"

namespace kestrune::tunnel {

// TLS over an engine stream: the peer's certificate must chain to the system's trust store or
// to caFile (when given) and match host; host goes out as SNI unless it is an IP address.
asio::awaitable<Result<engine::StreamPtr>> tls_connect(engine::StreamPtr inner,
                                                       const std::string& host,
                                                       const std::string& caFile);

}  // namespace kestrune::tunnel
