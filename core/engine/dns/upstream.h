#pragma once

#include <asio/awaitable.hpp>
#include <chrono>
#include <functional>
#include <string_view>

#include "core/common/result.h"
#include "core/engine/common/stream.h"
#include "core/engine/dns/message.h"
#include "core/engine/dns/settings.h"

namespace kestrune::engine::dns {

// How the DNS reaches its servers: the engine routes these like any other traffic, so they
// leave through the outbound the rules pick (the proxy, for the app's rules).
struct Dialer {
  std::function<asio::awaitable<Result<StreamPtr>>(const Destination&)> stream;
  std::function<asio::awaitable<Result<PacketConnPtr>>(const Destination&)> packet;
};

// Asks one server about (name, type): over UDP first (and again over TCP when the answer comes
// back truncated), or over TCP for a "tcp://" server or a dialer without datagrams. Fails
// after timeout.
asio::awaitable<Result<Message>> query_server(const Dialer& dialer, const Server& server,
                                              std::string_view name, std::uint16_t type,
                                              std::chrono::milliseconds timeout);

}  // namespace kestrune::engine::dns
