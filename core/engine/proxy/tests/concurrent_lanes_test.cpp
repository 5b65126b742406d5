// The objects an instance builds once and shares between its lanes (one io_context and one
// thread each): the DNS, the router, and the outbounds with their dialers and TLS context. Four
// lanes use them at the same time against loopback servers on a thread of their own, and every
// answer is checked. The outbounds are built with the executor of an io_context that never runs:
// anything a dial bound to it instead of to the dialing lane would never complete.
//
// Data races show under ThreadSanitizer: configure a build with -fsanitize=thread in
// CMAKE_CXX_FLAGS and the linker flags, and run this test there.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>
#include <asio/read.hpp>
#include <asio/ssl.hpp>
#include <asio/write.hpp>
#include <atomic>
#include <cstring>
#include <thread>

#include "core/engine/common/socket_stream.h"
#include "core/engine/dns/dns.h"
#include "core/engine/dns/dns_outbound.h"
#include "core/engine/proxy/crypto.h"
#include "core/engine/proxy/freedom.h"
#include "core/engine/proxy/protocols.h"
#include "core/engine/proxy/shadowsocks_cipher.h"
#include "core/engine/routing/rule_router.h"
#include "core/engine/testing/test_certificate.h"
#include "core/engine/transport/system_dialer.h"

namespace kestrune::engine {
namespace {

using asio::ip::make_address;
using asio::ip::tcp;
using asio::ip::udp;
using proxy::crypto::Aead;
using proxy::crypto::AeadCipher;
using testing::TestCertificate;

constexpr int kLanes = 4;
constexpr int kWorkersPerLane = 4;
constexpr int kRounds = 6;
constexpr int kNames = 24;
// Fewer entries than names (an A and an AAAA entry each): lookups keep missing and hitting.
constexpr std::size_t kCacheCapacity = 32;
constexpr char kSsPassword[] = "lanes";
constexpr char kTrojanPassword[] = "lanes-trojan";

std::string name_of(int n) { return "h" + std::to_string(n) + ".test"; }
// Even names lie in the block the "proxy" rule takes; odd ones match no rule.
asio::ip::address address_of(int n) {
  return make_address((n % 2 == 0 ? "10.1.0." : "192.0.2.") + std::to_string(n + 1));
}

std::string pattern(std::size_t size, std::uint32_t seed) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    seed = seed * 1103515245u + 12345u;
    s[i] = static_cast<char>(seed >> 24);
  }
  return s;
}

