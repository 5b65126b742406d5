#pragma once

#include <asio/awaitable.hpp>
#include <optional>
#include <string>

#include "core/engine/common/destination.h"

namespace kestrune::engine {

// What routing knows of a new connection.
struct RouteQuery {
  std::string inboundTag;
  Destination to;                            // as the OS addressed it (an IP from the TUN)
  std::optional<std::string> sniffedDomain;  // the name sniffing found, if any
};

// Picks the outbound for a connection.
class Router {
 public:
  virtual ~Router() = default;
  // The tag of the outbound to use; empty means the default (the first outbound).
  virtual asio::awaitable<std::string> select(const RouteQuery& query) = 0;
};

}  // namespace kestrune::engine
