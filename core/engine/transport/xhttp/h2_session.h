#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/buffer.hpp>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/common/result.h"
#include "core/engine/common/stream.h"
#include "core/engine/transport/xhttp/wake.h"

typedef struct nghttp2_session nghttp2_session;

namespace kestrune::engine::transport {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One HTTP/2 stream of an H2Session: the headers it received and its two bodies.
struct H2Stream {
  explicit H2Stream(asio::any_io_executor ex) : wake(std::move(ex)) {}
  std::int32_t id = 0;
  HeaderList headers;  // received: a request's or a response's, pseudo-headers included
  bool headers_done = false;
  std::string in;  // received body bytes not read yet
  std::size_t in_pos = 0;
  bool in_eof = false;
  std::string out;  // body bytes to send
  std::size_t out_pos = 0;
  bool out_eof = false;
  bool out_deferred = false;
  bool has_body = false;
  bool closed = false;
  std::optional<Error> error;  // reset by the peer or the connection failed
  Wake wake;
  const std::string* header(std::string_view name) const;
};

// An HTTP/2 connection (nghttp2) over a byte stream, as client or server. Its reader and writer
// run on the executor given to start(); everything else must be called there too.
class H2Session : public std::enable_shared_from_this<H2Session> {
 public:
  enum class Role { client, server };
  static Result<std::shared_ptr<H2Session>> start(StreamPtr transport, Role role,
                                                  asio::any_io_executor ex);
  ~H2Session();

  // Client: a request with its pseudo-headers first; the body follows through write()/finish().
  Result<std::shared_ptr<H2Stream>> request(const HeaderList& headers, bool has_body);
  // Server: the next stream whose request headers arrived; an error once the connection ends.
  asio::awaitable<Result<std::shared_ptr<H2Stream>>> accept();
  Result<void> respond(H2Stream& s, const HeaderList& headers, bool has_body);

  asio::awaitable<Result<void>> wait_headers(H2Stream& s);
  asio::awaitable<Result<std::size_t>> read(H2Stream& s, asio::mutable_buffer buf);
  asio::awaitable<Result<void>> write(H2Stream& s, asio::const_buffer buf);
  Result<void> finish(H2Stream& s);
  // Ends a stream early (RST_STREAM CANCEL) unless it has ended already.
  void cancel(H2Stream& s);

  void close();
  bool alive() const { return !dead_; }

  // nghttp2 callbacks
  struct Callbacks;

 private:
  H2Session(StreamPtr transport, asio::any_io_executor ex);
  asio::awaitable<void> reader(std::shared_ptr<H2Session> self);
  asio::awaitable<void> writer(std::shared_ptr<H2Session> self);
  void fail(const Error& e);
  void kick() { send_wake_.notify(); }
  std::shared_ptr<H2Stream> find(std::int32_t id);

  StreamPtr transport_;
  asio::any_io_executor ex_;
  nghttp2_session* ng_ = nullptr;
  Role role_ = Role::client;
  bool dead_ = false;
  std::optional<Error> error_;
  Wake send_wake_;
  Wake accept_wake_;
  std::map<std::int32_t, std::shared_ptr<H2Stream>> streams_;
  std::deque<std::shared_ptr<H2Stream>> accepted_;
  std::vector<std::uint8_t> out_;
};

}  // namespace kestrune::engine::transport
