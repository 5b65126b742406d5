/*
 * Adapts an asio TCP socket to the engine's stream interface. Coroutine operations wait for the
 * socket and turn error codes into Results. The lent-memory calls instead make one system call
 * that doesn't wait, sharing a helper that sorts its outcome into moved, would wait or failed.
 * Both ways use the one socket the object owns.
 */
#pragma once

#include <asio/redirect_error.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "core/engine/common/stream.h"

namespace kestrune::engine {

// A Stream over a connected TCP socket.
class SocketStream final : public Stream {
 public:
  explicit SocketStream(asio::ip::tcp::socket socket) : socket_(std::move(socket)) {}

  asio::awaitable<Result<std::size_t>> read(asio::mutable_buffer buf) override {
    asio::error_code ec;
    std::size_t n = co_await socket_.async_read_some(buf, asio::redirect_error(asio::use_awaitable, ec));
    // asio reports the peer's end as an error, while a Stream reports it as 0 bytes, so this must
    // come before the general error check.
    if (ec == asio::error::eof) co_return std::size_t{0};
    if (ec) co_return Error(ec.message());
    co_return n;
  }

  asio::awaitable<Result<void>> wait_readable() override {
    asio::error_code ec;
    co_await socket_.async_wait(asio::ip::tcp::socket::wait_read,
                                asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return Error(ec.message());
    co_return ok();
  }

  asio::awaitable<Result<void>> write(asio::const_buffer buf) override {
    asio::error_code ec;
    // async_write repeats until the whole buffer is sent, where async_write_some could stop early.
    // The buffer must stay alive until then.
    co_await asio::async_write(socket_, buf, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return Error(ec.message());
    co_return ok();
  }

  asio::awaitable<Result<void>> wait_writable() override {
    asio::error_code ec;
    co_await socket_.async_wait(asio::ip::tcp::socket::wait_write,
                                asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return Error(ec.message());
    co_return ok();
  }

  asio::awaitable<Result<void>> shutdown_write() override {
    asio::error_code ec;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
    if (ec) co_return Error(ec.message());
    co_return ok();
  }

  void close() override {
    // Taking the error code keeps close from throwing; its value is dropped because there is no
    // one to report it to.
    asio::error_code ec;
    socket_.close(ec);
  }

  Lending lending() const override { return Lending::borrower; }

  Result<Moved> write_lent(LentBytes bytes) override {
    asio::error_code ec;
    // If the mode can't be set, nothing is sent and ec holds that error, which moved then returns.
    std::size_t n = non_blocking(ec) ? socket_.send(bytes, 0, ec) : 0;
    return moved(n, ec);
  }

  Result<Moved> read_lent(LentSpace space) override {
    asio::error_code ec;
    std::size_t n = non_blocking(ec) ? socket_.receive(space, 0, ec) : 0;
    // Gives 0 for the end, which differs from the empty Moved that means "would wait".
    if (ec == asio::error::eof) return Moved{0};
    return moved(n, ec);
  }

  asio::ip::tcp::socket& socket() { return socket_; }

 private:
  // Lent memory is used only inside one call, so the socket must say "would block" rather than
  // wait; the asynchronous operations work the same in this mode.
  bool non_blocking(asio::error_code& ec) {
    // Switches the mode once; later calls find it set and leave ec clear.
    if (!socket_.non_blocking()) socket_.non_blocking(true, ec);
    return !ec;
  }

  static Result<Moved> moved(std::size_t n, const asio::error_code& ec) {
    // Must come before the general check, or a socket that is merely busy would count as failed.
    if (ec == asio::error::would_block || ec == asio::error::try_again) return Moved{};
    if (ec) return Error(ec.message());
    return Moved{n};
  }

  asio::ip::tcp::socket socket_;
};

}  // namespace kestrune::engine
