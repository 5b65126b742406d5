#pragma once

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <cstdint>

#include "core/common/result.h"

namespace kestrune::engine::transport {

// A stream whose bytes in one direction are, from now on, its socket's own (Vision after that
// direction switched to direct copy, with nothing left buffered).
class PassThrough {
 public:
  virtual ~PassThrough() = default;
  // The socket whose reads, or whose writes, are the stream's own; nullptr while the stream
  // still changes the bytes of that direction.
  virtual asio::ip::tcp::socket* raw_read_socket() = 0;
  virtual asio::ip::tcp::socket* raw_write_socket() = 0;
};

// Copies from → to until from ends, then half-closes to; gives the bytes copied. On Linux the
// kernel copies (splice through a pipe) and the bytes never enter this process; elsewhere a
// buffer does. A peer that went away gives EPIPE, and SIGPIPE, which the process must ignore
// (the service does).
asio::awaitable<Result<std::uint64_t>> copy_between_sockets(asio::ip::tcp::socket& from,
                                                            asio::ip::tcp::socket& to);

}  // namespace kestrune::engine::transport
