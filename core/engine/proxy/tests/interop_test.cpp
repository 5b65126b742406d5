// The outbounds against independent servers (Debian's v2ray, ss-server and trojan) on
// loopback: a download and an echo through TCP, datagrams through UDP, and refusal of wrong
// credentials and of unverifiable TLS peers.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <optional>

#include "core/engine/proxy/protocols.h"
#include "core/engine/proxy/tests/loopback_dialer.h"
#include "core/engine/proxy/tests/peer_harness.h"

namespace kestrune::engine::testing {
namespace {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using nlohmann::json;

// The servers get their credentials from the fixture files: Peer::start fills in ports, paths and
// the method but no secret. A change to this id or to the password below has to be made in the
// fixtures as well.
constexpr const char* user_id = "a3482e88-686a-4a58-8126-99c9df64b7bf";
constexpr const char* password = "feas-test-password";

Destination local(Network n, std::uint16_t port) {
  return Destination{n, Address::of_ip(asio::ip::make_address("127.0.0.1")), port};
}

// Runs a coroutine on io until it finishes or the limit passes; nothing when it did not finish.
template <typename T>
std::optional<T> run(asio::io_context& io, asio::awaitable<T> task,
                     std::chrono::milliseconds limit) {
  // Stays empty when the timer wins, which callers report as a timeout. A task that finished with
  // an error still fills it, so callers test the optional first and the Result inside it second.
  std::optional<T> out;
  // Captures the locals of run() by reference. That holds because io.run() below returns only when
  // io has no work left, and by then this coroutine has ended.
  auto wrapped = [&]() -> asio::awaitable<void> {
    asio::steady_timer timer(co_await asio::this_coro::executor, limit);
    // The || operator takes the first side to succeed, cancels the other and waits for it to wind
    // down. Index 0 means the task finished before the timer.
    auto r = co_await (std::move(task) || timer.async_wait(asio::use_awaitable));
    if (r.index() == 0) out.emplace(std::move(std::get<0>(r)));
  };
  asio::co_spawn(io, wrapped(), asio::detached);
  // A test calls run() several times on the same io. After a run() that ran out of work the
  // context counts as stopped, and without restart() the next one would return at once and look
  // like a timeout.
  io.restart();
  io.run();
  return out;
}

// Collects data until a read of 0 bytes, which is how a Stream reports its end. An error on the
// way discards what was read so far.
asio::awaitable<Result<std::string>> read_all(Stream& s) {
  std::string out;
  std::vector<char> buf(64 * 1024);
  for (;;) {
    auto n = co_await s.read(asio::buffer(buf));
    if (!n) co_return n.error();
    if (*n == 0) co_return out;
    out.append(buf.data(), *n);
  }
}

// Fetches the blob through the outbound. The body has no length check here: it runs to the end of
// the stream, so the target's end of data must also come through the proxy, or the caller's limit
// passes.
asio::awaitable<Result<std::string>> download(Outbound& out, std::uint16_t port) {
  auto dest = local(Network::tcp, port);
  auto s = co_await out.dial(dest);
  if (!s) co_return s.error();
  std::string req = "GET /blob HTTP/1.0\r\nHost: target\r\n\r\n";
  auto w = co_await (*s)->write(asio::buffer(req));
  if (!w) co_return w.error();
  auto all = co_await read_all(**s);
  if (!all) co_return all.error();
  auto body = all->find("\r\n\r\n");
  if (body == std::string::npos)
    co_return Error("no response header in " + std::to_string(all->size()) + " bytes");
  // Skips the four bytes of the blank line that ends the header.
  co_return all->substr(body + 4);
}

// Sends data to the echo target while reading it back. With half_close the sender ends its
// direction after the data and the reader waits for the end of the echo.
asio::awaitable<Result<std::string>> echo(Outbound& out, std::uint16_t port,
                                          const std::string& data, bool half_close) {
  auto dest = local(Network::tcp, port);
  auto s = co_await out.dial(dest);
  if (!s) co_return s.error();
  Stream& st = **s;
  auto writer = [&]() -> asio::awaitable<Result<void>> {
    // The target recognises this head, strips it and sends back whatever follows, so the head does
    // not count towards the echoed bytes.
    std::string head = "ECHO\r\n\r\n";
    auto w = co_await st.write(asio::buffer(head));
    if (!w) co_return w;
    // Uneven slices, so that records and chunks of every size are produced.
    std::size_t pos = 0, step = 1;
    // The slice sizes go 1, 10, 37, 118, 361, 1090, 3277, 9838, 29521, 88570; the next would be
    // 265717, above 200000, so the series starts again at 1. One round moves 132823 bytes, so the
    // 1 MiB echo goes through it almost eight times.
    while (pos < data.size()) {
      std::size_t n = std::min(step, data.size() - pos);
      w = co_await st.write(asio::buffer(data.data() + pos, n));
      if (!w) co_return w;
      pos += n;
      step = step * 3 + 7;
      if (step > 200000) step = 1;
    }
    if (half_close) co_return co_await st.shutdown_write();
    co_return ok();
  };
  auto reader = [&]() -> asio::awaitable<Result<std::string>> {
    std::string got;
    std::vector<char> buf(16 * 1024);
    for (;;) {
      // Without half_close nobody ends the stream, so the byte count has to stop the loop; another
      // read would wait for data that never comes. With half_close the count is ignored, and
      // surplus bytes show up in the caller's comparison.
      if (got.size() >= data.size() && !half_close) break;
      auto n = co_await st.read(asio::buffer(buf));
      if (!n) co_return n.error();
      // An end of stream is what the reader waits for after a half-close, and a failure in the
      // other mode, because there the echo is still incomplete.
      if (*n == 0) {
        if (half_close) break;
        co_return Error("echo ended after " + std::to_string(got.size()) + " bytes");
      }
      got.append(buf.data(), *n);
    }
    co_return got;
  };
  // Both directions have to run at once. If the whole upload went first, the unread echo would
  // fill the buffers along the way and block the writer. Errors travel as values, not exceptions,
  // so a failed write does not cancel the reader.
  auto [w, r] = co_await (writer() && reader());
  if (!w) co_return w.error();
  co_return r;
}

// Sends one datagram and waits for its reply before the next, so replies can be compared by
// position. Nothing is sent again: a lost datagram leaves receive() waiting until the limit of
// run() passes.
asio::awaitable<Result<std::vector<std::string>>> udp_round_trips(
    Outbound& out, std::uint16_t port, std::vector<std::string> datagrams) {
  auto target = local(Network::udp, port);
  auto c = co_await out.open_packet(target);
  if (!c) co_return c.error();
  std::vector<std::string> replies;
  for (const auto& d : datagrams) {
    auto s = co_await (*c)->send(asio::buffer(d), target);
    if (!s) co_return s.error();
    std::vector<char> buf(65536);
    Destination from;
    auto n = co_await (*c)->receive(asio::buffer(buf), from);
    if (!n) co_return n.error();
    // The source reported with a reply has to carry the target's port, which checks the address
    // header the protocol puts on datagrams coming back.
    if (from.port != port) co_return Error("reply from port " + std::to_string(from.port));
    replies.emplace_back(buf.data(), *n);
  }
  (*c)->close();
  co_return replies;
}

// Bytes that came back within the limit when the request went out with wrong credentials.
std::size_t bytes_with_wrong_credentials(asio::io_context& io, Outbound& out, std::uint16_t port) {
  // Lives outside the coroutine so that the count survives a timeout. A server may answer wrong
  // credentials by silently holding the connection open, which is why the result of run() is
  // ignored below.
  std::size_t received = 0;
  auto task = [&]() -> asio::awaitable<int> {
    auto dest = local(Network::tcp, port);
    auto s = co_await out.dial(dest);
    // A failed dial, write or read counts as a refusal just as silence does; what matters is that
    // no byte came back.
    if (!s) co_return 0;
    std::string req = "GET /blob HTTP/1.0\r\n\r\n";
    auto w = co_await (*s)->write(asio::buffer(req));
    std::vector<char> buf(4096);
    while (w) {
      auto n = co_await (*s)->read(asio::buffer(buf));
      if (!n || *n == 0) break;
      received += *n;
    }
    co_return 0;
  };
  (void)run(io, task(), 2500ms);
  return received;
}

// One row of the interop matrix. The server side is a fixture plus a method, the client side a
// JSON template that make() completes, once with the right secret and once with the wrong one.
struct Case {
  std::string name;
  std::string program;   // "v2ray", "ss-server" or "trojan"
  std::string server;    // fixture file
  std::string method;    // Shadowsocks method for the server
  std::string outbound;  // the client outbound, with @PORT@ and @SECRET@
  std::string secret;    // the right id or password
  std::string wrong;     // a wrong one
  bool udp = true;
  bool half_close = true;  // a WebSocket has no half-close
};

// GoogleTest finds this through the namespace of Case and prints the name; otherwise a failure
// would show the struct as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The four builders below return templates, not JSON: @PORT@ stands without quotes so that it
// becomes a number, and the text parses only after fill(). The line breaks inside the raw strings
// are plain JSON whitespace.
std::string vmess(const std::string& security, const std::string& stream) {
  return R"({"protocol":"vmess","settings":{"vnext":[{"address":"127.0.0.1","port":@PORT@,
    "users":[{"id":"@SECRET@","alterId":0,"security":")" +
         security + R"("}]}]},
    "streamSettings":)" +
         stream + "}";
}
// The address can be changed because the TLS test needs to reach the same server by IP and by
// name.
std::string vless(const std::string& stream, const std::string& address = "127.0.0.1") {
  return R"({"protocol":"vless","settings":{"vnext":[{"address":")" + address + R"(","port":@PORT@,
    "users":[{"id":"@SECRET@","encryption":"none","flow":""}]}]},"streamSettings":)" +
         stream + "}";
}
std::string trojan(const std::string& stream) {
  return R"({"protocol":"trojan","settings":{"servers":[{"address":"127.0.0.1","port":@PORT@,
    "password":"@SECRET@"}]},"streamSettings":)" +
         stream + "}";
}
std::string shadowsocks(const std::string& method) {
  return R"({"protocol":"shadowsocks","settings":{"servers":[{"address":"127.0.0.1","port":@PORT@,
    "method":")" +
         method + R"(","password":"@SECRET@"}]}})";
}

