// The tunnel runner end to end with the app's configuration shape (four outbounds, its rules),
// whose "proxy" outbound is an independent server from Debian:
//   client namespace: the engine and its adapter (the half-default routes), a veth with
//     192.0.2.2 and no other route, so the test addresses are reachable only through the TUN;
//   internet namespace: the proxy server on 192.0.2.1, 1.1.1.1 (dnsmasq), the download target
//     on 203.0.113.1, which logs the source of every request, and 203.0.113.10, where nothing
//     listens.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "core/engine/proxy/tests/peer_harness.h"
#include "core/engine/testing/shell.h"
#include "core/engine/transport/reality/tls13_crypto.h"
#include "core/testing/netns.h"
#include "core/testing/web_server.h"
#include "core/tunnel/runner.h"

namespace kestrune::tunnel {
namespace {

namespace fs = std::filesystem;
using engine::testing::Background;
using engine::testing::output_of;
using engine::testing::sh;
using kestrune::testing::AddVeth;
using kestrune::testing::EnterNetns;
using kestrune::testing::Netns;
using nlohmann::json;

constexpr const char* kServerAddress = "192.0.2.1";
constexpr const char* kClientAddress = "192.0.2.2";
constexpr int kServerPort = 20000;
constexpr const char* kUserId = "a3482e88-686a-4a58-8126-99c9df64b7bf";
constexpr const char* kPassword = "feas-test-password";
constexpr const char* kWrongId = "0f5d3c1e-9a57-4c2b-8e61-3b2f1d0c9a11";
// The REALITY key pair of the XHTTP-on-REALITY server.
constexpr const char* kRealityPrivate = "aM25V_d1wcALjnL7JAdA2_VRPwC30P7Agl1muH9nUns";
constexpr const char* kRealityPublic = "acrQmK33HAJVvyYq-PG8sjAM-CE5I98gPYW-Ua53Kio";

// The download target: "/blob" and "/generate_204", every request's source address appended to
// sources.txt.
constexpr const char* kTarget = R"PY(
import http.server, os, sys
from web_server import FileHandler
root = sys.argv[1]
class Handler(FileHandler):
    protocol_version = "HTTP/1.1"
    def do_GET(self):
        with open(os.path.join(root, "..", "sources.txt"), "a") as f:
            f.write(self.client_address[0] + "\n")
        super().do_GET()
server = http.server.ThreadingHTTPServer(("203.0.113.1", 80), Handler)
server.daemon_threads = True
open(os.path.join(root, "..", "target-ready"), "w").close()
server.serve_forever()
)PY";

// One A question to 1.1.1.1; prints the addresses answered.
constexpr const char* kAsk = R"PY(
import socket, struct, sys
q = struct.pack(">HHHHHH", 7, 256, 1, 0, 0, 0) + b"".join(
    bytes([len(l)]) + l.encode() for l in sys.argv[1].split(".")) + b"\0" + struct.pack(">HH", 1, 1)
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.settimeout(5)
s.sendto(q, ("1.1.1.1", 53))
r = s.recv(4096); n = struct.unpack(">H", r[6:8])[0]; i = len(q); out = []
for _ in range(n):
    t, c, ttl, l = struct.unpack(">HHIH", r[i + 2:i + 12]); d = r[i + 12:i + 12 + l]; i += 12 + l
    if t == 1: out.append(socket.inet_ntoa(d))
print(" ".join(out) if out else "none")
)PY";

struct Peer {
  std::string name;
  std::string program;  // "v2ray", "ss-server", "trojan", or the tests' XHTTP server: "xhttp"
                        // (on TLS) or "xhttp-reality"
  std::string fixture;  // server configuration in the peers folder
  std::string method;   // Shadowsocks method
  json outbound;        // the "proxy" outbound, with the right secret
  std::string wrong;    // the outbound's secret replaced by a wrong one
};

void PrintTo(const Peer& p, std::ostream* os) { *os << p.name; }

json serverAddress() { return {{"address", kServerAddress}, {"port", kServerPort}}; }

json vnext(const std::string& protocol, json user, json stream) {
  json server = serverAddress();
  server["users"] = json::array({std::move(user)});
  return {{"protocol", protocol},
          {"settings", {{"vnext", json::array({server})}}},
          {"streamSettings", std::move(stream)}};
}
json servers(const std::string& protocol, json extra, json stream) {
  json server = serverAddress();
  server.update(extra);
  return {{"protocol", protocol},
          {"settings", {{"servers", json::array({server})}}},
          {"streamSettings", std::move(stream)}};
}

