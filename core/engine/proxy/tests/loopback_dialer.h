#pragma once

#include <asio/ip/address.hpp>
#include <memory>

#include "core/engine/common/outbound.h"
#include "core/engine/common/resolver.h"
#include "core/engine/transport/system_dialer.h"

// The engine's own system dialer for tests, with names that all mean this host: the sockets are
// the product's, only the resolver is a double (the tests name "localhost" only).
namespace kestrune::engine::testing {

class LoopbackResolver final : public Resolver {
 public:
  asio::awaitable<Result<std::vector<asio::ip::address>>> lookup(
      const std::string&, const std::string& strategy) override {
    asio::ip::address loopback = asio::ip::address_v4::loopback();
    if (strategy == "UseIPv6") loopback = asio::ip::address_v6::loopback();
    co_return std::vector<asio::ip::address>{loopback};
  }
};

// Plain sockets, bound to no device, whatever the outbound's own socket options say.
inline OutboundEnv loopback_env(asio::any_io_executor ex, std::string caFile = {}) {
  OutboundEnv env;
  env.executor = ex;
  env.dialer = [ex](const SockOpt&) {
    transport::SystemDialerOptions options;
    options.resolver = std::make_shared<LoopbackResolver>();
    return transport::make_system_dialer(ex, std::move(options));
  };
  env.caFile = std::move(caFile);
  return env;
}

}  // namespace kestrune::engine::testing