const std::string tcp = R"({"network":"tcp","tcpSettings":{"header":{"type":"none"}}})";
// The server name matches the "localhost" entry in the certificates from make_certificates.
const std::string tls =
    R"({"network":"tcp","security":"tls","tlsSettings":{"serverName":"localhost"}})";
// A well-formed UUID on purpose: the outbound builds with it, so the refusal has to come from the
// server.
const std::string wrong_id = "0f5d3c1e-9a57-4c2b-8e61-3b2f1d0c9a11";

std::vector<Case> cases() {
  std::vector<Case> c;
  for (std::string sec : {"aes-128-gcm", "chacha20-poly1305", "none", "zero", "auto"}) {
    std::string name = sec;
    // GoogleTest allows only letters, digits and underscores in parameter names, so "aes-128-gcm"
    // becomes v2ray_vmess_tcp_aes_128_gcm.
    for (auto& ch : name)
      if (ch == '-') ch = '_';
    // The last value is the udp flag: it is false for "zero" and true for the other securities.
    c.push_back({"v2ray_vmess_tcp_" + name, "v2ray", "v2ray-vmess-tcp.json", "", vmess(sec, tcp),
                 user_id, wrong_id, sec != "zero"});
  }
  // Half-close is tested here although the WebSocket has none, because VMess marks the end of its
  // data inside its own stream. The vless case over WebSocket below turns it off.
  c.push_back(
      {"v2ray_vmess_ws", "v2ray", "v2ray-vmess-ws.json", "",
       vmess("aes-128-gcm",
             R"({"network":"ws","wsSettings":{"path":"/vmws","headers":{"Host":"localhost"}}})"),
       user_id, wrong_id, true, true});
  c.push_back(
      {"v2ray_vless_tcp_tls", "v2ray", "v2ray-vless-tls.json", "", vless(tls), user_id, wrong_id});
  c.push_back({"v2ray_vless_ws_tls", "v2ray", "v2ray-vless-ws-tls.json", "",
               vless(R"({"network":"ws","wsSettings":{"path":"/vlws"},"security":"tls",
                  "tlsSettings":{"serverName":"localhost","fingerprint":"chrome"}})"),
               user_id, wrong_id, true, false});
  c.push_back({"v2ray_trojan_tls", "v2ray", "v2ray-trojan-tls.json", "", trojan(tls), password,
               "wrong-password"});
  // Each method runs against two unrelated servers that share one client template.
  for (std::string m : {"aes-128-gcm", "aes-256-gcm", "chacha20-ietf-poly1305"}) {
    std::string name = m;
    for (auto& ch : name)
      if (ch == '-') ch = '_';
    c.push_back({"v2ray_ss_" + name, "v2ray", "v2ray-shadowsocks.json", m, shadowsocks(m), password,
                 "wrong-password"});
    // ss-server ends both directions when the client ends its own: no half-close there.
    c.push_back({"sslibev_" + name, "ss-server", "ss-server.json", m, shadowsocks(m), password,
                 "wrong-password", true, false});
  }
  // trojan ends the whole session at the client's end of data: no half-close there either.
  c.push_back({"trojan_gfw", "trojan", "trojan-gfw.json", "", trojan(tls), password,
               "wrong-password", true, false});
  return c;
}

