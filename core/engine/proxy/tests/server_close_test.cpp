// A server that takes the proxy connection and ends it without an answer (it could not reach
// the target): the dialed stream's read ends at once, with the end or an error, so the relay
// closes the local side instead of waiting for the idle limit.
#include <gtest/gtest.h>

#include <asio/detached.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>

#include "core/engine/proxy/protocols.h"
#include "core/engine/proxy/tests/loopback_dialer.h"
#include "core/engine/testing/run.h"

namespace kestrune::engine::proxy {
namespace {

using asio::ip::tcp;
using nlohmann::json;

Result<OutboundPtr> build(const std::string& protocol, json settings, asio::io_context& io) {
  OutboundConfig cfg;
  cfg.tag = "proxy";
  cfg.protocol = protocol;
  cfg.settings = std::move(settings);
  auto env = testing::loopback_env(io.get_executor());
  if (protocol == "vless") return make_vless_outbound(cfg, env);
  if (protocol == "vmess") return make_vmess_outbound(cfg, env);
  return make_shadowsocks_outbound(cfg, env);
}

json vnext(std::uint16_t port, json user) {
  return {{"vnext", json::array({{{"address", "127.0.0.1"}, {"port", port}, {"users", {user}}}})}};
}

enum class Ending { close, reset };

// Accepts one connection, reads what the client sends first, then ends it.
asio::awaitable<void> serve_once(tcp::acceptor& acceptor, Ending ending) {
  auto s = co_await acceptor.async_accept(asio::use_awaitable);
  std::uint8_t buf[4096];
  asio::error_code ec;
  co_await s.async_read_some(asio::buffer(buf), asio::redirect_error(asio::use_awaitable, ec));
  if (ending == Ending::reset) s.set_option(asio::socket_base::linger(true, 0));
  s.close();
}

// Dials through the outbound, sends a request and reads: true when the read ended.
asio::awaitable<Result<bool>> read_ends(Outbound& out) {
  Destination to{Network::tcp, Address::of_ip(asio::ip::make_address("198.51.100.9")), 443};
  auto s = co_await out.dial(to);
  if (!s) co_return s.error();
  std::string hello = "client hello";
  (void)co_await (*s)->write(asio::buffer(hello));
  std::uint8_t buf[1024];
  auto n = co_await (*s)->read(asio::buffer(buf));
  co_return !n.ok() || *n == 0;
}

TEST(ServerClose, EndsTheReadOfEveryProtocol) {
  const json user = {{"id", "a3482e88-686a-4a58-8126-99c9df64b7bf"}, {"alterId", 0}};
  for (const char* protocol : {"vmess", "vless", "shadowsocks"}) {
    for (Ending ending : {Ending::close, Ending::reset}) {
      SCOPED_TRACE(std::string(protocol) + (ending == Ending::close ? " close" : " reset"));
      asio::io_context io;
      tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
      std::uint16_t port = acceptor.local_endpoint().port();
      json settings = std::string(protocol) == "shadowsocks"
                          ? json{{"servers", json::array({{{"address", "127.0.0.1"},
                                                           {"port", port},
                                                           {"method", "aes-128-gcm"},
                                                           {"password", "p"}}})}}
                          : vnext(port, user);
      auto out = build(protocol, settings, io);
      ASSERT_TRUE(out) << out.error().text();
      asio::co_spawn(io, serve_once(acceptor, ending), asio::detached);
      // A generous bound: a read that waits for more than the server ever sends hangs past it.
      auto ended = testing::run_for(io, read_ends(**out), std::chrono::seconds(10));
      ASSERT_TRUE(ended.has_value()) << "the read outlived the server's connection";
      ASSERT_TRUE(ended->ok()) << ended->error().text();
      EXPECT_TRUE(**ended);
    }
  }
}

}  // namespace
}  // namespace kestrune::engine::proxy
