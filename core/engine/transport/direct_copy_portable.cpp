/*
 * Copies one TCP socket to another by reading up to 64 KiB at a time and writing it out before the
 * next read, then half-closes the destination and returns the byte count.
 */
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <vector>

#include "core/engine/transport/direct_copy.h"

namespace kestrune::engine::transport {

// Without a kernel copy the bytes pass a buffer of this process.
asio::awaitable<Result<std::uint64_t>> copy_between_sockets(asio::ip::tcp::socket& from,
                                                            asio::ip::tcp::socket& to) {
  std::vector<std::uint8_t> buf(64 * 1024);
  std::uint64_t total = 0;
  asio::error_code ec;
  for (;;) {
    std::size_t n = co_await from.async_read_some(asio::buffer(buf),
                                                  asio::redirect_error(asio::use_awaitable, ec));
    // End of stream is the normal way out of the loop; other read errors end the copy as a
    // failure.
    if (ec == asio::error::eof) break;
    if (ec) co_return Error(ec.message());
    // async_write completes once all n bytes are written or an error occurs, so the next read may
    // reuse buf.
    co_await asio::async_write(to, asio::buffer(buf.data(), n),
                               asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return Error(ec.message());
    total += n;
  }
  to.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
  co_return total;
}

}  // namespace kestrune::engine::transport