// One independent server with its certificates and targets.
class Peer {
 public:
  // Fills in the fixture, writes it to the peer's own directory, launches the program and returns
  // once its port accepts connections. On failure *why carries the server's log.
  bool start(const Case& c, const std::string& certs, std::string* why) {
    port_ = free_port();
    // One map serves all the fixtures, because fill() ignores a key that the text does not
    // contain.
    std::string cfg = fill(read_file(std::string(KESTRUNE_PEER_FIXTURES) + "/" + c.server),
                           {{"PORT", std::to_string(port_)},
                            {"CERTS", certs},
                            {"METHOD", c.method},
                            {"FALLBACK_PORT", std::to_string(free_port())}});
    std::string path = dir_.path() + "/server.json";
    write_file(path, cfg);
    log_ = dir_.path() + "/server.log";
    // The program has to be one of these three; any other name leaves argv empty and nothing to
    // launch. For ss-server, -u turns on UDP next to TCP.
    std::vector<std::string> argv;
    if (c.program == "v2ray") argv = {"v2ray", "-config", path};
    if (c.program == "ss-server") argv = {"ss-server", "-c", path, "-u"};
    if (c.program == "trojan") argv = {"trojan", "-c", path};
    if (!process_.start(argv, log_) || !wait_listening(port_)) {
      *why = "the server did not start: " + read_file(log_);
      return false;
    }
    return true;
  }
  std::uint16_t port() const { return port_; }
  std::string log() const { return read_file(log_); }

