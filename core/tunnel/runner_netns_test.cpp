// End to end: a "client" namespace whose traffic goes into the engine's TUN adapter, and an
// "internet" namespace behind a veth where the servers live on test addresses. The engine's own
// sockets are bound to the client's veth, so only the path through the engine can reach them.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/engine/testing/shell.h"
#include "core/testing/netns.h"
#include "core/testing/web_server.h"
#include "core/tunnel/runner.h"

namespace kestrune::tunnel {
namespace {

namespace fs = std::filesystem;
using engine::testing::Background;
using engine::testing::output_of;
using engine::testing::sh;
using kestrune::testing::EnterNetns;
using kestrune::testing::Netns;

// The servers of the test internet: HTTP on 198.51.100.1:80, HTTPS on 203.0.113.1:443 (same
// paths; a PUT is answered with the SHA-256 of its body), a server that accepts and never answers
// on 198.51.100.1:81, UDP echo on 198.51.100.1:7. "/reset" sends a little and then resets the
// connection.
constexpr const char* kServers = R"PY(
import hashlib, http.server, os, socket, socketserver, ssl, struct, sys, threading
from web_server import FileHandler
root = sys.argv[1]
class Handler(FileHandler):
    protocol_version = "HTTP/1.1"
    def do_GET(self):
        if self.path == "/forbidden":
            self.send_response(403); self.send_header("Content-Length", "0"); self.end_headers()
        elif self.path == "/reset":
            self.send_response(200); self.send_header("Content-Length", "10000000"); self.end_headers()
            self.wfile.write(b"x" * 100000); self.wfile.flush()
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.close_connection = True
            os.close(self.connection.detach())  # with no linger: a reset
        else:
            super().do_GET()
    def do_PUT(self):
        left = int(self.headers["Content-Length"]); digest = hashlib.sha256()
        while left > 0:
            chunk = self.rfile.read(min(left, 1 << 20))
            if not chunk:
                break
            digest.update(chunk); left -= len(chunk)
        answer = digest.hexdigest().encode()
        self.send_response(200); self.send_header("Content-Length", str(len(answer))); self.end_headers()
        self.wfile.write(answer)
class Server(http.server.ThreadingHTTPServer):
    request_queue_size = 1024
    daemon_threads = True
    def handle_error(self, request, client_address):
        pass
plain = Server(("198.51.100.1", 80), Handler)
secure = Server(("203.0.113.1", 443), Handler)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(os.path.join(root, "..", "cert.pem"), os.path.join(root, "..", "key.pem"))
secure.socket = ctx.wrap_socket(secure.socket, server_side=True)
silent = socket.socket(); silent.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
silent.bind(("198.51.100.1", 81)); silent.listen(16)
held = []
def hold():
    while True:
        held.append(silent.accept()[0])
echo = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); echo.bind(("198.51.100.1", 7))
def reflect():
    while True:
        data, peer = echo.recvfrom(65535); echo.sendto(data, peer)
for f in (plain.serve_forever, secure.serve_forever, hold, reflect):
    threading.Thread(target=f, daemon=True).start()
open(os.path.join(root, "..", "ready"), "w").close()
threading.Event().wait()
)PY";

long rssKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

class TunnelNetnsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = kestrune::testing::NetnsUnavailable()) GTEST_SKIP() << *why;
    if (!sh("command -v curl >/dev/null && command -v python3 >/dev/null && "
            "command -v openssl >/dev/null")) {
      GTEST_SKIP() << "needs curl, python3 and openssl";
    }
    static int serial = 0;
    std::string id = std::to_string(getpid() % 100000) + "n" + std::to_string(serial++);
    adapter = "kt" + id;
    // The wire between the two namespaces, and the internet's addresses.
    auto net = kestrune::testing::CreateClientAndInternet("kec", "kei");
    ASSERT_TRUE(net.ok()) << net.error().text();
    client = std::move(net->client);
    internet = std::move(net->internet);
    veth = net->ClientVeth;
    ASSERT_TRUE(
        internet->Sh("ip addr add 198.51.100.1/32 dev lo && ip addr add 203.0.113.1/32 dev lo")
            .ok());
    dir = fs::temp_directory_path() / ("kestrune-netns-" + id);
    fs::remove_all(dir);
    fs::create_directories(dir / "www");

    // Content and a certificate for 203.0.113.1.
    ASSERT_TRUE(sh("head -c 100000000 /dev/urandom > " + (dir / "www" / "big").string() +
                   " && head -c 100000 /dev/urandom > " + (dir / "www" / "small").string()));
    ASSERT_TRUE(
        sh("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=203.0.113.1 "
           "-addext subjectAltName=IP:203.0.113.1 -keyout " +
           (dir / "key.pem").string() + " -out " + (dir / "cert.pem").string() + " 2>/dev/null"));
    bigSum = output_of("sha256sum " + (dir / "www" / "big").string() + " | cut -d' ' -f1");
    std::ofstream(dir / "web_server.py") << kestrune::testing::kWebServerScript;
    std::ofstream(dir / "servers.py") << kServers;
    servers =
        std::make_unique<Background>(internet->ExecPrefix() + "python3 " +
                                     (dir / "servers.py").string() + " " + (dir / "www").string());
    for (int i = 0; i < 100 && !fs::exists(dir / "ready"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(fs::exists(dir / "ready"));

    // The engine runs in the client namespace; its adapter takes the half-default routes.
    enter = std::make_unique<EnterNetns>(*client);
    ASSERT_TRUE(enter->Ok());
    config = R"({"log": {"loglevel": "warning"},
      "inbounds": [{"tag": "tun", "protocol": "tun", "settings": {"name": ")" +
             adapter +
             R"(", "MTU": 1500}}],
      "outbounds": [{"tag": "proxy", "protocol": "freedom",
                     "streamSettings": {"sockopt": {"interface": ")" +
             veth + R"("}}},
                    {"tag": "block", "protocol": "blackhole"}]})";
    auto started = runner.Start(config, -1, dir.string());
    ASSERT_TRUE(started.ok()) << started.error().text();
    ASSERT_TRUE(routeIntoAdapter());
  }

  // The adapter's address and the half-default routes, as the service sets them.
  bool routeIntoAdapter() {
    return client
        ->Sh("ip addr add 172.31.255.1/30 dev " + adapter + " && ip link set " + adapter +
             " up && ip route add 0.0.0.0/1 dev " + adapter + " && ip route add 128.0.0.0/1 dev " +
             adapter)
        .ok();
  }

  void TearDown() override {
    (void)runner.Stop();
    enter.reset();
    servers.reset();
    internet.reset();
    client.reset();
    if (!dir.empty()) fs::remove_all(dir);
  }

  // curl inside the client namespace; its output.
  std::string curl(const std::string& args) {
    return output_of(client->ExecPrefix() + "curl -s --no-progress-meter --cacert " +
                     (dir / "cert.pem").string() + " " + args);
  }

  std::string adapter, veth, bigSum, config;
  fs::path dir;
  std::unique_ptr<Netns> client, internet;
  std::unique_ptr<Background> servers;
  std::unique_ptr<EnterNetns> enter;
  Runner runner;
};

TEST_F(TunnelNetnsTest, LargeTransfersArriveIntactAndAreCounted) {
  std::int64_t down0 = runner.TrafficDown(), up0 = runner.TrafficUp();
  EXPECT_EQ(down0, 0);
  EXPECT_EQ(curl("http://198.51.100.1/big | sha256sum | cut -d' ' -f1"), bigSum);
  EXPECT_EQ(curl("https://203.0.113.1/big | sha256sum | cut -d' ' -f1"), bigSum);
  EXPECT_GE(runner.TrafficDown() - down0, 2 * 100000000LL);
  // Uploads come through the adapter as the kernel's large offloaded segments.
  std::string big = (dir / "www" / "big").string();
  EXPECT_EQ(curl("-T " + big + " http://198.51.100.1/upload"), bigSum);
  EXPECT_EQ(curl("-T " + big + " https://203.0.113.1/upload"), bigSum);
  EXPECT_GE(runner.TrafficUp() - up0, 2 * 100000000LL);
}

TEST_F(TunnelNetnsTest, ManyParallelConnectionsAndAbruptCloses) {
  std::string codes = curl("-o /dev/null -w '%{http_code}\\n' --parallel --parallel-max 200 " + [] {
    std::string urls;
    for (int i = 0; i < 200; ++i) urls += "http://198.51.100.1/small ";
    return urls;
  }() + "| grep -c 200");
  EXPECT_EQ(codes, "200");
  // The client gives up in the middle of a download; the server resets another.
  EXPECT_FALSE(sh(client->ExecPrefix() + "curl -s -o /dev/null --max-time 0.5 --limit-rate 10M "
                                         "http://198.51.100.1/big"));
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(
      sh(client->ExecPrefix() + "curl -s -o /dev/null --max-time 10 http://198.51.100.1/reset"));
  // The reset reaches the client as an end of the connection, not as a stall.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // Everything still works afterwards.
  EXPECT_EQ(curl("-o /dev/null -w '%{http_code}' http://198.51.100.1/small"), "200");
}

