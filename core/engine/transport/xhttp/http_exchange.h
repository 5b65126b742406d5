#pragma once

#include <asio/awaitable.hpp>
#include <asio/buffer.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/common/result.h"
#include "core/engine/common/stream.h"
#include "core/engine/transport/xhttp/http1_reader.h"

namespace kestrune::engine::transport {

// Opens one more byte stream to the server (TCP, then TLS or REALITY as configured).
using StreamOpener = std::function<asio::awaitable<Result<StreamPtr>>()>;

struct HttpRequest {
  std::string method;
  std::string path;                                          // with its query
  std::vector<std::pair<std::string, std::string>> headers;  // besides Host and the body's framing
  enum class Body { none, sized, streaming } body = Body::none;
  std::uint64_t length = 0;  // of a sized body
};

// One request and its response, on HTTP/1.1 or HTTP/2.
class HttpExchange {
 public:
  virtual ~HttpExchange() = default;
  // The request body: all of it for a sized body; a streaming body ends with finish().
  virtual asio::awaitable<Result<void>> write(asio::const_buffer buf) = 0;
  virtual asio::awaitable<Result<void>> finish() = 0;
  // Waits for the response head (the status and headers; pseudo-headers left out).
  virtual asio::awaitable<Result<const HttpHead*>> response() = 0;
  // The response body; 0 at its end.
  virtual asio::awaitable<Result<std::size_t>> read(asio::mutable_buffer buf) = 0;
  virtual void close() = 0;
};

// Where requests go: one server, one HTTP version.
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  virtual asio::awaitable<Result<std::unique_ptr<HttpExchange>>> open(const HttpRequest& req) = 0;
  virtual void close() = 0;
  virtual bool is_h2() const = 0;
};

struct HttpOrigin {
  std::string scheme;     // "http" or "https"
  std::string authority;  // the Host header and :authority
};

// HTTP/1.1: a connection of its own for every request ("Connection: close").
std::unique_ptr<HttpClient> make_h1_client(StreamOpener opener, HttpOrigin origin);

#ifdef KESTRUNE_XHTTP_H2
// HTTP/2 with prior knowledge over one connection opened on the first request.
std::unique_ptr<HttpClient> make_h2_client(StreamOpener opener, HttpOrigin origin);
#endif

}  // namespace kestrune::engine::transport