 private:
  // Declared before process_, so it is destroyed after it: the server has stopped before its
  // config and log are deleted.
  TempDir dir_;
  Process process_;
  std::uint16_t port_ = 0;
  std::string log_;
};

// What the tests of this binary share: two unrelated CAs and the target servers. It is built at
// the first get() and lives until the process exits, so the certificates are made once.
class Environment {
 public:
  static Environment& get() {
    static Environment env;
    return env;
  }
  bool ok = false;
  std::string why;
  TempDir dir;
  std::string certs, other_certs;
  // 4206649 bytes. The odd tail keeps the blob from ending on a round buffer or record boundary.
  Targets targets{4 * 1024 * 1024 + 12345};

 private:
  Environment() {
    certs = dir.path() + "/main";
    other_certs = dir.path() + "/other";
    // The second set is not attempted when the first fails, so why keeps the message of the
    // failure that counts.
    ok = make_certificates(certs, &why) && make_certificates(other_certs, &why);
  }
};

Result<OutboundPtr> make(const std::string& outbound, std::uint16_t port, const std::string& secret,
                         asio::io_context& io) {
  json j = json::parse(fill(outbound, {{"PORT", std::to_string(port)}, {"SECRET", secret}}));
  OutboundConfig cfg;
  cfg.tag = "proxy";
  cfg.protocol = j["protocol"];
  cfg.settings = j["settings"];
  // The Shadowsocks template has no "streamSettings", and then the default of OutboundConfig
  // stays.
  if (j.contains("streamSettings")) cfg.streamSettings = j["streamSettings"];
  // The client is given the main CA whatever server it talks to. That makes a peer started with
  // other_certs unverifiable.
  auto env = loopback_env(io.get_executor(), Environment::get().certs + "/ca.crt");
  if (cfg.protocol == "vless") return proxy::make_vless_outbound(cfg, env);
  if (cfg.protocol == "vmess") return proxy::make_vmess_outbound(cfg, env);
  if (cfg.protocol == "trojan") return proxy::make_trojan_outbound(cfg, env);
  return proxy::make_shadowsocks_outbound(cfg, env);
}

