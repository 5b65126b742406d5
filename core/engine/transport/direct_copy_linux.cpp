/*
 * Moves bytes from one TCP socket to another through a kernel pipe with splice, so the payload
 * isn't copied into a buffer of this process. Each round fills the pipe from the source, then
 * drains it fully into the destination. When a socket isn't ready the coroutine waits on it
 * through asio and tries again. End of input is passed on as a half-close, and the result is the
 * byte count.
 */
#include <fcntl.h>
#include <unistd.h>

#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <cerrno>
#include <cstring>

#include "core/engine/transport/direct_copy.h"

namespace kestrune::engine::transport {

namespace {

struct Pipe {
  // -1 marks an end that was not opened, so the destructor skips it when pipe2 fails.
  int fd[2] = {-1, -1};
  ~Pipe() {
    if (fd[0] >= 0) ::close(fd[0]);
    if (fd[1] >= 0) ::close(fd[1]);
  }
};

constexpr std::size_t kChunk = 1 << 20;

}  // namespace

asio::awaitable<Result<std::uint64_t>> copy_between_sockets(asio::ip::tcp::socket& from,
                                                            asio::ip::tcp::socket& to) {
  Pipe pipe;
  if (::pipe2(pipe.fd, O_NONBLOCK | O_CLOEXEC) != 0)
    co_return Error(std::string("splice: pipe: ") + std::strerror(errno));
  (void)::fcntl(pipe.fd[1], F_SETPIPE_SZ, int(kChunk));
  asio::error_code ec;
  // splice is called on the raw descriptors, so they must be non-blocking or a call could stall
  // the io_context thread.
  from.native_non_blocking(true, ec);
  to.native_non_blocking(true, ec);
  const unsigned flags = SPLICE_F_MOVE | SPLICE_F_NONBLOCK;
  std::uint64_t total = 0;
  for (;;) {
    ssize_t n = ::splice(from.native_handle(), nullptr, pipe.fd[1], nullptr, kChunk, flags);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN) co_return Error(std::string("splice: ") + std::strerror(errno));
      co_await from.async_wait(asio::socket_base::wait_read,
                               asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return Error("splice: " + ec.message());
      continue;
    }
    // The pipe is emptied before the next read, so EAGAIN above means that the source has no data,
    // not that the pipe is full.
    for (ssize_t left = n; left > 0;) {
      ssize_t m =
          ::splice(pipe.fd[0], nullptr, to.native_handle(), nullptr, std::size_t(left), flags);
      if (m < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN) co_return Error(std::string("splice: ") + std::strerror(errno));
        co_await to.async_wait(asio::socket_base::wait_write,
                               asio::redirect_error(asio::use_awaitable, ec));
        if (ec) co_return Error("splice: " + ec.message());
        continue;
      }
      left -= m;
    }
    total += std::uint64_t(n);
  }
  to.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
  co_return total;
}

}  // namespace kestrune::engine::transport
