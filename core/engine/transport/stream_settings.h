#pragma once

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

enum class NetworkKind { tcp, ws, xhttp };

// "streamSettings" of an outbound, as far as the engine runs it.
struct StreamSettings {
  NetworkKind network = NetworkKind::tcp;
  bool tls = false;
  TlsSettings tlsSettings;
  WsSettings wsSettings;
  XhttpSettings xhttpSettings;
};

// Fails with "config: ..." for anything the engine cannot run, so the caller can move on.
Result<StreamSettings> parse_stream_settings(const nlohmann::json& streamSettings);

}  // namespace kestrune::engine::transport