const json kTcp = {{"network", "tcp"}, {"tcpSettings", {{"header", {{"type", "none"}}}}}};
const json kTls = {
    {"network", "tcp"}, {"security", "tls"}, {"tlsSettings", {{"serverName", "localhost"}}}};

// XHTTP on TLS as the provider writes it (HTTP/2 by default).
json xhttpTls(const std::string& mode, const std::string& path = "/xh") {
  return {{"network", "xhttp"},
          {"security", "tls"},
          {"tlsSettings", {{"serverName", "localhost"}}},
          {"xhttpSettings", {{"path", path}, {"mode", mode}}}};
}

// XHTTP on REALITY as the provider writes it: HTTP/2 without ALPN, "auto" is stream-one. Its
// borrowed site is a TLS server with the name "localhost".
json xhttpReality(const std::string& mode, const std::string& publicKey = kRealityPublic) {
  return {{"network", "xhttp"},
          {"security", "reality"},
          {"realitySettings",
           {{"serverName", "localhost"},
            {"fingerprint", "chrome"},
            {"publicKey", publicKey},
            {"shortId", "0123456789abcdef"},
            {"spiderX", "/"}}},
          {"xhttpSettings", {{"path", "/xh"}, {"mode", mode}}}};
}

std::vector<Peer> peers() {
  json vmess_user = {{"id", kUserId}, {"alterId", 0}, {"security", "aes-128-gcm"}};
  json vless_user = {{"id", kUserId}, {"encryption", "none"}, {"flow", ""}};
  json ws_tls = {{"network", "ws"},
                 {"wsSettings", {{"path", "/vlws"}}},
                 {"security", "tls"},
                 {"tlsSettings", {{"serverName", "localhost"}}}};
  json vmess_ws = {{"network", "ws"},
                   {"wsSettings", {{"path", "/vmws"}, {"headers", {{"Host", "localhost"}}}}}};
  json trojan_pw = {{"password", kPassword}};
  json ss = {{"method", "aes-128-gcm"}, {"password", kPassword}};
  return {
      {"v2ray_vmess_tcp", "v2ray", "v2ray-vmess-tcp.json", "", vnext("vmess", vmess_user, kTcp),
       kWrongId},
      {"v2ray_vmess_ws", "v2ray", "v2ray-vmess-ws.json", "", vnext("vmess", vmess_user, vmess_ws),
       kWrongId},
      {"v2ray_vless_tcp_tls", "v2ray", "v2ray-vless-tls.json", "", vnext("vless", vless_user, kTls),
       kWrongId},
      {"v2ray_vless_ws_tls", "v2ray", "v2ray-vless-ws-tls.json", "",
       vnext("vless", vless_user, ws_tls), kWrongId},
      {"v2ray_trojan_tls", "v2ray", "v2ray-trojan-tls.json", "", servers("trojan", trojan_pw, kTls),
       "wrong-password"},
      {"v2ray_shadowsocks", "v2ray", "v2ray-shadowsocks.json", "aes-128-gcm",
       servers("shadowsocks", ss, json::object()), "wrong-password"},
      {"sslibev_aes_128_gcm", "ss-server", "ss-server.json", "aes-128-gcm",
       servers("shadowsocks", ss, json::object()), "wrong-password"},
      {"trojan_gfw", "trojan", "trojan-gfw.json", "", servers("trojan", trojan_pw, kTls),
       "wrong-password"},
      {"xhttp_tls_packet_up", "xhttp", "", "", vnext("vless", vless_user, xhttpTls("packet-up")),
       kWrongId},
      {"xhttp_tls_stream_up", "xhttp", "", "", vnext("vless", vless_user, xhttpTls("stream-up")),
       kWrongId},
      {"xhttp_tls_stream_one", "xhttp", "", "", vnext("vless", vless_user, xhttpTls("stream-one")),
       kWrongId},
      {"xhttp_reality_auto", "xhttp-reality", "", "",
       vnext("vless", vless_user, xhttpReality("auto")), kWrongId},
      {"xhttp_reality_packet_up", "xhttp-reality", "", "",
       vnext("vless", vless_user, xhttpReality("packet-up")), kWrongId},
      {"xhttp_reality_stream_up", "xhttp-reality", "", "",
       vnext("vless", vless_user, xhttpReality("stream-up")), kWrongId},
      {"xhttp_reality_stream_one", "xhttp-reality", "", "",
       vnext("vless", vless_user, xhttpReality("stream-one")), kWrongId},
  };
}