class Interop : public ::testing::TestWithParam<Case> {};

// Runs download, echo, half-close and UDP over one outbound and one server, then builds a second
// outbound with the wrong secret against the same server. The good transfers come first, so
// silence at the end cannot be blamed on a dead server.
TEST_P(Interop, CarriesTcpAndUdpAndRefusesWrongCredentials) {
  const Case& c = GetParam();
  if (!have_program(c.program)) GTEST_SKIP() << c.program << " is not installed";
  auto& env = Environment::get();
  ASSERT_TRUE(env.ok) << env.why;
  Peer peer;
  std::string why;
  ASSERT_TRUE(peer.start(c, env.certs, &why)) << why;
  // Declared after peer and before the outbounds, so that the outbounds go first, then the context
  // whose executor they hold, then the server.
  asio::io_context io;
  auto out = make(c.outbound, peer.port(), c.secret, io);
  ASSERT_TRUE(out) << out.error().text();

  auto got = run(io, download(**out, env.targets.tcp_port()), 30s);
  ASSERT_TRUE(got) << "download timed out; server log: " << peer.log();
  ASSERT_TRUE(*got) << got->error().text() << "; server log: " << peer.log();
  EXPECT_EQ(got->value().size(), env.targets.blob().size());
  // Compared inside EXPECT_TRUE, since EXPECT_EQ would print megabytes of binary data on a
  // mismatch.
  EXPECT_TRUE(got->value() == env.targets.blob()) << "the download arrived changed";

  // 1048593 bytes from offset 1000, well within the blob.
  std::string data = env.targets.blob().substr(1000, 1024 * 1024 + 17);
  auto echoed = run(io, echo(**out, env.targets.tcp_port(), data, false), 30s);
  ASSERT_TRUE(echoed) << "echo timed out";
  ASSERT_TRUE(*echoed) << echoed->error().text();
  EXPECT_TRUE(echoed->value() == data) << "the echo came back changed";

  if (c.half_close) {
    // The end of the upload reaches the target, and the end of its answer comes back.
    auto closed = run(io, echo(**out, env.targets.tcp_port(), data.substr(0, 100000), true), 10s);
    ASSERT_TRUE(closed) << "the end of the upload did not come through";
    ASSERT_TRUE(*closed) << closed->error().text();
    EXPECT_TRUE(closed->value() == data.substr(0, 100000)) << "the echo came back changed";
  }

  if (c.udp) {
    // One byte, 1200 equal bytes and 1400 random ones, which covers a tiny payload as well as
    // nearly full packets.
    std::vector<std::string> datagrams = {"x", std::string(1200, 'u'),
                                          env.targets.blob().substr(7, 1400)};
    auto replies = run(io, udp_round_trips(**out, env.targets.udp_port(), datagrams), 10s);
    ASSERT_TRUE(replies) << "UDP round trip timed out; server log: " << peer.log();
    ASSERT_TRUE(*replies) << replies->error().text();
    EXPECT_EQ(replies->value(), datagrams);
  }

  auto wrong = make(c.outbound, peer.port(), c.wrong, io);
  ASSERT_TRUE(wrong) << wrong.error().text();
  EXPECT_EQ(bytes_with_wrong_credentials(io, **wrong, env.targets.tcp_port()), 0u)
      << "data came back with a wrong id or password";
}

