#pragma once

#include <memory>

#include "core/service/protocol/transport.h"

namespace kestrune::service {

// A connection over a connected Unix stream socket; it owns fd. With resetReadsAsEnd a reset by
// the peer reads as the end of input (the client side, where a closed pipe does the same).
std::unique_ptr<Conn> SocketConn(int fd, bool resetReadsAsEnd);

}  // namespace kestrune::service