// The same outbound with its id or password replaced.
json withSecret(json outbound, const std::string& secret) {
  json& s = outbound["settings"];
  if (s.contains("vnext")) {
    s["vnext"][0]["users"][0]["id"] = secret;
  } else {
    s["servers"][0]["password"] = secret;
  }
  return outbound;
}

class TunnelThroughProxy : public ::testing::TestWithParam<Peer> {
 protected:
  void SetUp() override {
    if (auto why = kestrune::testing::NetnsUnavailable()) GTEST_SKIP() << *why;
    for (const char* program : {"v2ray", "ss-server", "trojan", "dnsmasq", "python3", "curl"}) {
      if (!engine::testing::have_program(program)) GTEST_SKIP() << "needs " << program;
    }
    fs::path lists = KESTRUNE_GEODATA_DIR;
    for (const char* f :
         {"geosite-category-ads-all.dat", "geosite-category-ru.dat", "geoip-ru.dat"}) {
      ASSERT_TRUE(fs::exists(lists / f)) << "no compiled list " << (lists / f);
    }
    static int serial = 0;
    id_ = std::to_string(getpid() % 100000) + "p" + std::to_string(serial++);
    adapter_ = "ktp" + id_;
    veth_ = "kvp" + id_;
    dir_ = fs::temp_directory_path() / ("kestrune-tpn-" + id_);
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "www");
    fs::create_directories(dir_ / "assets");
    std::ofstream(dir_ / "assets" / "geosite.dat", std::ios::binary)
        << engine::testing::read_file(lists / "geosite-category-ads-all.dat")
        << engine::testing::read_file(lists / "geosite-category-ru.dat");
    std::ofstream(dir_ / "assets" / "geoip.dat", std::ios::binary)
        << engine::testing::read_file(lists / "geoip-ru.dat");
    ASSERT_TRUE(engine::testing::make_certificates((dir_ / "certs").string(), nullptr));
    ASSERT_TRUE(engine::testing::make_certificates((dir_ / "other-ca").string(), nullptr));
    ASSERT_TRUE(sh("head -c 8000000 /dev/urandom > " + (dir_ / "www" / "blob").string()));
    blobSum_ = output_of("sha256sum " + (dir_ / "www" / "blob").string() + " | cut -d' ' -f1");