// The name function gives tests such as
// Peers/Interop.CarriesTcpAndUdpAndRefusesWrongCredentials/trojan_gfw, so the names in cases()
// have to be unique.
INSTANTIATE_TEST_SUITE_P(Peers, Interop, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

// The TLS layer checks the chain and the name unless told not to.
TEST(InteropTls, VerifiesTheServerCertificate) {
  if (!have_program("v2ray")) GTEST_SKIP() << "v2ray is not installed";
  auto& env = Environment::get();
  ASSERT_TRUE(env.ok) << env.why;
  // Serves only to start the two servers; the client templates come from the rows, so the outbound
  // stays empty here.
  Case c{"", "v2ray", "v2ray-vless-tls.json", "", "", user_id, "", false, false};
  Peer foreign;  // its certificate comes from another CA
  std::string why;
  ASSERT_TRUE(foreign.start(c, env.other_certs, &why)) << why;
  Peer own;
  ASSERT_TRUE(own.start(c, env.certs, &why)) << why;

  struct Row {
    const char* what;
    Peer* peer;
    std::string tls;
    bool connects;
    std::string address = "127.0.0.1";
  };
  std::vector<Row> rows = {
      {"another CA", &foreign, R"({"serverName":"localhost"})", false},
      {"another CA, no name", &foreign, R"({})", false},
      {"wrong name", &own, R"({"serverName":"wrong.test"})", false},
      {"right name", &own, R"({"serverName":"localhost"})", true},
      {"address as name", &own, R"({})", true},
      {"host name as name", &own, R"({})", true, "localhost"},
      {"host name of another CA", &foreign, R"({})", false, "localhost"},
      {"another CA, insecure", &foreign, R"({"serverName":"localhost","allowInsecure":true})",
       true},
      {"wrong name, insecure", &own, R"({"serverName":"wrong.test","allowInsecure":true})", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    asio::io_context io;
    auto out = make(
        vless(R"({"network":"tcp","security":"tls","tlsSettings":)" + row.tls + "}", row.address),
        row.peer->port(), user_id, io);
    ASSERT_TRUE(out) << out.error().text();
    auto got = run(io, download(**out, env.targets.tcp_port()), 20s);
    ASSERT_TRUE(got) << "timed out";
    if (row.connects) {
      ASSERT_TRUE(*got) << got->error().text();
      EXPECT_EQ(got->value().size(), env.targets.blob().size());
    } else {
      ASSERT_FALSE(*got) << "connected";
      // The reason has to be OpenSSL's verification failure, so a refused connection or a broken
      // handshake does not pass for a rejected certificate.
      EXPECT_NE(got->error().text().find("certificate verify failed"), std::string::npos)
          << got->error().text();
    }
  }
}

}  // namespace
}  // namespace kestrune::engine::testing
