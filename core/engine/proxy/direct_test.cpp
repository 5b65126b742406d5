/*
 * Checks the freedom and blackhole outbounds end to end on a local io_context. The freedom tests
 * open real loopback sockets on ports the system picks, run the client side as a coroutine through
 * testing::run and compare the text it returns, so an error text shows up in the failed
 * comparison. The blackhole test only expects errors from both kinds of dial.
 */
#include <gtest/gtest.h>

#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include "core/engine/proxy/blackhole.h"
#include "core/engine/proxy/freedom.h"
#include "core/engine/testing/run.h"
#include "core/engine/testing/udp_echo.h"
#include "core/engine/transport/system_dialer.h"

namespace kestrune::engine::proxy {
namespace {

using asio::ip::make_address;
using asio::ip::tcp;

OutboundEnv env_for(asio::io_context& io) {
  OutboundEnv env;
  env.executor = io.get_executor();
  // The dialer factory holds io by reference, so the env and any outbound that calls the factory
  // must not outlive the io_context.
  env.dialer = [&io](const SockOpt& o) {
    return transport::make_system_dialer(io.get_executor(), {o, nullptr});
  };
  return env;
}

TEST(Freedom, CarriesAStreamBothWaysWithHalfClose) {
  asio::io_context io;
  tcp::acceptor listener(io, tcp::endpoint(make_address("127.0.0.1"), 0));
  auto out = make_freedom(OutboundConfig{"direct", "freedom", {}, {}, {}}, env_for(io));
  ASSERT_TRUE(out.ok());
  EXPECT_EQ((*out)->tag(), "direct");
  // The server reads everything up to the client's end, then answers and closes.
  listener.async_accept([](asio::error_code ec, tcp::socket s) {
    if (ec) return;
    // The socket and the buffer are shared with the handlers, because this accept handler returns
    // before the read and the write finish.
    auto sock = std::make_shared<tcp::socket>(std::move(s));
    auto got = std::make_shared<std::string>();
    // Without a completion condition this read finishes only on an error, normally the end of file
    // caused by the client's shutdown_write. That is why the error code is ignored and why the
    // reply proves the half close got through.
    asio::async_read(*sock, asio::dynamic_buffer(*got), [sock, got](asio::error_code, size_t) {
      auto reply = std::make_shared<std::string>("got " + std::to_string(got->size()));
      asio::async_write(*sock, asio::buffer(*reply),
                        [sock, reply](asio::error_code, size_t) { sock->close(); });
    });
  });
  std::uint16_t port = listener.local_endpoint().port();
  // The closure is a temporary that lives until the whole statement ends, so the coroutine's
  // captures stay valid while run drives it.
  std::string answer = testing::run(io, [&]() -> asio::awaitable<std::string> {
    Destination to{Network::tcp, Address::of_ip(make_address("127.0.0.1")), port};
    auto s = co_await (*out)->dial(to);
    if (!s.ok()) co_return s.error().text();
    std::string data(100000, 'a');
    if (auto w = co_await (*s)->write(asio::buffer(data)); !w.ok()) co_return w.error().text();
    if (auto h = co_await (*s)->shutdown_write(); !h.ok()) co_return h.error().text();
    std::string reply;
    char buf[256];
    for (;;) {
      auto n = co_await (*s)->read(asio::buffer(buf));
      if (!n.ok()) co_return n.error().text();
      // A read of zero bytes is the end of the stream, here the server closing after its reply.
      if (*n == 0) break;
      reply.append(buf, *n);
    }
    co_return reply;
  }());
  EXPECT_EQ(answer, "got 100000");
}

TEST(Freedom, OpensUdpSessions) {
  asio::io_context io;
  asio::ip::udp::socket echo(io, asio::ip::udp::endpoint(make_address("127.0.0.1"), 0));
  auto out = make_freedom(OutboundConfig{"direct", "freedom", {}, {}, {}}, env_for(io));
  ASSERT_TRUE(out.ok());
  Destination to{Network::udp, Address::of_ip(make_address("127.0.0.1")),
                 echo.local_endpoint().port()};
  std::string answer = testing::run(io, [&]() -> asio::awaitable<std::string> {
    auto conn = co_await (*out)->open_packet(to);
    if (!conn.ok()) co_return conn.error().text();
    testing::Echoed e = co_await testing::echo_round(**conn, echo, to, "hi");
    co_return e.text + " from " + e.from.to_string();
  }());
  EXPECT_EQ(answer, "hi from " + to.to_string());
}

TEST(Blackhole, RefusesStreamsAndDatagrams) {
  asio::io_context io;
  auto out = make_blackhole(OutboundConfig{"block", "blackhole", {}, {}, {}}, env_for(io));
  ASSERT_TRUE(out.ok());
  Destination to{Network::tcp, Address::of_domain("ads.example"), 443};
  auto s = testing::run(io, (*out)->dial(to));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().text(), "blackhole: ads.example:443 blocked");
  // The same destination is reused as a datagram target, so the refusal can't depend on the
  // network type.
  to.network = Network::udp;
  EXPECT_FALSE(testing::run(io, (*out)->open_packet(to)).ok());
}

}  // namespace
}  // namespace kestrune::engine::proxy
