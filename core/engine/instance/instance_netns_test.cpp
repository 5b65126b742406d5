// The dispatch of the adapter's connections: sniffing, the router and the sniffed name replacing
// the address, in one namespace whose traffic goes into the instance's adapter.
#include <gtest/gtest.h>

#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/read_until.hpp>
#include <asio/write.hpp>
#include <atomic>
#include <mutex>
#include <thread>

#include "core/engine/instance/instance.h"
#include "core/engine/testing/shell.h"
#include "core/testing/netns.h"

namespace kestrune::engine::instance {
namespace {

// Routes by the sniffed name only: "blocked.test" goes to "block". Called from every lane.
class NameRouter final : public Router {
 public:
  // Filled by every lane under mu_. The test reads it without the lock, so it does that only after
  // close() has ended the lanes' threads.
  std::vector<RouteQuery> seen;
  asio::awaitable<std::string> select(const RouteQuery& q) override {
    {
      // The inner block drops the mutex before the coroutine returns, so lanes wait for each other
      // only during the push.
      std::lock_guard lock(mu_);
      seen.push_back(q);
    }
    co_return q.sniffedDomain == "blocked.test" ? "block" : "";
  }

 private:
  std::mutex mu_;
};

// The name in an HTTP request's Host header.
std::optional<SniffResult> sniff_host(Network n, const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  // The leading line break makes the match start at a header line, and the 8 added below is the
  // length of this search text.
  auto at = text.find("\r\nHost: ");
  if (n != Network::tcp || at == std::string::npos) return std::nullopt;
  auto end = text.find("\r\n", at + 8);
  // For "GET / HTTP/1.1\r\nHost: local.test\r\n", at is 14 and end is 32, so the name starts at 22
  // and is 32 - 14 - 8 = 10 characters long.
  return SniffResult{"http", text.substr(at + 8, end - at - 8)};
}

// The adapter's HTTP connections are sniffed; "local.test" is pinned to loopback.
Result<config::Config> sniffing_config(const std::string& adapter) {
  // The raw string is closed and reopened around the adapter name, which goes in unescaped and so
  // must hold no quotes or backslashes.
  return config::load(R"({"inbounds": [{"protocol": "tun", "tag": "tun",
      "settings": {"name": ")" +
                      adapter + R"("},
      "sniffing": {"enabled": true, "destOverride": ["http"], "routeOnly": false}}],
    "dns": {"hosts": {"local.test": "127.0.0.1"}},
    "outbounds": [{"protocol": "freedom", "tag": "direct"},
                  {"protocol": "blackhole", "tag": "block"}]})");
}

TEST(InstanceNetns, SniffedNamesRouteAndReplaceTheAddress) {
  if (auto why = kestrune::testing::NetnsUnavailable()) GTEST_SKIP() << *why;
  if (!testing::sh("command -v curl >/dev/null")) GTEST_SKIP() << "needs curl";
  auto made = kestrune::testing::Netns::Create("kes");
  ASSERT_TRUE(made.ok()) << made.error().text();
  auto ns = std::move(*made);
  // Sockets belong to the namespace they are created in and new threads inherit their creator's,
  // so this comes before the listener, the server thread and the instance.
  kestrune::testing::EnterNetns enter(*ns);
  ASSERT_TRUE(enter.Ok());

  // The only server listens on loopback: a request reaches it only when the sniffed name
  // "local.test" replaced the address the client used.
  asio::io_context server_io;
  // The constructor binds and listens at once, so a request can queue here even before the server
  // thread reaches accept.
  asio::ip::tcp::acceptor acceptor(server_io, {asio::ip::make_address("127.0.0.1"), 80});
  // Serves a single connection and ends: only the "local.test" request is expected to get this
  // far.
  std::thread server([&] {
    asio::error_code ec;
    asio::ip::tcp::socket s = acceptor.accept(ec);
    if (ec) return;
    std::string head;
    asio::read_until(s, asio::dynamic_buffer(head), "\r\n\r\n", ec);
    std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello";
    asio::write(s, asio::buffer(reply), ec);
  });

  // The remainder keeps the name within Linux's 15-character limit for interfaces: process 1234567
  // gives "ks34567".
  std::string adapter = "ks" + std::to_string(getpid() % 100000);
  auto config = sniffing_config(adapter);
  ASSERT_TRUE(config.ok()) << config.error().text();
  auto router = std::make_shared<NameRouter>();
  InstanceOptions options;
  options.router = router;
  options.sniffer = sniff_host;
  auto inst = Instance::create(std::move(*config), options);
  ASSERT_TRUE(inst.ok()) << inst.error().text();
  ASSERT_TRUE((*inst)->start().ok());
  ASSERT_TRUE(ns->Sh("ip addr add 172.31.255.1/30 dev " + adapter + " && ip link set " + adapter +
                     " up && ip route add 198.51.100.0/24 dev " + adapter)
                  .ok());

  // The URL holds a bare address and the name travels only in the Host header, so nothing but
  // sniffing can tell the two requests apart. A refused or timed-out request gives an empty
  // string.
  auto curl = [&](const std::string& host) {
    std::string out;
    FILE* p = popen(
        (ns->ExecPrefix() + "curl -s --max-time 5 -H 'Host: " + host + "' http://198.51.100.7/")
            .c_str(),
        "r");
    char buf[256];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
  };
  // The order of these two calls fixes the order of router->seen, whose first entry is checked
  // below.
  EXPECT_EQ(curl("local.test"), "hello");
  EXPECT_EQ(curl("blocked.test"), "");
  EXPECT_TRUE((*inst)->close().ok());
  // if_nametoindex gives 0 for a name no interface has, which shows that close() removed the
  // adapter.
  EXPECT_EQ(if_nametoindex(adapter.c_str()), 0u);
  // Ends the server's wait when the request never came.
  asio::ip::tcp::socket poke(server_io);
  asio::error_code ec;
  poke.connect({asio::ip::make_address("127.0.0.1"), 80}, ec);
  // The blank line completes the header the server's read_until waits for. If the server has
  // already answered curl, this connection just stays in the listener's queue and errors end in
  // ec.
  asio::write(poke, asio::buffer("\r\n\r\n", 4), ec);
  server.join();

  // One query for each curl run: a connection is routed once, and the blocked one is asked about
  // too.
  ASSERT_EQ(router->seen.size(), 2u);
  EXPECT_EQ(router->seen[0].inboundTag, "tun");
  // Without "routeOnly" the rules see the name the connection now goes to.
  EXPECT_EQ(router->seen[0].to.to_string(), "local.test:80");
  EXPECT_EQ(router->seen[0].sniffedDomain, "local.test");
}

