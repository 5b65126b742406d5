#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/common/result.h"
#include "core/engine/transport/xhttp/xhttp_settings.h"

namespace kestrune::engine::transport {

struct TlsSettings {
  std::string serverName;  // empty: the server's address
  std::vector<std::string> alpn;
  bool allowInsecure = false;
  std::string fingerprint;
};

struct WsSettings {
  std::string path = "/";
  std::string host;  // "headers" → "Host" (or "host"); empty: the TLS name or the server address
  std::vector<std::pair<std::string, std::string>> headers;  // other request headers
};

// "realitySettings": the server's X25519 public key ("publicKey", or "password" as newer
// configurations call it), the shortId (up to 16 hex digits, padded with zeros), the name the
// hello shows, and the client version the session_id carries.
struct RealitySettings {
  std::string serverName;
  std::string fingerprint;
  std::array<std::uint8_t, 32> publicKey{};
  std::array<std::uint8_t, 8> shortId{};
  std::string spiderX;
  // Servers refuse clients older than they allow; the current releases require 26.3.27.
  std::array<std::uint8_t, 3> clientVersion{26, 3, 27};
};

enum class NetworkKind { tcp, ws, xhttp };

// "streamSettings" of an outbound, as far as the engine runs it.
struct StreamSettings {
  NetworkKind network = NetworkKind::tcp;
  bool tls = false;
  TlsSettings tlsSettings;
  bool reality = false;
  RealitySettings realitySettings;
  WsSettings wsSettings;
  XhttpSettings xhttpSettings;
};

// Fails with "config: ..." for anything the engine cannot run, so the caller can move on.
Result<StreamSettings> parse_stream_settings(const nlohmann::json& streamSettings);

}  // namespace kestrune::engine::transport
