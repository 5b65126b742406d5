/*
 * Checks how an instance is built and how it dials, without starting it, so no adapter is opened.
 * One test feeds create() outbounds it must refuse and compares the whole error text, first with
 * the built-in registry and then with one of its own. The other dials by tag through a loopback
 * listener and compares the traffic counters with the bytes exchanged.
 */
#include "core/engine/instance/instance.h"

#include <gtest/gtest.h>

#include <array>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include "core/engine/testing/run.h"

namespace kestrune::engine::instance {
namespace {

config::Config load(const std::string& outbounds) {
  auto c = config::load(R"({"inbounds": [{"protocol": "tun", "settings": {"name": "kt0"}}],
                            "dns": {"hosts": {"echo.test": "127.0.0.1"}},
                            "outbounds": )" +
                        outbounds + "}");
  // An EXPECT, because gtest's ASSERT macros return without a value and can't be used in a
  // function that returns one.
  EXPECT_TRUE(c.ok()) << c.error().text();
  return std::move(*c);
}

TEST(Instance, RefusesOutboundsItCannotRun) {
  struct Case {
    std::string protocol;
    std::string error;
  };
  const Case cases[] = {
      // Every protocol of the language is built in; its own checks reject a bad outbound.
      {"vless", R"(config: vless settings need a "vnext" list)"},
      {"shadowsocks", R"(config: shadowsocks settings need a "servers" list)"},
      {"socks", R"(config: outbound "proxy": protocol "socks" isn't a known protocol)"},
  };
  for (const Case& c : cases) {
    auto inst =
        Instance::create(load(R"([{"protocol": ")" + c.protocol + R"(", "tag": "proxy"}])"));
    ASSERT_FALSE(inst.ok());
    EXPECT_EQ(inst.error().text(), c.error);
  }
  OutboundRegistry mine;
  // The same protocol gave the "vnext" error above, so seeing this text instead proves that
  // create() used the registry in the options.
  mine.add("vless", [](const OutboundConfig& oc, const OutboundEnv& env) -> Result<OutboundPtr> {
    return Error("config: vless needs an id");
  });
  InstanceOptions options;
  options.outbounds = &mine;
  auto inst = Instance::create(load(R"([{"protocol": "vless", "tag": "proxy"}])"), options);
  ASSERT_FALSE(inst.ok());
  EXPECT_EQ(inst.error().text(), "config: vless needs an id");
}

TEST(Instance, DialsThroughATaggedOutboundAndCountsItsTraffic) {
  auto c = load(R"([{"protocol": "blackhole", "tag": "block"},
                   {"protocol": "freedom", "tag": "proxy"}])");
  // Without this section stats() would return nullptr.
  c.stats.emplace();
  c.policy = config::PolicyConfig{true, true};
  auto inst = Instance::create(std::move(c));
  ASSERT_TRUE(inst.ok()) << inst.error().text();
  const stats::Manager* stats = (*inst)->stats();
  ASSERT_NE(stats, nullptr);
  // Both counters must exist before the first dial, each under its outbound's tag.
  ASSERT_NE(stats->find("outbound>>>proxy>>>traffic>>>uplink"), nullptr);
  ASSERT_NE(stats->find("outbound>>>block>>>traffic>>>downlink"), nullptr);

  asio::io_context io;
  // Port 0 lets the system pick a free one, which is read back below for the destination.
  asio::ip::tcp::acceptor listener(io, {asio::ip::make_address("127.0.0.1"), 0});
  std::uint16_t port = listener.local_endpoint().port();
  listener.async_accept([](asio::error_code ec, asio::ip::tcp::socket s) {
    if (ec) return;
    // The handlers share the socket and the buffer, which live until the last handler is done; the
    // connection then closes.
    auto sock = std::make_shared<asio::ip::tcp::socket>(std::move(s));
    auto buf = std::make_shared<std::array<char, 5>>();
    asio::async_read(*sock, asio::buffer(*buf), [sock, buf](asio::error_code, std::size_t) {
      asio::async_write(*sock, asio::buffer("pong!!!", 7),
                        [sock](asio::error_code, std::size_t) {});
    });
  });
  std::string got = testing::run(io, [&]() -> asio::awaitable<std::string> {
    // The name comes from "dns" → "hosts".
    Destination to{Network::tcp, Address::of_domain("echo.test"), port};
    auto s = co_await (*inst)->dial("proxy", to);
    if (!s.ok()) co_return s.error().text();
    (void)co_await (*s)->write(asio::buffer("ping!", 5));
    char buf[16];
    std::string reply;
    // A read may return only part of the reply, so this collects until all 7 bytes are in, or
    // stops at an error or the end of the stream.
    while (reply.size() < 7) {
      auto n = co_await (*s)->read(asio::buffer(buf));
      if (!n.ok() || *n == 0) break;
      reply.append(buf, *n);
    }
    Destination blocked{Network::tcp, Address::of_domain("echo.test"), port};
    auto b = co_await (*inst)->dial("block", blocked);
    if (b.ok()) co_return std::string("block dialed");
    auto none = co_await (*inst)->dial("nothing", blocked);
    if (none.ok() || none.error().text() != R"(engine: no outbound tagged "nothing")") {
      co_return std::string("unknown tag dialed");
    }
    co_return reply;
  }());
  EXPECT_EQ(got, "pong!!!");
  // "ping!" is 5 bytes up and "pong!!!" 7 down; the refused dials add nothing here.
  EXPECT_EQ(stats->find("outbound>>>proxy>>>traffic>>>uplink")->value(), 5);
  EXPECT_EQ(stats->find("outbound>>>proxy>>>traffic>>>downlink")->value(), 7);
  EXPECT_TRUE((*inst)->close().ok());
}

}  // namespace
}  // namespace kestrune::engine::instance