TEST_F(TunnelNetnsTest, ASlowReaderKeepsMemoryBounded) {
  long before = rssKib();
  // 100 MB offered, about 6 MB read: the rest must wait at the server, not in the engine.
  sh(client->ExecPrefix() +
     "curl -s -o /dev/null --max-time 3 --limit-rate 2M http://198.51.100.1/big");
  long grown = rssKib() - before;
  EXPECT_LT(grown, 48 * 1024) << "RSS grew by " << grown << " KiB";
  EXPECT_EQ(curl("-o /dev/null -w '%{http_code}' http://198.51.100.1/small"), "200");
}

TEST_F(TunnelNetnsTest, UdpRoundTrips) {
  // This thread is in the client namespace: its socket's datagrams go into the adapter.
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(s, 0);
  timeval tv{2, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(7);
  inet_pton(AF_INET, "198.51.100.1", &to.sin_addr);
  int answered = 0;
  for (int i = 0; i < 50; ++i) {
    std::string ping =
        "ping " + std::to_string(i) + std::string(static_cast<std::size_t>(i) * 20, '.');
    sendto(s, ping.data(), ping.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    char buf[2048];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ssize_t n = recvfrom(s, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n > 0 && std::string(buf, static_cast<std::size_t>(n)) == ping &&
        from.sin_addr.s_addr == to.sin_addr.s_addr && from.sin_port == to.sin_port) {
      ++answered;
    }
  }
  close(s);
  EXPECT_EQ(answered, 50);
}

TEST_F(TunnelNetnsTest, ProbeThroughTheProxyOutbound) {
  setenv("KESTRUNE_CA_FILE", (dir / "cert.pem").c_str(), 1);
  setenv("KESTRUNE_PROBE_URL", "https://203.0.113.1/generate_204", 1);
  auto ms = runner.Probe(5000);
  EXPECT_TRUE(ms.ok()) << ms.error().text();
  setenv("KESTRUNE_PROBE_URL", "http://198.51.100.1/forbidden", 1);
  auto forbidden = runner.Probe(5000);
  ASSERT_FALSE(forbidden.ok());
  EXPECT_EQ(forbidden.error().text(), "http://198.51.100.1/forbidden answered 403");
  setenv("KESTRUNE_PROBE_URL", "http://198.51.100.1:81/generate_204", 1);
  auto start = std::chrono::steady_clock::now();
  auto silent = runner.Probe(3000);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(silent.ok());
  EXPECT_EQ(silent.error().text(), "Get \"http://198.51.100.1:81/generate_204\": timed out");
  EXPECT_GE(took, std::chrono::milliseconds(2900));
  EXPECT_LT(took, std::chrono::milliseconds(6000));
  unsetenv("KESTRUNE_PROBE_URL");
  unsetenv("KESTRUNE_CA_FILE");
}

TEST_F(TunnelNetnsTest, StopReleasesTheAdapterAndRestartsCleanly) {
  EXPECT_EQ(curl("-o /dev/null -w '%{http_code}' http://198.51.100.1/small"), "200");
  EXPECT_GT(runner.TrafficDown(), 0);
  // A second start replaces the first instance: a new adapter, counters from zero.
  auto again = runner.Start(config, -1, dir.string());
  ASSERT_TRUE(again.ok()) << again.error().text();
  EXPECT_EQ(runner.TrafficDown(), 0);
  ASSERT_TRUE(routeIntoAdapter());
  EXPECT_EQ(curl("-o /dev/null -w '%{http_code}' http://198.51.100.1/small"), "200");
  EXPECT_GT(runner.TrafficDown(), 0);
  ASSERT_TRUE(runner.Stop().ok());
  EXPECT_EQ(if_nametoindex(adapter.c_str()), 0u);
  EXPECT_EQ(runner.TrafficDown(), 0);
  EXPECT_TRUE(runner.Stop().ok());
}

}  // namespace
}  // namespace kestrune::tunnel