    auto client = Netns::Create("ktc");
    ASSERT_TRUE(client.ok()) << client.error().text();
    client_ = std::move(*client);
    auto internet = Netns::Create("kti");
    ASSERT_TRUE(internet.ok()) << internet.error().text();
    internet_ = std::move(*internet);
    ASSERT_TRUE(AddVeth(*client_, veth_, *internet_, veth_ + "i").ok());
    ASSERT_TRUE(client_
                    ->Sh("ip addr add " + std::string(kClientAddress) + "/24 dev " + veth_ +
                         " && ip link set " + veth_ + " up")
                    .ok());
    ASSERT_TRUE(internet_
                    ->Sh("ip addr add " + std::string(kServerAddress) + "/24 dev " + veth_ +
                         "i && ip link set " + veth_ +
                         "i up && ip addr add 1.1.1.1/32 dev lo && "
                         "ip addr add 203.0.113.1/32 dev lo && ip addr add 203.0.113.10/32 dev lo")
                    .ok());
    background_.push_back(std::make_unique<Background>(
        internet_->ExecPrefix() +
        "dnsmasq -k --no-resolv --no-hosts --bind-interfaces --listen-address=1.1.1.1 "
        "--address=/check.example/203.0.113.44 --pid-file=" +
        (dir_ / "dnsmasq.pid").string() + " >/dev/null 2>&1"));
    std::ofstream(dir_ / "web_server.py") << kestrune::testing::kWebServerScript;
    std::ofstream(dir_ / "target.py") << kTarget;
    std::ofstream(dir_ / "ask.py") << kAsk;
    background_.push_back(std::make_unique<Background>(internet_->ExecPrefix() + "python3 " +
                                                       (dir_ / "target.py").string() + " " +
                                                       (dir_ / "www").string()));
    ASSERT_TRUE(waitInInternet("ss -lun | grep -q \"1.1.1.1:53 \" && test -e " +
                               (dir_ / "target-ready").string()))
        << "the test internet did not start";
  }

  void TearDown() override {
    (void)runner_.Stop();
    enter_.reset();
    peer_.reset();
    background_.clear();
    internet_.reset();
    client_.reset();
    unsetenv("KESTRUNE_CA_FILE");
    unsetenv("KESTRUNE_PROBE_URL");
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  bool waitInInternet(const std::string& check) {
    for (int i = 0; i < 200; ++i) {
      if (internet_->Sh(check).ok()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // The peer from its fixture, listening on the internet's veth address.
  void startPeer(const Peer& p) {
    if (p.program == "xhttp") {
      startProgram({"ip", "netns", "exec", internet_->Name(), KESTRUNE_XHTTP_SERVER, kServerAddress,
                    std::to_string(kServerPort), "/xh/", kUserId,
                    (dir_ / "certs" / "server.crt").string(),
                    (dir_ / "certs" / "server.key").string()});
      return;
    }
    if (p.program == "xhttp-reality") {
      startBorrowedSite();
      startProgram({"ip", "netns", "exec", internet_->Name(), KESTRUNE_XHTTP_SERVER, "--listen",
                    kServerAddress, "--port", std::to_string(kServerPort), "--path", "/xh/", "--id",
                    kUserId, "--private-key", kRealityPrivate, "--short-id", "0123456789abcdef",
                    "--dest", std::string(kServerAddress) + ":" + std::to_string(kServerPort + 1)});
      return;
    }
    std::string text = engine::testing::fill(
        engine::testing::read_file(std::string(KESTRUNE_PEER_FIXTURES) + "/" + p.fixture),
        {{"PORT", std::to_string(kServerPort)},
         {"CERTS", (dir_ / "certs").string()},
         {"METHOD", p.method},
         {"FALLBACK_PORT", std::to_string(kServerPort + 1)}});
    for (std::size_t at; (at = text.find("\"127.0.0.1\"")) != std::string::npos;) {
      text.replace(at, 11, std::string("\"") + kServerAddress + "\"");
    }
    std::string path = (dir_ / "server.json").string();
    ASSERT_TRUE(engine::testing::write_file(path, text));
    std::vector<std::string> argv = {"ip", "netns", "exec", internet_->Name()};
    if (p.program == "v2ray") argv.insert(argv.end(), {"v2ray", "-config", path});
    if (p.program == "ss-server") argv.insert(argv.end(), {"ss-server", "-c", path, "-u"});
    if (p.program == "trojan") argv.insert(argv.end(), {"trojan", "-c", path});
    startProgram(argv);
  }

  // The site a REALITY server borrows: a TLS 1.3 server on the next port whose certificate
  // (for "localhost") the client's CA file trusts.
  void startBorrowedSite() {
    if (siteStarted_) return;
    if (!engine::testing::have_program("openssl")) GTEST_SKIP() << "needs openssl";
    siteStarted_ = true;
    background_.push_back(std::make_unique<Background>(
        internet_->ExecPrefix() + "openssl s_server -quiet -tls1_3 -www -accept " +
        std::string(kServerAddress) + ":" + std::to_string(kServerPort + 1) + " -cert " +
        (dir_ / "certs" / "server.crt").string() + " -key " +
        (dir_ / "certs" / "server.key").string() + " >/dev/null 2>&1"));
    ASSERT_TRUE(waitInInternet("ss -ltn | grep -q \":" + std::to_string(kServerPort + 1) + " \""));
  }

  void startProgram(const std::vector<std::string>& argv) {
    peer_ = std::make_unique<engine::testing::Process>();
    std::string log = (dir_ / "server.log").string();
    ASSERT_TRUE(peer_->start(argv, log));
    ASSERT_TRUE(waitInInternet("ss -ltn | grep -q \":" + std::to_string(kServerPort) + " \""))
        << engine::testing::read_file(log);
  }

  // The configuration the app writes, with "proxy" replaced and every outbound bound to the
  // veth, as the service binds them to the physical interface.
  std::string config(json proxy) const {
    json bind = {{"sockopt", {{"interface", veth_}}}};
    proxy["tag"] = "proxy";
    if (!proxy.contains("streamSettings")) proxy["streamSettings"] = json::object();
    proxy["streamSettings"]["sockopt"] = bind["sockopt"];
    json private_ranges = {
        "0.0.0.0/8",     "10.0.0.0/8",     "100.64.0.0/10", "127.0.0.0/8",        "169.254.0.0/16",
        "172.16.0.0/12", "192.168.0.0/16", "224.0.0.0/4",   "255.255.255.255/32", "::1/128",
        "fc00::/7",      "fe80::/10",      "ff00::/8"};
    json c = {
        {"log", {{"loglevel", "warning"}, {"access", "none"}, {"dnsLog", false}}},
        {"dns",
         {{"servers", {"1.1.1.1", "8.8.8.8"}},
          {"queryStrategy", "UseIPv4"},
          {"hosts", json::object()}}},
        {"inbounds",
         {{{"tag", "tun"},
           {"port", 0},
           {"protocol", "tun"},
           {"settings", {{"name", adapter_}, {"MTU", 1500}}},
           {"sniffing",
            {{"enabled", true}, {"destOverride", {"http", "tls", "quic"}}, {"routeOnly", true}}}}}},
        {"outbounds",
         {proxy,
          {{"tag", "direct"}, {"protocol", "freedom"}, {"streamSettings", bind}},
          {{"tag", "block"}, {"protocol", "blackhole"}},
          {{"tag", "dns-out"}, {"protocol", "dns"}, {"streamSettings", bind}}}},
        {"routing",
         {{"domainStrategy", "IPIfNonMatch"},
          {"rules",
           {{{"type", "field"},
             {"inboundTag", {"tun"}},
             {"network", "udp"},
             {"port", 53},
             {"outboundTag", "dns-out"}},
            {{"type", "field"}, {"ip", private_ranges}, {"outboundTag", "direct"}},
            {{"type", "field"}, {"domain", {"geosite:category-ads-all"}}, {"outboundTag", "block"}},
            {{"type", "field"}, {"domain", {"geosite:category-ru"}}, {"outboundTag", "direct"}},
            {{"type", "field"}, {"ip", {"geoip:ru"}}, {"outboundTag", "direct"}}}}}}};
    return c.dump();
  }

  // Starts the tunnel from the client namespace (the engine's threads stay there) and routes
  // the client's traffic into the adapter.
  void startTunnel(const json& proxy) {
    (void)runner_.Stop();
    enter_ = std::make_unique<EnterNetns>(*client_);
    ASSERT_TRUE(enter_->Ok());
    auto started = runner_.Start(config(proxy), -1, (dir_ / "assets").string());
    enter_.reset();
    ASSERT_TRUE(started.ok()) << started.error().text();
    ASSERT_TRUE(client_
                    ->Sh("ip addr add 172.31.255.1/30 dev " + adapter_ + " && ip link set " +
                         adapter_ + " up && ip route add 0.0.0.0/1 dev " + adapter_ +
                         " && ip route add 128.0.0.0/1 dev " + adapter_)
                    .ok());
  }

  Result<std::int64_t> probe(std::int64_t timeoutMs) {
    setenv("KESTRUNE_PROBE_URL", "http://203.0.113.1/generate_204", 1);
    return runner_.Probe(timeoutMs);
  }

  std::string clientOutput(const std::string& command) {
    return output_of(client_->ExecPrefix() + command);
  }

  std::string id_, adapter_, veth_, blobSum_;
  bool siteStarted_ = false;
  fs::path dir_;
  std::unique_ptr<Netns> client_, internet_;
  std::vector<std::unique_ptr<Background>> background_;
  std::unique_ptr<engine::testing::Process> peer_;
  std::unique_ptr<EnterNetns> enter_;
  Runner runner_;
};

TEST_P(TunnelThroughProxy, CarriesDownloadsDnsAndTheProbe) {
  const Peer& p = GetParam();
  setenv("KESTRUNE_CA_FILE", (dir_ / "certs" / "ca.crt").c_str(), 1);
  startPeer(p);
  startTunnel(p.outbound);

  std::string got = clientOutput(
      "curl -s --max-time 30 http://203.0.113.1/blob | sha256sum | "
      "cut -d' ' -f1");
  EXPECT_EQ(got, blobSum_) << engine::testing::read_file((dir_ / "server.log").string());
  // Every request the target saw came from the server's host (it connects from its own
  // addresses), never from the client's veth or adapter address.
  std::istringstream sources(engine::testing::read_file((dir_ / "sources.txt").string()));
  int requests = 0;
  for (std::string source; std::getline(sources, source); ++requests) {
    EXPECT_TRUE(source == "203.0.113.1" || source == kServerAddress) << source;
  }
  EXPECT_GT(requests, 0);
  EXPECT_GE(runner_.TrafficDown(), 8'000'000);
  EXPECT_GT(runner_.TrafficUp(), 0);

  // A question to 1.1.1.1 goes to "dns-out"; the engine's DNS asks the internet's 1.1.1.1
  // through "proxy".
  std::int64_t up = runner_.TrafficUp();
  EXPECT_EQ(clientOutput("python3 " + (dir_ / "ask.py").string() + " check.example"),
            "203.0.113.44");
  EXPECT_GT(runner_.TrafficUp(), up);

  auto ms = probe(5000);
  EXPECT_TRUE(ms.ok()) << ms.error().text();

  // A target the server can't reach (nothing listens on 203.0.113.10): the server gives up and
  // closes, and the local connection ends with it. curl fails with a connection error, not its
  // time limit (28).
  std::string unreachable =
      clientOutput("curl -sk -o /dev/null --max-time 20 https://203.0.113.10:8443/; echo $?");
  EXPECT_NE(unreachable, "28") << "the local connection outlived the server's";
  EXPECT_NE(unreachable, "0");

  // A wrong id or password: the start succeeds, the probe does not.
  startTunnel(withSecret(p.outbound, p.wrong));
  auto refused = probe(3000);
  EXPECT_FALSE(refused.ok());
}

// An XHTTP server that does not serve the configured path answers 404: the tunnel starts, the
// probe fails and says why.
class TunnelXhttpRefused : public TunnelThroughProxy {};

TEST_F(TunnelXhttpRefused, AWrongPathFailsTheProbeWithTheServersAnswer) {
  Peer p = peers()[8];
  ASSERT_EQ(p.name, "xhttp_tls_packet_up");
  setenv("KESTRUNE_CA_FILE", (dir_ / "certs" / "ca.crt").c_str(), 1);
  startPeer(p);
  for (const char* mode : {"packet-up", "stream-one"}) {
    SCOPED_TRACE(mode);
    json outbound = p.outbound;
    outbound["streamSettings"] = xhttpTls(mode, "/elsewhere");
    startTunnel(outbound);
    auto refused = probe(3000);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().text().find("xhttp: the server answered 404"), std::string::npos)
        << refused.error().text();
  }
}

INSTANTIATE_TEST_SUITE_P(Peers, TunnelThroughProxy, ::testing::ValuesIn(peers()),
                         [](const auto& info) { return info.param.name; });

// The app's rules on the runner's own path: a name sniffed from the Host header of the ads list
// is blocked (nothing reaches the server or the target), its neighbour goes through "proxy".
class TunnelRules : public TunnelThroughProxy {};

TEST_F(TunnelRules, SniffedAdNamesAreBlockedTheirNeighboursProxied) {
  Peer p = peers()[0];  // VMess over TCP
  startPeer(p);
  startTunnel(p.outbound);
  const std::string curl =
      "curl -s -o /dev/null -w '%{http_code}' --max-time 5 http://203.0.113.1/generate_204 -H ";
  const fs::path sources = dir_ / "sources.txt";
  std::int64_t up = runner_.TrafficUp();
  EXPECT_NE(clientOutput(curl + "Host:pagead2.googlesyndication.com"), "204");
  EXPECT_EQ(runner_.TrafficUp(), up);
  EXPECT_FALSE(fs::exists(sources));
  EXPECT_EQ(clientOutput(curl + "Host:www.apple.com"), "204");
  EXPECT_GT(runner_.TrafficUp(), up);
  EXPECT_TRUE(fs::exists(sources));
}

// TLS is verified: the chain against the system store plus KESTRUNE_CA_FILE, and the name.
class TunnelTlsVerification : public TunnelThroughProxy {};

TEST_F(TunnelTlsVerification, WrongCaOrNameFailsAndAllowInsecureConnects) {
  Peer p = peers()[2];  // VLESS over TCP and TLS
  ASSERT_EQ(p.name, "v2ray_vless_tcp_tls");
  startPeer(p);
  struct Case {
    std::string what;
    std::string ca;
    std::string serverName;
    bool allowInsecure;
    bool connects;
  };
  const std::string right = (dir_ / "certs" / "ca.crt").string();
  const std::string other = (dir_ / "other-ca" / "ca.crt").string();
  const Case cases[] = {
      {"right CA and name", right, "localhost", false, true},
      {"another CA", other, "localhost", false, false},
      {"wrong serverName", right, "wrong.example", false, false},
      {"another CA, allowInsecure", other, "localhost", true, true},
      {"wrong serverName, allowInsecure", right, "wrong.example", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setenv("KESTRUNE_CA_FILE", c.ca.c_str(), 1);
    json outbound = p.outbound;
    outbound["streamSettings"]["tlsSettings"]["serverName"] = c.serverName;
    if (c.allowInsecure) outbound["streamSettings"]["tlsSettings"]["allowInsecure"] = true;
    startTunnel(outbound);
    auto r = probe(3000);
    EXPECT_EQ(r.ok(), c.connects) << (r.ok() ? "connected" : r.error().text());
  }
}

// The provider's server kind: VLESS with REALITY and the Vision flow, against our own test
// server (no packaged server speaks it). Its "dest", the site whose certificate clients with
// a wrong key see, is an openssl TLS server with a certificate our CA file trusts.
constexpr const char* kRealityTarget = R"PY(
import http.server, os, ssl, sys
from web_server import FileHandler
root, cert, key = sys.argv[1], sys.argv[2], sys.argv[3]
class Handler(FileHandler):
    protocol_version = "HTTP/1.1"
    def do_GET(self):
        with open(os.path.join(root, "..", "sources.txt"), "a") as f:
            f.write(self.client_address[0] + "\n")
        super().do_GET()
server = http.server.ThreadingHTTPServer(("203.0.113.1", 443), Handler)
server.daemon_threads = True
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.minimum_version = ssl.TLSVersion.TLSv1_3
ctx.load_cert_chain(cert, key)
server.socket = ctx.wrap_socket(server.socket, server_side=True)
open(os.path.join(root, "..", "tls-target-ready"), "w").close()
server.serve_forever()
)PY";

std::string base64url(const std::array<std::uint8_t, 32>& b) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  for (std::size_t i = 0; i < b.size(); i += 3) {
    std::uint32_t v = std::uint32_t(b[i]) << 16;
    if (i + 1 < b.size()) v |= std::uint32_t(b[i + 1]) << 8;
    if (i + 2 < b.size()) v |= b[i + 2];
    std::size_t chars = std::min<std::size_t>(4, (b.size() - i) * 4 / 3 + ((b.size() - i) < 3));
    for (std::size_t k = 0; k < chars; ++k) out += abc[(v >> (18 - 6 * k)) & 63];
  }
  return out;
}

class TunnelThroughReality : public TunnelThroughProxy {
 protected:
  void SetUp() override {
    TunnelThroughProxy::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!engine::testing::have_program("openssl")) GTEST_SKIP() << "needs openssl";
    key_ = engine::transport::tls13::X25519Key::generate();
    std::ofstream(dir_ / "tls_target.py") << kRealityTarget;
    background_.push_back(std::make_unique<Background>(
        internet_->ExecPrefix() + "python3 " + (dir_ / "tls_target.py").string() + " " +
        (dir_ / "www").string() + " " + (dir_ / "certs" / "server.crt").string() + " " +
        (dir_ / "certs" / "server.key").string()));
    startBorrowedSite();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(waitInInternet("test -e " + (dir_ / "tls-target-ready").string()));
    setenv("KESTRUNE_CA_FILE", (dir_ / "certs" / "ca.crt").c_str(), 1);
  }

  void startRealityServer(bool fallBackAlways) {
    std::vector<std::string> argv = {"ip",
                                     "netns",
                                     "exec",
                                     internet_->Name(),
                                     KESTRUNE_REALITY_SERVER,
                                     kServerAddress,
                                     std::to_string(kServerPort),
                                     base64url(key_.priv),
                                     "0123456789abcdef",
                                     kUserId,
                                     kServerAddress,
                                     std::to_string(kServerPort + 1)};
    if (fallBackAlways) argv.push_back("fallback-always");
    peer_ = std::make_unique<engine::testing::Process>();
    ASSERT_TRUE(peer_->start(argv, (dir_ / "server.log").string()));
    ASSERT_TRUE(waitInInternet("ss -ltn | grep -q \"" + std::string(kServerAddress) + ":" +
                               std::to_string(kServerPort) + " \""));
  }

  json outbound(const std::string& publicKey, const std::string& shortId) const {
    json user = {{"id", kUserId}, {"encryption", "none"}, {"flow", "xtls-rprx-vision"}};
    json stream = {{"network", "tcp"},
                   {"security", "reality"},
                   {"realitySettings",
                    {{"serverName", "localhost"},
                     {"fingerprint", "chrome"},
                     {"publicKey", publicKey},
                     {"shortId", shortId},
                     {"spiderX", "/"}}}};
    return vnext("vless", user, stream);
  }

  std::string shaOf(const std::string& url) {
    return clientOutput("curl -sk --max-time 30 " + url + " | sha256sum | cut -d' ' -f1");
  }

  engine::transport::tls13::X25519Key key_;
};