// Several lanes serve one adapter: whichever queue the kernel hands a flow's first packets to,
// every connection is carried whole.
TEST(InstanceNetns, ManyConnectionsOverSeveralLanes) {
  if (auto why = kestrune::testing::NetnsUnavailable()) GTEST_SKIP() << *why;
  auto made = kestrune::testing::Netns::Create("kel");
  ASSERT_TRUE(made.ok()) << made.error().text();
  auto ns = std::move(*made);
  kestrune::testing::EnterNetns enter(*ns);
  ASSERT_TRUE(enter.Ok());

  // Answers each request with the path it asked for.
  constexpr int kConnections = 64;
  asio::io_context server_io;
  asio::ip::tcp::acceptor acceptor(server_io, {asio::ip::make_address("127.0.0.1"), 80});
  std::vector<std::thread> handlers;
  std::atomic<int> accepted{0};
  // Only this thread appends to handlers; the test touches the vector again after joining it.
  std::thread server([&] {
    for (int i = 0; i < kConnections; ++i) {
      asio::error_code ec;
      asio::ip::tcp::socket s = acceptor.accept(ec);
      if (ec) return;
      ++accepted;
      // Each connection gets its own thread, so a slow one doesn't hold up the accepts behind it.
      handlers.emplace_back([s = std::move(s)]() mutable {
        asio::error_code ec;
        std::string head;
        asio::read_until(s, asio::dynamic_buffer(head), "\r\n\r\n", ec);
        // In "GET /17 HTTP/1.1" the first space is at 3, so from is 5, past the slash, and to is
        // 7: the body is "17".
        auto from = head.find(' ') + 2, to = head.find(' ', from);
        std::string body = ec ? "" : head.substr(from, to - from);
        std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                            "\r\nConnection: close\r\n\r\n" + body;
        asio::write(s, asio::buffer(reply), ec);
      });
    }
  });

  std::string adapter = "kl" + std::to_string(getpid() % 100000);
  auto config = sniffing_config(adapter);
  ASSERT_TRUE(config.ok()) << config.error().text();
  InstanceOptions options;
  options.router = std::make_shared<NameRouter>();
  options.sniffer = sniff_host;
  options.lanes = 4;
  auto inst = Instance::create(std::move(*config), options);
  ASSERT_TRUE(inst.ok()) << inst.error().text();
  ASSERT_TRUE((*inst)->start().ok());
  // Holds only if the adapter really gave four queues, since start() settles for fewer lanes when
  // it has fewer.
  EXPECT_EQ((*inst)->lanes(), 4u);
  ASSERT_TRUE(ns->Sh("ip addr add 172.31.255.1/30 dev " + adapter + " && ip link set " + adapter +
                     " up && ip route add 198.51.100.0/24 dev " + adapter)
                  .ok());

  // Sized before the threads start and never resized; each client writes its own element, so no
  // lock is needed.
  std::vector<std::string> got(kConnections);
  std::vector<std::thread> clients;
  for (int i = 0; i < kConnections; ++i) {
    clients.emplace_back([i, &got] {
      asio::io_context io;
      asio::ip::tcp::socket s(io);
      asio::error_code ec;
      // Connections 0 to 63 go to the distinct addresses .1 to .64, all inside the routed /24.
      auto to = asio::ip::make_address("198.51.100." + std::to_string(1 + i % 200));
      s.connect({to, static_cast<unsigned short>(80)}, ec);
      // Leaves got[i] empty, which the comparison below reports as a failure of that connection.
      if (ec) return;
      std::string request = "GET /" + std::to_string(i) + " HTTP/1.1\r\nHost: local.test\r\n\r\n";
      asio::write(s, asio::buffer(request), ec);
      std::string reply;
      // Reads until the server closes its side; the end of the stream arrives as an error in ec,
      // with the bytes kept in reply.
      asio::read(s, asio::dynamic_buffer(reply), ec);
      got[i] = reply.substr(reply.find("\r\n\r\n") + 4);
    });
  }
  for (auto& c : clients) c.join();
  for (int i = 0; i < kConnections; ++i) EXPECT_EQ(got[i], std::to_string(i)) << "connection " << i;
  EXPECT_TRUE((*inst)->close().ok());
  EXPECT_EQ(if_nametoindex(adapter.c_str()), 0u);
  // Ends the server's wait for connections that never came.
  for (int i = accepted; i < kConnections; ++i) {
    asio::ip::tcp::socket poke(server_io);
    asio::error_code ec;
    poke.connect({asio::ip::make_address("127.0.0.1"), 80}, ec);
  }
  // The server goes first because it may still be adding to handlers.
  server.join();
  for (auto& h : handlers) h.join();
}

}  // namespace
}  // namespace kestrune::engine::instance
