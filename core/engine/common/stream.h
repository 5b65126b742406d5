#pragma once

#include <asio/awaitable.hpp>
#include <asio/buffer.hpp>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>

#include "core/common/result.h"
#include "core/engine/common/destination.h"

namespace kestrune::engine {

// Memory one stream lends another for one synchronous call, as pieces in order. Once the call
// returns it may hold another connection's bytes, so no piece is kept past it.
using LentBytes = std::span<const asio::const_buffer>;
using LentSpace = std::span<const asio::mutable_buffer>;
// What a transfer that does not wait moved: a count of bytes (0: the end of the stream), or
// nothing because one side would have to wait.
using Moved = std::optional<std::size_t>;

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
  // Returns once a write would take a byte without waiting, or fail. A stream that cannot tell
  // returns at once.
  virtual asio::awaitable<Result<void>> wait_writable() { co_return ok(); }
  // Half-close: no more writes from this side; the peer reads the end.
  virtual asio::awaitable<Result<void>> shutdown_write() = 0;
  // Ends both directions now and releases everything; pending operations fail.
  virtual void close() = 0;

  // Relaying with no copy of the relay's own. A stream that keeps its bytes in memory of its own
  // (a flow of the user-space stack) lends that memory to a stream over a socket, which writes
  // from it or reads into it with one system call that does not wait. By default a stream does
  // neither, and a relay copies through read and write.
  enum class Lending { none, lender, borrower };
  virtual Lending lending() const { return Lending::none; }
  // Lender: passes what a read would give to to.write_lent and drops what that took. After
  // wait_readable, 0 means the end.
  virtual Result<Moved> lend_bytes(Stream& /*to*/) { return Error("stream: lends nothing"); }
  // Lender: passes free space to from.read_lent and writes what that filled. Call after
  // wait_writable.
  virtual Result<Moved> lend_space(Stream& /*from*/) { return Error("stream: lends nothing"); }
  // Borrower: writes what it can of bytes now.
  virtual Result<Moved> write_lent(LentBytes /*bytes*/) { return Error("stream: borrows nothing"); }
  // Borrower: reads what is there now into space; 0 at the end.
  virtual Result<Moved> read_lent(LentSpace /*space*/) { return Error("stream: borrows nothing"); }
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