TEST_F(TunnelThroughReality, DownloadsPlainAndInnerTlsThroughVisionAndRefusesWrongKeys) {
  startRealityServer(false);
  const std::string rightKey = base64url(key_.pub);
  startTunnel(outbound(rightKey, "0123456789abcdef"));
  const std::string logPath = (dir_ / "server.log").string();

  EXPECT_EQ(shaOf("http://203.0.113.1/blob"), blobSum_) << engine::testing::read_file(logPath);
  // Inner TLS 1.3: after the handshake both directions leave the outer TLS (direct copy).
  EXPECT_EQ(shaOf("https://203.0.113.1/blob"), blobSum_) << engine::testing::read_file(logPath);
  // The server logs a connection's modes once both of its directions have ended.
  std::string log;
  for (int i = 0; i < 100; ++i) {
    log = engine::testing::read_file(logPath);
    if (log.find("vision: reads direct") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_NE(log.find("vision: reads direct, writes direct"), std::string::npos) << log;
  // The server's side copies the direct inner TLS in the kernel: most of the download.
  long long copied = 0;
  for (auto at = log.find("kernel copy: "); at != std::string::npos;
       at = log.find("kernel copy: ", at + 1))
    copied = std::max(copied, std::atoll(log.c_str() + at + 13));
  EXPECT_GT(copied, 7'000'000) << log;
  EXPECT_NE(log.find("vision: reads framed"), std::string::npos) << log;  // the plain download
  std::istringstream sources(engine::testing::read_file((dir_ / "sources.txt").string()));
  int requests = 0;
  for (std::string source; std::getline(sources, source); ++requests) {
    EXPECT_TRUE(source == "203.0.113.1" || source == kServerAddress) << source;
  }
  EXPECT_GE(requests, 2);
  EXPECT_GE(runner_.TrafficDown(), 16'000'000);
  auto ms = probe(5000);
  EXPECT_TRUE(ms.ok()) << ms.error().text();

  // A wrong key or shortId: the server sends the hello on to dest, whose real certificate the
  // client verifies and refuses as a tunnel. A server that always does so fails the same way.
  const std::string otherKey = base64url(engine::transport::tls13::X25519Key::generate().pub);
  struct Case {
    const char* what;
    std::string key, shortId;
    bool fallBackAlways;
  };
  const Case cases[] = {{"wrong public key", otherKey, "0123456789abcdef", false},
                        {"wrong shortId", rightKey, "0123456789abcdee", false},
                        {"real certificate", rightKey, "0123456789abcdef", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.fallBackAlways) {
      peer_.reset();
      startRealityServer(true);
    }
    startTunnel(outbound(c.key, c.shortId));
    auto refused = probe(3000);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().text().find(
                  "reality: \"localhost\" answered with its real, valid certificate"),
              std::string::npos)
        << refused.error().text() << "\n"
        << engine::testing::read_file(logPath);
  }
}

// XHTTP on REALITY with a wrong server key: the server sends the hello on to its borrowed site,
// whose real certificate the client refuses; the probe fails and says so.
TEST_F(TunnelThroughReality, XhttpWithAWrongKeyFailsTheProbeClearly) {
  Peer p = peers()[11];
  ASSERT_EQ(p.name, "xhttp_reality_auto");
  startPeer(p);
  json outbound = p.outbound;
  outbound["streamSettings"] =
      xhttpReality("auto", base64url(engine::transport::tls13::X25519Key::generate().pub));
  startTunnel(outbound);
  auto refused = probe(3000);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().text().find(
                "reality: \"localhost\" answered with its real, valid certificate"),
            std::string::npos)
      << refused.error().text() << "\n"
      << engine::testing::read_file((dir_ / "server.log").string());
}

}  // namespace
}  // namespace kestrune::tunnel
