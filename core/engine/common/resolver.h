#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/address.hpp>
#include <string>
#include <vector>

#include "core/common/result.h"

namespace kestrune::engine {

// The engine's own name resolution: "dns" → "hosts" first (the service pins server names there),
// then the configured servers. Used by dialers with a domain strategy and by routing.
class Resolver {
 public:
  virtual ~Resolver() = default;
  // strategy: "UseIP" (both families), "UseIPv4" or "UseIPv6".
  virtual asio::awaitable<Result<std::vector<asio::ip::address>>> lookup(const std::string& name,
                                                                          const std::string& strategy) = 0;
};

}  // namespace kestrune::engine
