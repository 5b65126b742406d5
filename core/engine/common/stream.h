#pragma once

#include <asio/awaitable.hpp>
#include <asio/buffer.hpp>
#include <cstddef>
#include <memory>

#include "core/common/result.h"
#include "core/engine/common/destination.h"

namespace kestrune::engine {

// A reliable byte stream: a TCP flow from the TUN, a socket to a server, or a protocol layered on
// another stream (TLS, WebSocket, VMess, ...). One reader and one writer may run at the same time.
class Stream {
 public:
  virtual ~Stream() = default;
  // Reads at least one byte; 0 means the peer finished sending.
  virtual asio::awaitable<Result<std::size_t>> read(asio::mutable_buffer buf) = 0;
  // Returns once a read would not wait (data, the end or an error is there), so an idle reader
  // need not hold a buffer. A stream that cannot tell returns at once.
  virtual asio::awaitable<Result<void>> wait_readable() { co_return ok(); }
  // Writes all of buf.
  virtual asio::awaitable<Result<void>> write(asio::const_buffer buf) = 0;
  // Half-close: no more writes from this side; the peer reads the end.
  virtual asio::awaitable<Result<void>> shutdown_write() = 0;
  // Ends both directions now and releases everything; pending operations fail.
  virtual void close() = 0;
};

using StreamPtr = std::unique_ptr<Stream>;

// Datagrams with a peer address each: UDP from the TUN, a UDP socket, or UDP carried by a proxy.
class PacketConn {
 public:
  virtual ~PacketConn() = default;
  // Receives one datagram into buf and says where it came from; a datagram that does not fit is
  // cut to buf's size.
  virtual asio::awaitable<Result<std::size_t>> receive(asio::mutable_buffer buf, Destination& from) = 0;
  virtual asio::awaitable<Result<void>> send(asio::const_buffer buf, const Destination& to) = 0;
  virtual void close() = 0;
};

using PacketConnPtr = std::unique_ptr<PacketConn>;

}  // namespace kestrune::engine
