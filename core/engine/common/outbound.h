#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "core/common/result.h"
#include "core/engine/common/destination.h"
#include "core/engine/common/stream.h"

namespace kestrune::engine {

// "streamSettings" → "sockopt" as the engine uses it.
struct SockOpt {
  std::string interface;               // bind every socket to this device; empty: no binding
  std::string domainStrategy = "AsIs";  // "AsIs", "UseIP", "UseIPv4", "UseIPv6", ...
};

// One element of "outbounds", decoded only as far as every protocol shares it.
struct OutboundConfig {
  std::string tag;
  std::string protocol;
  nlohmann::json settings = nlohmann::json::object();
  nlohmann::json streamSettings = nlohmann::json::object();
  SockOpt sockopt;
};

// Opens connections from the engine's own host to servers and direct destinations, bound and
// resolved as the outbound's sockopt says.
class SystemDialer {
 public:
  virtual ~SystemDialer() = default;
  virtual asio::awaitable<Result<StreamPtr>> connect(const Address& host, std::uint16_t port) = 0;
  // A UDP socket that may send to any destination.
  virtual asio::awaitable<Result<PacketConnPtr>> open_udp() = 0;
};

// Where a connection leaves the engine: freedom, blackhole, dns, or a proxy protocol.
class Outbound {
 public:
  virtual ~Outbound() = default;
  virtual const std::string& tag() const = 0;
  virtual asio::awaitable<Result<StreamPtr>> dial(const Destination& to) = 0;
  // A datagram session whose first datagram goes to first; later ones may go elsewhere.
  virtual asio::awaitable<Result<PacketConnPtr>> open_packet(const Destination& first) = 0;
};

using OutboundPtr = std::shared_ptr<Outbound>;

// What an outbound needs from the instance that makes it.
struct OutboundEnv {
  asio::any_io_executor executor;
  // Makes the system dialer for a sockopt (binding and domain strategy).
  std::function<std::unique_ptr<SystemDialer>(const SockOpt&)> dialer;
  std::string caFile;  // an extra trusted CA (PEM) besides the system store; empty: none
};

// Builds an outbound from its configuration; a protocol the engine cannot run fails with a
// "config: ..." error.
using OutboundFactory =
    std::function<Result<OutboundPtr>(const OutboundConfig&, const OutboundEnv&)>;

}  // namespace kestrune::engine