// The servers, all on one io_context of their own.
class Servers {
 public:
  explicit Servers(const TestCertificate& ca)
      : dns_(io_, udp::endpoint(make_address("127.0.0.1"), 0)),
        echo_(io_, tcp::endpoint(make_address("127.0.0.1"), 0)),
        ss_(io_, tcp::endpoint(make_address("127.0.0.1"), 0)),
        trojan_(io_, tcp::endpoint(make_address("127.0.0.1"), 0)),
        tls_(asio::ssl::context::tls_server) {
    SSL_CTX_use_certificate(tls_.native_handle(), ca.cert());
    SSL_CTX_use_PrivateKey(tls_.native_handle(), ca.key());
    asio::co_spawn(io_, serve_dns(), asio::detached);
    asio::co_spawn(io_, accept(echo_, &Servers::echo), asio::detached);
    asio::co_spawn(io_, accept(ss_, &Servers::shadowsocks), asio::detached);
    asio::co_spawn(io_, accept(trojan_, &Servers::trojan), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~Servers() {
    io_.stop();
    thread_.join();
  }

  std::uint16_t dns_port() const { return dns_.local_endpoint().port(); }
  std::uint16_t echo_port() const { return echo_.local_endpoint().port(); }
  std::uint16_t ss_port() const { return ss_.local_endpoint().port(); }
  std::uint16_t trojan_port() const { return trojan_.local_endpoint().port(); }
  int dns_queries() const { return dns_queries_.load(); }
  // Requests whose header named another target than the echo server, or with a wrong key.
  int bad_requests() const { return bad_requests_.load(); }

 private:
  asio::awaitable<void> serve_dns() {
    std::vector<std::uint8_t> buf(1500);
    for (;;) {
      udp::endpoint peer;
      std::size_t n =
          co_await dns_.async_receive_from(asio::buffer(buf), peer, asio::use_awaitable);
      auto q = dns::parse(std::span(buf.data(), n));
      if (!q || q->questions.size() != 1) continue;
      ++dns_queries_;
      const auto& question = q->questions[0];
      std::vector<dns::Record> answers;
      std::uint8_t rcode = dns::kNxDomain;
      for (int i = 0; i < kNames; ++i) {
        if (question.name != name_of(i)) continue;
        rcode = dns::kNoError;
        if (question.type == dns::kA) {
          auto b = address_of(i).to_v4().to_bytes();
          answers.push_back(
              dns::Record{"", dns::kA, dns::kClassIn, 300, std::string(b.begin(), b.end())});
        }
      }
      std::string reply = dns::build_response(*q, rcode, answers);
      co_await dns_.async_send_to(asio::buffer(reply), peer, asio::use_awaitable);
    }
  }

  using Handler = asio::awaitable<void> (Servers::*)(tcp::socket);
  asio::awaitable<void> accept(tcp::acceptor& listener, Handler handler) {
    for (;;) {
      tcp::socket s = co_await listener.async_accept(asio::use_awaitable);
      asio::co_spawn(io_, (this->*handler)(std::move(s)), asio::detached);
    }
  }

  // Sends back whatever arrives on the socket or TLS stream until it ends or fails.
  template <typename AsyncStream>
  static asio::awaitable<void> echo_back(AsyncStream& s) {
    char buf[16384];
    asio::error_code ec;
    for (;;) {
      std::size_t n = co_await s.async_read_some(asio::buffer(buf),
                                                 asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      co_await asio::async_write(s, asio::buffer(buf, n),
                                 asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
    }
  }

  asio::awaitable<void> echo(tcp::socket s) { co_await echo_back(s); }

  // Shadowsocks aes-128-gcm: checks the target address the client names, then echoes the
  // payload back in records of its own.
  asio::awaitable<void> shadowsocks(tcp::socket s) {
    using namespace proxy::shadowsocks;
    auto method = *find_method("aes-128-gcm");
    auto master = master_key(kSsPassword, method.key_size);
    asio::error_code ec;
    std::vector<std::uint8_t> salt(method.salt_size);
    co_await asio::async_read(s, asio::buffer(salt), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    auto opener = Aead::make(method.cipher, subkey(master, salt), false);
    std::vector<std::uint8_t> out_salt(method.salt_size);
    proxy::crypto::random_bytes(out_salt);
    auto sealer = Aead::make(method.cipher, subkey(master, out_salt), true);
    Nonce in_nonce, out_nonce;
    bool first = true;
    bool salt_sent = false;
    std::vector<std::uint8_t> rec(0x3FFF + Aead::tag_size);
    for (;;) {
      std::uint8_t len[2 + Aead::tag_size];
      co_await asio::async_read(s, asio::buffer(len),
                                asio::redirect_error(asio::use_awaitable, ec));
      if (ec || !opener->open(in_nonce.bytes, {len, sizeof len}, len)) co_return;
      in_nonce.next();
      std::size_t n = (std::size_t{len[0]} << 8 | len[1]) & 0x3FFF;
      co_await asio::async_read(s, asio::buffer(rec.data(), n + Aead::tag_size),
                                asio::redirect_error(asio::use_awaitable, ec));
      if (ec || !opener->open(in_nonce.bytes, {rec.data(), n + Aead::tag_size}, rec.data()))
        co_return;
      in_nonce.next();
      if (first) {
        first = false;
        auto port = echo_port();
        const std::uint8_t expected[] = {
            1, 127, 0, 0, 1, std::uint8_t(port >> 8), std::uint8_t(port)};
        if (n != sizeof expected || std::memcmp(rec.data(), expected, n) != 0) {
          ++bad_requests_;
          co_return;
        }
        continue;
      }
      std::vector<std::uint8_t> out;
      if (!salt_sent) {
        out = out_salt;
        salt_sent = true;
      }
      std::size_t at = out.size();
      out.resize(at + 2 + 2 * Aead::tag_size + n);
      std::uint8_t l[2] = {std::uint8_t(n >> 8), std::uint8_t(n)};
      sealer->seal(out_nonce.bytes, {l, 2}, out.data() + at);
      out_nonce.next();
      sealer->seal(out_nonce.bytes, {rec.data(), n}, out.data() + at + 2 + Aead::tag_size);
      out_nonce.next();
      co_await asio::async_write(s, asio::buffer(out),
                                 asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
    }
  }

  // Trojan inside TLS: checks the key and the target, then echoes.
  asio::awaitable<void> trojan(tcp::socket s) {
    asio::ssl::stream<tcp::socket> tls(std::move(s), tls_);
    asio::error_code ec;
    co_await tls.async_handshake(asio::ssl::stream_base::server,
                                 asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    auto digest = proxy::crypto::sha224(proxy::crypto::bytes_of(kTrojanPassword));
    std::string expected;
    static const char hex[] = "0123456789abcdef";
    for (auto b : digest) {
      expected += hex[b >> 4];
      expected += hex[b & 15];
    }
    auto port = echo_port();
    expected += "\r\n";
    expected +=
        std::string{'\x01', '\x01', '\x7f', '\0', '\0', '\x01', char(port >> 8), char(port)};
    expected += "\r\n";
    std::string header(expected.size(), '\0');
    co_await asio::async_read(tls, asio::buffer(header),
                              asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    if (header != expected) {
      ++bad_requests_;
      co_return;
    }
    co_await echo_back(tls);
  }

  asio::io_context io_;
  udp::socket dns_;
  tcp::acceptor echo_;
  tcp::acceptor ss_;
  tcp::acceptor trojan_;
  asio::ssl::context tls_;
  std::atomic<int> dns_queries_{0};
  std::atomic<int> bad_requests_{0};
  std::thread thread_;
};

// Writes data and reads the same number of bytes back.
asio::awaitable<std::string> round_trip(Stream& s, const std::string& data) {
  if (auto w = co_await s.write(asio::buffer(data)); !w) co_return "write: " + w.error().text();
  std::string back;
  std::vector<char> buf(8192);
  while (back.size() < data.size()) {
    auto n = co_await s.read(asio::buffer(buf));
    if (!n) co_return "read: " + n.error().text();
    if (*n == 0) co_return "read: early end after " + std::to_string(back.size());
    back.append(buf.data(), *n);
  }
  co_return back == data ? "" : "echo differs";
}

struct Shared {
  std::shared_ptr<dns::Dns> dns;
  std::unique_ptr<routing::RuleRouter> router;
  OutboundPtr freedom;
  OutboundPtr shadowsocks;
  OutboundPtr trojan;
  OutboundPtr dns_out;
  std::uint16_t echo_port = 0;
  std::uint16_t dns_port = 0;
};

// One worker of one lane: every round resolves, routes and moves bytes through each outbound.
// Failures are collected as text.
asio::awaitable<void> work(Shared& sh, asio::io_context& lane, int lane_no, int worker,
                           std::vector<std::string>& failures) {
  auto fail = [&](const std::string& what) {
    failures.push_back("lane " + std::to_string(lane_no) + " worker " + std::to_string(worker) +
                       ": " + what);
  };
  const Destination echo{Network::tcp, Address::of_ip(make_address("127.0.0.1")), sh.echo_port};
  for (int round = 0; round < kRounds; ++round) {
    int n = (lane_no * 7 + worker * 3 + round * 5) % kNames;
    std::string name = name_of(n);

    // (a) the engine's resolver; the cache is smaller than the set of names.
    const std::string strategy = "UseIP";
    auto found = co_await sh.dns->lookup(name, strategy);
    if (!found) {
      fail("lookup " + name + ": " + found.error().text());
    } else if (found->size() != 1 || found->front() != address_of(n)) {
      fail("lookup " + name + ": wrong addresses");
    }

    // (b) routing by the resolved address of a name that no domain rule takes.
    RouteQuery q{"tun", Destination{Network::tcp, Address::of_domain(name), 443}, std::nullopt};
    std::string tag = co_await sh.router->select(q);
    if (tag != (n % 2 == 0 ? "proxy" : "")) fail("select " + name + " gave " + tag);
    RouteQuery by_name{"tun", Destination{Network::tcp, Address::of_domain("direct.test"), 80},
                       std::nullopt};
    if (auto t = co_await sh.router->select(by_name); t != "direct") fail("select direct " + t);

    auto seed = static_cast<std::uint32_t>(lane_no * 1000 + worker * 100 + round);
    // (c) freedom to the loopback echo; its socket belongs to this lane.
    if (auto s = co_await sh.freedom->dial(echo); !s) {
      fail("freedom: " + s.error().text());
    } else {
      auto* sock = dynamic_cast<SocketStream*>(s->get());
      if (!sock || sock->socket().get_executor() != lane.get_executor())
        fail("freedom: the socket isn't on the dialing lane");
      auto e = co_await round_trip(**s, pattern(48 * 1024, seed));
      if (!e.empty()) fail("freedom: " + e);
      (*s)->close();
    }

    // (d) shadowsocks and trojan over TLS, both carried to the echo server.
    for (auto* out : {&sh.shadowsocks, &sh.trojan}) {
      auto s = co_await (*out)->dial(echo);
      if (!s) {
        fail((*out)->tag() + ": " + s.error().text());
        continue;
      }
      auto e = co_await round_trip(**s, pattern(40 * 1024, seed ^ 0x5a5a));
      if (!e.empty()) fail((*out)->tag() + ": " + e);
      (*s)->close();
    }

    // The "dns" outbound answers a query sent to it as a datagram.
    const Destination to{Network::udp, Address::of_ip(make_address("10.0.0.53")), 53};
    if (auto c = co_await sh.dns_out->open_packet(to); !c) {
      fail("dns outbound: " + c.error().text());
    } else {
      std::string query = dns::build_query(std::uint16_t(seed), name, dns::kA);
      if (auto w = co_await (*c)->send(asio::buffer(query), to); !w) fail("dns outbound send");
      std::vector<std::uint8_t> buf(1500);
      Destination from;
      auto got = co_await (*c)->receive(asio::buffer(buf), from);
      auto m = got ? dns::parse(std::span(buf.data(), *got)) : Result<dns::Message>(got.error());
      if (!m || m->id != std::uint16_t(seed) || m->answers.size() != 1)
        fail("dns outbound: no answer for " + name);
      (*c)->close();
    }
  }
}

TEST(ConcurrentLanes, SharedDnsRouterAndOutboundsServeEveryLane) {
  // Trusted by the client through its PEM file.
  TestCertificate ca("DNS:localhost");
  Servers servers(ca);

  // Built once, with the executor of a context that never runs.
  asio::io_context construction;
  Shared sh;
  sh.echo_port = servers.echo_port();
  sh.dns_port = servers.dns_port();
  auto settings = dns::Settings::parse(nlohmann::json::parse(
      R"({"servers":["127.0.0.1:)" + std::to_string(servers.dns_port()) + R"("]})"));
  ASSERT_TRUE(settings) << settings.error().text();
  dns::DnsOptions options;
  options.cacheCapacity = kCacheCapacity;
  sh.dns = std::make_shared<dns::Dns>(*settings, options);

  OutboundEnv env;
  env.executor = construction.get_executor();
  std::shared_ptr<Resolver> resolver = sh.dns;
  env.dialer = [ex = env.executor, resolver](const SockOpt& o) {
    return transport::make_system_dialer(ex, {o, resolver});
  };
  env.caFile = ca.pem_path();

  auto freedom = proxy::make_freedom(OutboundConfig{"direct", "freedom", {}, {}, {}}, env);
  ASSERT_TRUE(freedom) << freedom.error().text();
  sh.freedom = *freedom;
  // The DNS reaches its server the way the instance's dialer does: through an outbound, on
  // the asking coroutine's executor.
  sh.dns->set_dialer(
      dns::Dialer{[out = sh.freedom](Destination to) -> asio::awaitable<Result<StreamPtr>> {
                    co_return co_await out->dial(to);
                  },
                  [out = sh.freedom](Destination to) -> asio::awaitable<Result<PacketConnPtr>> {
                    co_return co_await out->open_packet(to);
                  }});

  OutboundConfig ss{
      "ss",
      "shadowsocks",
      nlohmann::json::parse(R"({"servers":[{"address":"127.0.0.1","port":)" +
                            std::to_string(servers.ss_port()) +
                            R"(,"method":"aes-128-gcm","password":")" + kSsPassword + R"("}]})"),
      nlohmann::json::object(),
      {}};
  auto shadowsocks = proxy::make_shadowsocks_outbound(ss, env);
  ASSERT_TRUE(shadowsocks) << shadowsocks.error().text();
  sh.shadowsocks = *shadowsocks;

  OutboundConfig tj{
      "trojan",
      "trojan",
      nlohmann::json::parse(R"({"servers":[{"address":"127.0.0.1","port":)" +
                            std::to_string(servers.trojan_port()) + R"(,"password":")" +
                            kTrojanPassword + R"("}]})"),
      nlohmann::json::parse(R"({"security":"tls","tlsSettings":{"serverName":"localhost"}})"),
      {}};
  auto trojan = proxy::make_trojan_outbound(tj, env);
  ASSERT_TRUE(trojan) << trojan.error().text();
  sh.trojan = *trojan;

  OutboundConfig dns_config{
      "dns-out", "dns", nlohmann::json::object(), nlohmann::json::object(), {}};
  auto dns_out = dns::dns_outbound_factory(sh.dns)(dns_config, env);
  ASSERT_TRUE(dns_out) << dns_out.error().text();
  sh.dns_out = *dns_out;

  auto router = routing::RuleRouter::create(nlohmann::json::parse(R"({
      "domainStrategy": "IPIfNonMatch",
      "rules": [
        {"type": "field", "domain": ["full:direct.test"], "outboundTag": "direct"},
        {"type": "field", "ip": ["10.1.0.0/16"], "outboundTag": "proxy"}
      ]})"),
                                            routing::RouterOptions{"", sh.dns});
  ASSERT_TRUE(router) << router.error().text();
  sh.router = std::move(*router);

  std::vector<std::unique_ptr<asio::io_context>> lanes;
  std::vector<std::vector<std::string>> failures(kLanes);
  std::atomic<int> finished{0};
  for (int l = 0; l < kLanes; ++l) {
    lanes.push_back(std::make_unique<asio::io_context>(1));
    for (int w = 0; w < kWorkersPerLane; ++w) {
      asio::co_spawn(*lanes.back(), work(sh, *lanes.back(), l, w, failures[l]),
                     [&finished](std::exception_ptr e) {
                       if (e) std::rethrow_exception(e);
                       ++finished;
                     });
    }
  }
  std::vector<std::thread> threads;
  for (auto& lane : lanes) {
    threads.emplace_back([&lane] { lane->run_for(std::chrono::seconds(60)); });
  }
  for (auto& t : threads) t.join();

  EXPECT_EQ(finished.load(), kLanes * kWorkersPerLane) << "a lane's work never completed";
  for (const auto& lane_failures : failures) {
    for (const auto& f : lane_failures) ADD_FAILURE() << f;
  }
  EXPECT_EQ(servers.bad_requests(), 0);
  // Each round resolves a name for both families twice (the lookup and the routing pass) and
  // once more for A (the "dns" outbound). Some went to the server, the cache answered others.
  int resolves = kLanes * kWorkersPerLane * kRounds * 5;
  EXPECT_GE(servers.dns_queries(), 2 * 8);
  EXPECT_LT(servers.dns_queries(), resolves);
  EXPECT_LE(sh.dns->cache().size(), kCacheCapacity);
}

}  // namespace
}  // namespace kestrune::engine
