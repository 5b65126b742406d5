#pragma once

#include <asio/ip/tcp.hpp>
#include <functional>
#include <string>

#include "core/engine/proxy/tests/reality/reality_peer.h"
#include "core/engine/proxy/vision.h"

// A REALITY + VLESS + Vision server for tests: authenticated clients get VLESS with the Vision
// flow to their target over plain TCP; everything else is relayed to dest.
namespace kestrune::engine::testing::reality {

struct VlessServerConfig {
  ServerConfig reality;
  proxy::vision::Uuid id{};
  asio::ip::tcp::endpoint dest;  // the site whose certificate unauthenticated clients see
  std::function<void(const std::string&)> log;
};

// Relays a connection that did not authenticate to dest, the bytes already read first, until
// both directions end: the client then talks to the borrowed site itself.
asio::awaitable<void> fall_back(Served served, const asio::ip::tcp::endpoint& dest,
                                const std::function<void(const std::string&)>& log);

// Serves one accepted connection until both directions end.
asio::awaitable<void> serve(asio::ip::tcp::socket socket, const VlessServerConfig& config);

// Accepts connections for ever, each served on its own.
asio::awaitable<void> listen(asio::ip::tcp::acceptor& acceptor, const VlessServerConfig& config);

}  // namespace kestrune::engine::testing::reality
