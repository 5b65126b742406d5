/*
 * Runs the system dialer against loopback TCP and UDP sockets, with a fake resolver whose names
 * table supplies the answers and whose asked list records the lookups. The fixture's connect
 * helper makes a dialer with the wanted strategy and device and drives it on the fixture's
 * io_context. Each test then compares the outcome, and where names matter the exact list of
 * lookups. The last test gives the dialer a different io_context from the one that runs the
 * coroutine.
 */
#include "core/engine/transport/system_dialer.h"

#include <gtest/gtest.h>

#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>

#include "core/engine/common/socket_stream.h"
#include "core/engine/testing/fake_resolver.h"
#include "core/engine/testing/run.h"
#include "core/engine/testing/udp_echo.h"

namespace kestrune::engine::transport {
namespace {

using asio::ip::make_address;
using asio::ip::tcp;

class SystemDialerTest : public ::testing::Test {
 protected:
  asio::io_context io;
  // Port 0 lets the system pick a free port, which port() then reads back. The acceptor is
  // declared after io because it is built on it and must be destroyed first.
  tcp::acceptor listener{io, tcp::endpoint(make_address("127.0.0.1"), 0)};
  std::shared_ptr<testing::FakeResolver> resolver = std::make_shared<testing::FakeResolver>();

  std::uint16_t port() { return listener.local_endpoint().port(); }

