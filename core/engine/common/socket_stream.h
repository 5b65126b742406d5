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
    co_await asio::async_write(socket_, buf, asio::redirect_error(asio::use_awaitable, ec));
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
    asio::error_code ec;
    socket_.close(ec);
  }

  asio::ip::tcp::socket& socket() { return socket_; }

 private:
  asio::ip::tcp::socket socket_;
};

}  // namespace kestrune::engine
