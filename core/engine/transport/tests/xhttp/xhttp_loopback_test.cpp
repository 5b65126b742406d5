// The XHTTP client (through the VLESS outbound, as the engine builds it) against the tests'
// XHTTP server on loopback: every mode, over HTTP/2 and HTTP/1.1 on TLS, HTTP/2 on REALITY and
// HTTP/1.1 on TCP; the bytes come back intact and every request has the recorded clients' shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <regex>
#include <set>

#include "core/engine/proxy/protocols.h"
#include "core/engine/proxy/server_settings.h"
#include "core/engine/proxy/tests/loopback_dialer.h"
#include "core/engine/proxy/tests/reality/reality_peer.h"
#include "core/engine/testing/test_certificate.h"
#include "core/engine/transport/reality/reality_auth.h"
#include "core/engine/transport/tests/memory_stream.h"
#include "core/engine/transport/tests/xhttp/xhttp_test_listener.h"
#include "core/engine/transport/xhttp/wake.h"

namespace kestrune::engine {
namespace {

using nlohmann::json;
using testing::SeenRequest;

constexpr const char* kId = "0a0acea6-3ee8-4aa6-a1e5-b42fb75254d5";
// The recorded sessions' REALITY key pair and shortId.
constexpr const char* kRealityPrivate = "aM25V_d1wcALjnL7JAdA2_VRPwC30P7Agl1muH9nUns";
constexpr const char* kRealityPublic = "acrQmK33HAJVvyYq-PG8sjAM-CE5I98gPYW-Ua53Kio";
constexpr std::array<std::uint8_t, 8> kShortId{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
const std::regex kSessionPath(
    "/xh/[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

asio::awaitable<void> echo(std::unique_ptr<Stream> s) {
  std::vector<char> buf(32 * 1024);
  for (;;) {
    auto n = co_await s->read(asio::buffer(buf));
    if (!n || *n == 0) break;
    if (!co_await s->write(asio::buffer(buf.data(), *n))) break;
  }
  (void)co_await s->shutdown_write();
}

struct Case {
  std::string name;
  std::string mode;
  std::string security;  // "none", "tls" or "reality"
  json alpn;             // null: the default
  bool h2;
  std::string expect_mode;  // after "auto"
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class XhttpLoopback : public ::testing::TestWithParam<Case> {
 protected:
  XhttpLoopback() : cert_("DNS:localhost,IP:127.0.0.1") {
    std::array<std::uint8_t, 16> id{};
    auto parsed = proxy::parse_user_id(kId, "vless");
    id = *parsed;
    testing::XhttpServerOptions options;
    options.id = id;
    options.connect = [this](const Destination&) -> asio::awaitable<Result<StreamPtr>> {
      auto [a, b] = testing::memory_pipe(io_.get_executor());
      asio::co_spawn(io_, echo(std::move(b)), asio::detached);
      co_return StreamPtr(std::move(a));
    };
    server_ = std::make_unique<testing::XhttpTestServer>(options);
    acceptor_.open(asio::ip::tcp::v4());
    acceptor_.bind({asio::ip::address_v4::loopback(), 0});
    acceptor_.listen();
  }

  json outbound(const Case& c, json xhttp) const {
    json stream = {{"network", "xhttp"}, {"security", c.security}, {"xhttpSettings", xhttp}};
    if (c.security == "tls") {
      stream["tlsSettings"] = {{"serverName", "localhost"}};
      if (!c.alpn.is_null()) stream["tlsSettings"]["alpn"] = c.alpn;
    }
    if (c.security == "reality")
      stream["realitySettings"] = {{"serverName", "reality.test"},
                                   {"fingerprint", "chrome"},
                                   {"publicKey", reality_public_},
                                   {"shortId", "0123456789abcdef"}};
    return {{"protocol", "vless"},
            {"settings",
             {{"vnext",
               {{{"address", "127.0.0.1"},
                 {"port", acceptor_.local_endpoint().port()},
                 {"users", {{{"id", kId}, {"encryption", "none"}}}}}}}}},
            {"streamSettings", stream}};
  }

  Result<OutboundPtr> make(const json& o) {
    OutboundConfig config;
    config.tag = "proxy";
    config.protocol = "vless";
    config.settings = o["settings"];
    config.streamSettings = o["streamSettings"];
    return proxy::make_vless_outbound(config,
                                      testing::loopback_env(io_.get_executor(), cert_.pem_path()));
  }

  // The server's side of each security layer. A REALITY client that does not authenticate is
  // sent to a port where nothing listens, so its connection closes.
  testing::ServerHandshake handshake(const std::string& security) {
    if (security == "tls")
      return testing::tls_handshake(testing::xhttp_server_tls(cert_.cert(), cert_.key()));
    if (security == "reality") {
      testing::reality::ServerConfig config;
      auto key = transport::reality::decode_key(kRealityPrivate);
      std::copy(key->begin(), key->end(), config.private_key.begin());
      config.short_ids = {kShortId};
      asio::ip::tcp::acceptor closed(io_, {asio::ip::address_v4::loopback(), 0});
      asio::ip::tcp::endpoint nowhere = closed.local_endpoint();
      return testing::reality_handshake(std::move(config), nowhere);
    }
    return testing::plain_handshake();
  }

  // Sends size bytes through the outbound and reads them back from the echo; "" when intact.
  std::string round_trip(Outbound& out, std::size_t size, const std::string& security) {
    if (!accepting_) {
      asio::co_spawn(io_, testing::xhttp_accept_loop(*server_, acceptor_, handshake(security)),
                     asio::detached);
      accepting_ = true;
    }
    std::string failure = "did not finish";
    asio::co_spawn(
        io_,
        [&]() -> asio::awaitable<void> {
          Destination to{Network::tcp, Address::of_ip(asio::ip::make_address("10.0.0.7")), 7};
          auto s = co_await out.dial(to);
          if (!s) {
            failure = "dial: " + s.error().text();
            io_.stop();
            co_return;
          }
          std::shared_ptr<Stream> stream(std::move(*s));
          std::string sent(size, '\0');
          for (std::size_t i = 0; i < size; ++i) sent[i] = char(i % 251);
          asio::co_spawn(
              io_,
              [stream, &sent]() -> asio::awaitable<void> {
                for (std::size_t at = 0; at < sent.size(); at += 20000) {
                  std::size_t n = std::min<std::size_t>(20000, sent.size() - at);
                  if (!co_await stream->write(asio::buffer(sent.data() + at, n))) co_return;
                }
              },
              asio::detached);
          std::string got;
          std::vector<char> buf(64 * 1024);
          while (got.size() < size) {
            auto n = co_await stream->read(asio::buffer(buf));
            if (!n) {
              failure = "read: " + n.error().text();
              stream->close();
              io_.stop();
              co_return;
            }
            if (*n == 0) break;
            got.append(buf.data(), *n);
          }
          failure =
              got == sent ? "" : "got " + std::to_string(got.size()) + " bytes, not the ones sent";
          stream->close();
          io_.stop();
        },
        asio::detached);
    io_.restart();
    io_.run_for(std::chrono::seconds(20));
    return failure;
  }

  asio::io_context io_{1};
  testing::TestCertificate cert_;
  asio::ip::tcp::acceptor acceptor_{io_};
  bool accepting_ = false;
  std::unique_ptr<testing::XhttpTestServer> server_;
  std::string reality_public_ = kRealityPublic;
};

// The shape of one request of our client, as the recorded clients send it.
void expect_shape(const SeenRequest& r, const Case& c) {
  SCOPED_TRACE(r.method + " " + r.path);
  EXPECT_EQ(r.h2, c.h2);
  const std::string* referer = r.header("referer");
  ASSERT_NE(referer, nullptr);
  bool secured = c.security != "none";
  std::string scheme = secured ? "https://" : "http://";
  std::string authority = c.security == "tls"       ? "localhost"
                          : c.security == "reality" ? "reality.test"
                                                    : "127.0.0.1";
  std::string prefix = scheme + authority + r.path + "?x_padding=";
  ASSERT_EQ(referer->rfind(prefix, 0), 0u) << *referer;
  std::string padding = referer->substr(prefix.size());
  EXPECT_GE(padding.size(), 100u);
  EXPECT_LE(padding.size(), 1000u);
  EXPECT_EQ(padding.find_first_not_of('X'), std::string::npos);
  if (c.h2) {
    EXPECT_EQ(*r.header(":authority"), authority);
    EXPECT_EQ(*r.header(":scheme"), secured ? "https" : "http");
    EXPECT_EQ(*r.header("user-agent"), "Go-http-client/2.0");
  } else {
    EXPECT_EQ(*r.header("host"), authority);
    EXPECT_EQ(*r.header("user-agent"), "Go-http-client/1.1");
  }
}

TEST_P(XhttpLoopback, CarriesBytesBothWaysInTheModesShape) {
  const Case& c = GetParam();
  auto out = make(outbound(c, {{"path", "/xh"}, {"mode", c.mode}}));
  ASSERT_TRUE(out.ok()) << out.error().text();
  EXPECT_EQ(round_trip(**out, 300'000, c.security), "");

  const auto& seen = server_->seen();
  ASSERT_FALSE(seen.empty());
  for (const auto& r : seen) expect_shape(r, c);
  if (c.expect_mode == "stream-one") {
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].path, "/xh/");
    EXPECT_EQ(*seen[0].header("content-type"), "application/grpc");
    EXPECT_EQ(seen[0].body_bytes, 26u + 300'000u);
    return;
  }
  // The download and the uploads travel on connections of their own on HTTP/1.1, so the
  // server may see them in any order.
  std::vector<SeenRequest> gets, posts;
  for (const auto& r : seen) (r.method == "GET" ? gets : posts).push_back(r);
  ASSERT_EQ(gets.size(), 1u);
  EXPECT_TRUE(std::regex_match(gets[0].path, kSessionPath)) << gets[0].path;
  if (c.expect_mode == "stream-up") {
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].path, gets[0].path);
    EXPECT_EQ(*posts[0].header("content-type"), "application/grpc");
    EXPECT_EQ(posts[0].body_bytes, 26u + 300'000u);
    return;
  }
  // packet-up: POST <session>/<seq>, seq from 0 without gaps, sized bodies.
  std::sort(posts.begin(), posts.end(), [](const auto& a, const auto& b) {
    return a.path.size() != b.path.size() ? a.path.size() < b.path.size() : a.path < b.path;
  });
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < posts.size(); ++i) {
    EXPECT_EQ(posts[i].path, gets[0].path + "/" + std::to_string(i));
    ASSERT_NE(posts[i].header("content-length"), nullptr);
    EXPECT_EQ(*posts[i].header("content-length"), std::to_string(posts[i].body_bytes));
    EXPECT_EQ(posts[i].header("content-type"), nullptr);
    total += posts[i].body_bytes;
  }
  EXPECT_EQ(total, 26u + 300'000u);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, XhttpLoopback,
    ::testing::Values(
        Case{"tls_h2_packet_up", "packet-up", "tls", nullptr, true, "packet-up"},
        Case{"tls_h2_stream_up", "stream-up", "tls", nullptr, true, "stream-up"},
        Case{"tls_h2_stream_one", "stream-one", "tls", nullptr, true, "stream-one"},
        Case{"tls_h2_auto", "auto", "tls", json{"h2", "http/1.1"}, true, "packet-up"},
        Case{"tls_h1_packet_up", "packet-up", "tls", json{"http/1.1"}, false, "packet-up"},
        Case{"tls_h1_stream_up", "stream-up", "tls", json{"http/1.1"}, false, "stream-up"},
        Case{"tls_h1_stream_one", "stream-one", "tls", json{"http/1.1"}, false, "stream-one"},
        // Over REALITY the client speaks HTTP/2 without ALPN, and "auto" is stream-one.
        Case{"reality_h2_auto", "auto", "reality", nullptr, true, "stream-one"},
        Case{"reality_h2_packet_up", "packet-up", "reality", nullptr, true, "packet-up"},
        Case{"reality_h2_stream_up", "stream-up", "reality", nullptr, true, "stream-up"},
        Case{"reality_h2_stream_one", "stream-one", "reality", nullptr, true, "stream-one"},
        Case{"tcp_h1_packet_up", "packet-up", "none", nullptr, false, "packet-up"},
        Case{"tcp_h1_stream_up", "stream-up", "none", nullptr, false, "stream-up"},
        Case{"tcp_h1_stream_one", "stream-one", "none", nullptr, false, "stream-one"}),
    [](const auto& info) { return info.param.name; });

class XhttpLimits : public XhttpLoopback {
 protected:
  // 100 kB each way over packet-up on TLS, the uploads cut into POSTs of at most max_post bytes.
  void round_trip_in_posts(const Case& c, int max_post) {
    auto out = make(outbound(c, {{"path", "/xh/"},
                                 {"mode", "packet-up"},
                                 {"scMaxEachPostBytes", max_post},
                                 {"scMinPostsIntervalMs", "1-2"}}));
    ASSERT_TRUE(out.ok()) << out.error().text();
    EXPECT_EQ(round_trip(**out, 100'000, "tls"), "");
  }
};

// Uploads are cut at scMaxEachPostBytes; a path the server does not serve fails the read with
// the server's answer.
TEST_F(XhttpLimits, PostsStayWithinTheLimitAndAWrongPathFailsClearly) {
  Case c{"limit", "packet-up", "tls", nullptr, true, "packet-up"};
  ASSERT_NO_FATAL_FAILURE(round_trip_in_posts(c, 10000));
  std::size_t posts = 0;
  std::set<int> connections;
  for (const auto& r : server_->seen()) {
    connections.insert(r.connection);
    if (r.method != "POST") continue;
    ++posts;
    EXPECT_LE(r.body_bytes, 10000u);
  }
  EXPECT_GE(posts, 11u);
  EXPECT_EQ(connections.size(), 1u);  // HTTP/2: the download and every upload share one

  for (const char* mode : {"packet-up", "stream-one"}) {
    SCOPED_TRACE(mode);
    auto wrong = make(outbound(c, {{"path", "/elsewhere"}, {"mode", mode}}));
    ASSERT_TRUE(wrong.ok());
    std::string failure = round_trip(**wrong, 1000, "tls");
    EXPECT_NE(failure.find("xhttp: the server answered 404"), std::string::npos) << failure;
  }
}

// A REALITY client with the wrong server key does not authenticate: the server sends it to the
// borrowed site (nothing listens there here) and the dial fails; the XHTTP server sees nothing.
TEST_F(XhttpLimits, RealityWithAWrongKeyFailsAndReachesNoXhttp) {
  Case c{"wrong_key", "auto", "reality", nullptr, true, "stream-one"};
  reality_public_ = transport::reality::encode_key(transport::tls13::X25519Key::generate().pub);
  auto out = make(outbound(c, {{"path", "/xh"}, {"mode", "auto"}}));
  ASSERT_TRUE(out.ok()) << out.error().text();
  std::string failure = round_trip(**out, 1000, "reality");
  EXPECT_NE(failure.find("reality"), std::string::npos) << failure;
  EXPECT_TRUE(server_->seen().empty());
}

// HTTP/1.1: the uploads of packet-up take turns on kept-alive connections.
TEST_F(XhttpLimits, Http1UploadsReuseTheirConnections) {
  Case c{"h1", "packet-up", "tls", json{"http/1.1"}, false, "packet-up"};
  ASSERT_NO_FATAL_FAILURE(round_trip_in_posts(c, 10000));
  std::size_t posts = 0;
  std::set<int> connections;
  for (const auto& r : server_->seen()) {
    if (r.method != "POST") continue;
    ++posts;
    connections.insert(r.connection);
    EXPECT_EQ(r.header("connection"), nullptr);
  }
  EXPECT_GE(posts, 11u);
  EXPECT_LT(connections.size(), posts);
}

}  // namespace
}  // namespace kestrune::engine

namespace kestrune::engine::transport {
namespace {

// A stream's reader and writer wait on one Wake at the same time: both sleep until notified
// (they must not wake each other).
TEST(XhttpWake, TwoWaitersSleepUntilNotified) {
  asio::io_context io(1);
  Wake wake(io.get_executor());
  bool ready = false;
  int wakeups = 0;
  auto waiter = [&]() -> asio::awaitable<void> {
    while (!ready) {
      co_await wake.wait();
      ++wakeups;
    }
  };
  asio::co_spawn(io, waiter(), asio::detached);
  asio::co_spawn(io, waiter(), asio::detached);
  io.run_for(std::chrono::milliseconds(30));
  EXPECT_EQ(wakeups, 0);
  ready = true;
  wake.notify();
  io.run_for(std::chrono::milliseconds(30));
  EXPECT_EQ(wakeups, 2);
}

}  // namespace
}  // namespace kestrune::engine::transport
