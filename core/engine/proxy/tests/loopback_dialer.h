#pragma once

#include <asio/connect.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <memory>

#include "core/engine/common/outbound.h"
#include "core/engine/common/socket_stream.h"

// A SystemDialer for tests: plain sockets on the loopback interface, names through the system
// resolver (only "localhost" is used).
namespace kestrune::engine::testing {

class UdpPacketConn final : public PacketConn {
 public:
  explicit UdpPacketConn(asio::ip::udp::socket s) : socket_(std::move(s)) {}
  asio::awaitable<Result<std::size_t>> receive(asio::mutable_buffer buf,
                                               Destination& from) override {
    asio::ip::udp::endpoint ep;
    asio::error_code ec;
    std::size_t n =
        co_await socket_.async_receive_from(buf, ep, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return Error(ec.message());
    from = Destination{Network::udp, Address::of_ip(ep.address()), ep.port()};
    co_return n;
  }
  asio::awaitable<Result<void>> send(asio::const_buffer buf, const Destination& to) override {
    asio::ip::address ip = to.address.ip;
    if (to.address.is_domain()) ip = asio::ip::make_address("127.0.0.1");
    asio::error_code ec;
    co_await socket_.async_send_to(buf, asio::ip::udp::endpoint(ip, to.port),
                                   asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return Error(ec.message());
    co_return ok();
  }
  void close() override {
    asio::error_code ec;
    socket_.close(ec);
  }

 private:
  asio::ip::udp::socket socket_;
};

// Like the engine's dialer, sockets belong to the executor of the coroutine that dials.
class LoopbackDialer final : public SystemDialer {
 public:
  LoopbackDialer() = default;
  explicit LoopbackDialer(asio::any_io_executor) {}
  asio::awaitable<Result<StreamPtr>> connect(const Address& host, std::uint16_t port) override {
    auto ex = co_await asio::this_coro::executor;
    asio::ip::tcp::resolver resolver(ex);
    asio::error_code ec;
    auto results = co_await resolver.async_resolve(host.to_string(), std::to_string(port),
                                                   asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return Error(ec.message());
    asio::ip::tcp::socket s(ex);
    co_await asio::async_connect(s, results, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return Error("dial " + host.to_string() + ": " + ec.message());
    s.set_option(asio::ip::tcp::no_delay(true));
    co_return StreamPtr(std::make_unique<SocketStream>(std::move(s)));
  }
  asio::awaitable<Result<PacketConnPtr>> open_udp() override {
    auto ex = co_await asio::this_coro::executor;
    asio::ip::udp::socket s(ex, asio::ip::udp::endpoint(asio::ip::udp::v4(), 0));
    co_return PacketConnPtr(std::make_unique<UdpPacketConn>(std::move(s)));
  }
};

inline OutboundEnv loopback_env(asio::any_io_executor ex, std::string caFile = {}) {
  OutboundEnv env;
  env.executor = ex;
  env.dialer = [ex](const SockOpt&) { return std::make_unique<LoopbackDialer>(ex); };
  env.caFile = std::move(caFile);
  return env;
}

}  // namespace kestrune::engine::testing