  // A to_port of 0 means the listener's own port, and an accept is posted for it. Any other value
  // is dialed as given without touching the listener, so a closed port can be tried.
  Result<StreamPtr> connect(const std::string& strategy, Address host,
                            const std::string& interface = "", std::uint16_t to_port = 0) {
    auto dialer = make_system_dialer(io.get_executor(), {SockOpt{interface, strategy}, resolver,
                                                         std::chrono::milliseconds(2000)});
    if (to_port == 0) {
      to_port = port();
      // The accepted socket is dropped in the handler, which closes the peer's side; the callers
      // check only that the connection was made.
      listener.async_accept([](asio::error_code, tcp::socket) {});
    }
    return testing::run(io, dialer->connect(host, to_port));
  }
};

TEST_F(SystemDialerTest, ResolvesNamesThroughTheEngineResolverByStrategy) {
  resolver->names["v4.test"] = {make_address("127.0.0.1")};
  resolver->names["v6only.test"] = {make_address("::1")};
  struct Case {
    std::string strategy;
    std::string name;
    bool connects;
    // The expected lookups in order, each written as the name, a space and the strategy handed to
    // the resolver.
    std::vector<std::string> asked;
  };
  const Case cases[] = {
      {"AsIs", "v4.test", true, {"v4.test UseIP"}},
      {"UseIPv4", "v4.test", true, {"v4.test UseIPv4"}},
      // Nothing for IPv6: the name is then dialed as it is.
      {"UseIPv6", "v4.test", true, {"v4.test UseIPv6", "v4.test UseIP"}},
      {"ForceIPv6", "v4.test", false, {"v4.test UseIPv6"}},
      {"AsIs", "unknown.test", false, {"unknown.test UseIP"}},
  };
  for (const Case& c : cases) {
    // The resolver is shared by all cases, so lookups of the case before would otherwise be
    // counted here.
    resolver->asked.clear();
    auto s = connect(c.strategy, Address::of_domain(c.name));
    EXPECT_EQ(s.ok(), c.connects) << c.strategy << " " << c.name;
    EXPECT_EQ(resolver->asked, c.asked) << c.strategy << " " << c.name;
  }
}

TEST_F(SystemDialerTest, DialsAddressesWithoutLookupAndReportsRefusal) {
  auto s = connect("UseIP", Address::of_ip(make_address("127.0.0.1")));
  ASSERT_TRUE(s.ok()) << s.error().text();
  EXPECT_TRUE(resolver->asked.empty());
  // Read before the close, since a closed acceptor has no local endpoint to ask for.
  std::uint16_t closed_port = port();
  listener.close();
  auto refused = connect("AsIs", Address::of_ip(make_address("127.0.0.1")), "", closed_port);
  ASSERT_FALSE(refused.ok());
  // Searching backwards from position 0 can match only at the start, so this is a prefix test; the
  // port and the system's reason may vary.
  EXPECT_EQ(refused.error().text().rfind("dial 127.0.0.1:", 0), 0u) << refused.error().text();
}

#ifndef _WIN32
TEST_F(SystemDialerTest, BindsToTheNamedInterface) {
  // This half runs without root too: whether the kernel refuses the device name or the permission,
  // the error names the bind and the device.
  auto bad = connect("AsIs", Address::of_ip(make_address("127.0.0.1")), "no-such-if0");
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().text().find("bind to no-such-if0"), std::string::npos);
  if (geteuid() != 0) GTEST_SKIP() << "binding to a device needs root";
  auto s = connect("AsIs", Address::of_ip(make_address("127.0.0.1")), "lo");
  ASSERT_TRUE(s.ok()) << s.error().text();
}
#endif

TEST_F(SystemDialerTest, UdpSendsToNamesAndAddressesAndReportsTheSender) {
  asio::ip::udp::socket echo(io, asio::ip::udp::endpoint(make_address("127.0.0.1"), 0));
  resolver->names["echo.test"] = {make_address("127.0.0.1")};
  auto dialer = make_system_dialer(io.get_executor(), {SockOpt{}, resolver});
  auto conn = testing::run(io, dialer->open_udp());
  ASSERT_TRUE(conn.ok()) << conn.error().text();
  std::uint16_t echo_port = echo.local_endpoint().port();
  // Returns the echoed text and adds the sender only when it isn't the echo socket, so one string
  // comparison checks both. The lambda is a named local because the suspended coroutine still uses
  // its captures.
  auto round = [&](Address to) -> asio::awaitable<std::string> {
    std::string ping = "ping " + to.to_string();
    // Named, not a temporary: GCC 12 mishandles temporaries inside co_await expressions.
    Destination dest{Network::udp, to, echo_port};
    testing::Echoed e = co_await testing::echo_round(**conn, echo, dest, ping);
    if (e.from.address.ip != make_address("127.0.0.1") || e.from.port != echo_port) {
      co_return e.text + " from " + e.from.to_string();
    }
    co_return e.text;
  };
  EXPECT_EQ(testing::run(io, round(Address::of_ip(make_address("127.0.0.1")))), "ping 127.0.0.1");
  // The datagram is addressed to a name, yet the sender reported must be the IP address it
  // resolved to.
  EXPECT_EQ(testing::run(io, round(Address::of_domain("echo.test"))), "ping echo.test");
}

// Lanes share one dialer. What a dial opens belongs to the executor of the coroutine that dials,
// not to the one the dialer was made with: here an io_context that never runs, so a socket or
// timer bound to it would never complete.
TEST_F(SystemDialerTest, SocketsBelongToTheDialingCoroutinesExecutor) {
  asio::io_context elsewhere;
  auto dialer = make_system_dialer(elsewhere.get_executor(),
                                   {SockOpt{}, resolver, std::chrono::milliseconds(2000)});
  listener.async_accept([](asio::error_code, tcp::socket) {});
  auto s = testing::run_for(io, dialer->connect(Address::of_ip(make_address("127.0.0.1")), port()),
                            std::chrono::seconds(5));
  // The outer check tells whether the dial finished within the time limit, the next one whether it
  // succeeded.
  ASSERT_TRUE(s) << "the connect never completed";
  ASSERT_TRUE(s->ok()) << s->error().text();
  auto* socket = dynamic_cast<SocketStream*>(s->value().get());
  ASSERT_NE(socket, nullptr);
  EXPECT_TRUE(socket->socket().get_executor() == io.get_executor());

  asio::ip::udp::socket echo(io, asio::ip::udp::endpoint(make_address("127.0.0.1"), 0));
  Destination to{Network::udp, Address::of_ip(make_address("127.0.0.1")),
                 echo.local_endpoint().port()};
  // open_udp is awaited inside this coroutine, so the socket must take the executor of io. An
  // error comes back as the text and shows up in the final comparison.
  auto lane_round = [&]() -> asio::awaitable<std::string> {
    auto conn = co_await dialer->open_udp();
    if (!conn.ok()) co_return conn.error().text();
    testing::Echoed e = co_await testing::echo_round(**conn, echo, to, "lane");
    co_return e.text;
  };
  auto got = testing::run_for(io, lane_round(), std::chrono::seconds(5));
  ASSERT_TRUE(got) << "the datagram never came back";
  EXPECT_EQ(*got, "lane");
}

}  // namespace
}  // namespace kestrune::engine::transport
