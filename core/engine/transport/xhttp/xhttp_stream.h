#pragma once

#include <string>
#include <vector>

#include "core/common/result.h"
#include "core/engine/common/stream.h"
#include "core/engine/transport/xhttp/http_exchange.h"
#include "core/engine/transport/xhttp/xhttp_settings.h"

namespace kestrune::engine::transport {

// How one outbound speaks XHTTP: the mode after "auto" is decided, and the HTTP version.
struct XhttpPlan {
  XhttpMode mode = XhttpMode::packet_up;
  bool h2 = false;
};

// The security layer under XHTTP, as far as the plan depends on it.
struct XhttpSecurity {
  bool tls = false;
  bool reality = false;
  std::vector<std::string> alpn;  // the configured TLS ALPN list
  std::string serverName;         // the TLS or REALITY name, the default Host
};

// HTTP/2 over TLS (unless the ALPN list is just "http/1.1") and over REALITY, HTTP/1.1 without
// either (never h2c); "auto" is stream-one over REALITY and packet-up otherwise.
Result<XhttpPlan> plan_xhttp(const XhttpSettings& settings, const XhttpSecurity& security);

// The TLS ALPN list to offer for a plan.
std::vector<std::string> xhttp_alpn(const XhttpPlan& plan, const XhttpSecurity& security);

// Opens an XHTTP stream: the requests of the plan's mode go through client (whose connections
// already carry TLS or REALITY). The stream's bytes are the request and response bodies.
asio::awaitable<Result<StreamPtr>> xhttp_connect(std::shared_ptr<HttpClient> client,
                                                 const XhttpSettings& settings, XhttpPlan plan,
                                                 const HttpOrigin& origin);

// A fresh session id (a random UUID in its text form).
std::string xhttp_session_id();
// The Referer of a request to path: the origin, the path and x_padding of the configured length.
std::string xhttp_referer(const HttpOrigin& origin, const std::string& path, std::int64_t padding);

}  // namespace kestrune::engine::transport
