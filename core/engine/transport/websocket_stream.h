#pragma once

#include <string>
#include <vector>

#include "core/common/result.h"
#include "core/engine/common/stream.h"

namespace kestrune::engine::transport {

struct WsRequest {
  std::string path = "/";
  std::string host;
  std::vector<std::pair<std::string, std::string>> headers;
};

// Opens a WebSocket over inner (RFC 6455 client handshake) and gives a Stream whose bytes travel
// as binary messages in masked frames.
asio::awaitable<Result<StreamPtr>> websocket_connect(StreamPtr inner, WsRequest request);

// Sec-WebSocket-Accept for a key.
std::string websocket_accept(const std::string& key);

}  // namespace kestrune::engine::transport
