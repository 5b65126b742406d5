#pragma once

#include <array>
#include <asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/common/result.h"
#include "core/engine/common/destination.h"
#include "core/engine/common/stream.h"

// A VLESS server over XHTTP for tests: HTTP/1.1 and HTTP/2 (prior knowledge or ALPN "h2"),
// every mode, answering as the recorded server does (X-Padding, text/event-stream downloads).
namespace kestrune::engine::testing {

struct SeenRequest {
  std::string method, path;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  bool h2 = false;
  std::uint64_t body_bytes = 0;
  int connection = 0;  // which of the server's connections carried it, from 1
  const std::string* header(const std::string& lower_name) const;
};

struct XhttpServerOptions {
  std::string path = "/xh/";  // requests outside it get 404
  std::array<std::uint8_t, 16> id{};
  // Opens the connection to the destination a VLESS request names.
  std::function<asio::awaitable<Result<StreamPtr>>(const Destination&)> connect;
};

class XhttpTestServer {
 public:
  explicit XhttpTestServer(XhttpServerOptions options);
  ~XhttpTestServer();
  // Serves one client connection (TLS already done); h2: HTTP/2, else HTTP/1.1.
  asio::awaitable<void> serve(StreamPtr conn, bool h2);
  // Every request seen so far, in arrival order.
  const std::vector<SeenRequest>& seen() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace kestrune::engine::testing
