// The engine with the app's own configuration shape, in namespaces made by the test:
//   client namespace: the TUN adapter (half-default routes) and the engine, whose outbounds are
//     bound to a veth into
//   internet namespace: 1.1.1.1 (dnsmasq), web servers on test addresses and on an address of
//     the compiled Russian list.
// Every outbound is counted, so each check can tell which one a connection took.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/engine/instance/instance.h"
#include "core/engine/stats/stats.h"
#include "core/engine/testing/shell.h"
#include "core/testing/netns.h"

namespace kestrune::engine {
namespace {

namespace fs = std::filesystem;
using kestrune::testing::EnterNetns;
using kestrune::testing::Netns;
using testing::Background;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class RoutingNetns : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = kestrune::testing::NetnsUnavailable()) GTEST_SKIP() << *why;
    fs::path lists = KESTRUNE_GEODATA_DIR;
    for (const char* f :
         {"geosite-category-ads-all.dat", "geosite-category-ru.dat", "geoip-ru.dat"}) {
      ASSERT_TRUE(fs::exists(lists / f)) << "no compiled list " << (lists / f);
    }
    tag_ = std::to_string(getpid() % 100000);
    dir_ = fs::temp_directory_path() / ("kestrune-rnt-" + tag_);
    fs::create_directories(dir_ / "assets");
    fs::create_directories(dir_ / "www");
    std::ofstream(dir_ / "assets" / "geosite.dat", std::ios::binary)
        << slurp(lists / "geosite-category-ads-all.dat")
        << slurp(lists / "geosite-category-ru.dat");
    std::ofstream(dir_ / "assets" / "geoip.dat", std::ios::binary) << slurp(lists / "geoip-ru.dat");
    std::ofstream(dir_ / "www" / "index.html") << "hello from the internet\n";

    auto net = kestrune::testing::CreateClientAndInternet("krc", "kri");
    ASSERT_TRUE(net.ok()) << net.error().text();
    client_ = std::move(net->client);
    internet_ = std::move(net->internet);
    veth_ = net->ClientVeth;
    ASSERT_TRUE(
        internet_->Sh("for a in 1.1.1.1 203.0.113.30 2.56.24.1; do ip addr add $a/32 dev lo; done")
            .ok());
    ASSERT_TRUE(
        testing::sh("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=test -keyout " +
                    (dir_ / "key.pem").string() + " -out " + (dir_ / "cert.pem").string() +
                    " >/dev/null 2>&1"));
    dns_log_ = dir_ / "dnsmasq.log";
    servers_.push_back(std::make_unique<Background>(
        internet_->ExecPrefix() +
        "dnsmasq -k --no-resolv --no-hosts --bind-interfaces --listen-address=1.1.1.1 "
        "--address=/dns-check.example/203.0.113.44 --address=/pinned.example/203.0.113.99 "
        "--log-queries --log-facility=" +
        dns_log_.string() + " --pid-file=" + (dir_ / "dnsmasq.pid").string()));
    servers_.push_back(std::make_unique<Background>(
        internet_->ExecPrefix() + "python3 -m http.server 80 --bind 0.0.0.0 --directory " +
        (dir_ / "www").string() + " >/dev/null 2>&1"));
    servers_.push_back(std::make_unique<Background>(
        internet_->ExecPrefix() + "openssl s_server -quiet -accept 443 -www -cert " +
        (dir_ / "cert.pem").string() + " -key " + (dir_ / "key.pem").string() +
        " >/dev/null 2>&1"));
    bool ready = false;
    for (int i = 0; i < 200 && !ready; ++i) {
      ready = internet_
                  ->Sh(
                      "ss -ltn | grep -q \":443 \" && ss -ltn | grep -q \":80 \" && "
                      "ss -lun | grep -q \"1.1.1.1:53 \"")
                  .ok();
      if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(ready) << "the test internet's servers did not start";
  }

  void TearDown() override {
    if (instance_) (void)instance_->close();
    instance_.reset();
    servers_.clear();
    client_.reset();
    internet_.reset();
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // The configuration the app writes (its four outbounds and rules 1 to 5), with the outbounds
  // bound to the veth as the service binds them to the physical interface.
  std::string config_text() const {
    const std::string bind = R"("streamSettings": {"sockopt": {"interface": ")" + veth_ + R"("}})";
    return R"({
      "log": {"loglevel": "warning", "access": "none", "dnsLog": false},
      "dns": {"servers": ["1.1.1.1", "8.8.8.8"], "queryStrategy": "UseIPv4",
              "hosts": {"pinned.example": ["203.0.113.77"]}},
      "inbounds": [{"tag": "tun", "port": 0, "protocol": "tun",
                    "settings": {"name": "krt)" +
           tag_ + R"(", "MTU": 1500},
                    "sniffing": {"enabled": true, "destOverride": ["http", "tls", "quic"], "routeOnly": true}}],
      "outbounds": [
        {"tag": "proxy", "protocol": "freedom", )" +
           bind + R"(},
        {"tag": "direct", "protocol": "freedom", )" +
           bind + R"(},
        {"tag": "block", "protocol": "blackhole"},
        {"tag": "dns-out", "protocol": "dns", )" +
           bind + R"(}],
      "routing": {"domainStrategy": "IPIfNonMatch", "rules": [
        {"type": "field", "inboundTag": ["tun"], "network": "udp", "port": 53, "outboundTag": "dns-out"},
        {"type": "field", "ip": ["0.0.0.0/8", "10.0.0.0/8", "100.64.0.0/10", "127.0.0.0/8",
          "169.254.0.0/16", "172.16.0.0/12", "192.168.0.0/16", "224.0.0.0/4", "255.255.255.255/32",
          "::1/128", "fc00::/7", "fe80::/10", "ff00::/8"], "outboundTag": "direct"},
        {"type": "field", "domain": ["geosite:category-ads-all"], "outboundTag": "block"},
        {"type": "field", "domain": ["geosite:category-ru"], "outboundTag": "direct"},
        {"type": "field", "ip": ["geoip:ru"], "outboundTag": "direct"}]}
    })";
  }

  void start_engine() {
    std::string text = config_text();
    auto cfg = config::load(text);
    ASSERT_TRUE(cfg.ok()) << cfg.error().text();
    cfg->stats = config::StatsConfig{};
    cfg->policy = config::PolicyConfig{true, true};
    // The instance wires itself as the tunnel runner starts it: its own DNS from "dns" (asking
    // its servers through the routing), the rules with the lists from the asset directory, the
    // sniffers of "destOverride" and the real "dns" outbound.
    instance::InstanceOptions options;
    options.assetDirectory = (dir_ / "assets").string();
    {
      // The engine's threads and sockets live in the client namespace.
      EnterNetns enter(*client_);
      ASSERT_TRUE(enter.Ok());
      auto inst = instance::Instance::create(std::move(*cfg), std::move(options));
      ASSERT_TRUE(inst.ok()) << inst.error().text();
      instance_ = std::move(*inst);
      ASSERT_TRUE(instance_->start().ok());
    }
    const std::string tun = "krt" + tag_;
    ASSERT_TRUE(client_
                    ->Sh("ip addr add 172.19.0.1/30 dev " + tun + " && ip link set " + tun +
                         " up && ip route add 0.0.0.0/1 dev " + tun +
                         " && ip route add 128.0.0.0/1 dev " + tun)
                    .ok());
  }

  std::int64_t sent(const std::string& tag) const {
    auto* c = instance_->stats()->find(stats::outbound_uplink(tag));
    return c ? c->value() : 0;
  }
  struct Counts {
    std::int64_t proxy, direct, block;
  };
  Counts counts() const { return {sent("proxy"), sent("direct"), sent("block")}; }

  // The counters once the bytes of earlier connections (a TLS close arriving after curl has
  // exited) have been counted: the same figures twice, 50 ms apart, or after two seconds.
  Counts settled_counts() const {
    Counts last = counts();
    for (int i = 0; i < 40; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      Counts now = counts();
      if (now.proxy == last.proxy && now.direct == last.direct && now.block == last.block) break;
      last = now;
    }
    return last;
  }

  // A command in the client namespace, with the outbound whose counter grew.
  std::string through(const std::string& command, bool& succeeded) {
    Counts before = settled_counts();
    succeeded = client_->Sh(command).ok();
    Counts after = counts();
    std::string took;
    if (after.proxy > before.proxy) took += "proxy";
    if (after.direct > before.direct) took += "direct";
    if (after.block > before.block) took += "block";
    return took.empty() ? "none" : took;
  }

  // One DNS question to 1.1.1.1 from the client namespace: the addresses answered.
  std::string ask(const std::string& name, int type) {
    std::string script =
        "import socket,struct,sys\n"
        "q=struct.pack('>HHHHHH',7,256,1,0,0,0)+b''.join(bytes([len(l)])+l.encode() for l in "
        "sys.argv[1].split('.'))+b'\\0'+struct.pack('>HH',int(sys.argv[2]),1)\n"
        "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM);s.settimeout(5);s.sendto(q,('1.1.1.1',"
        "53))\n"
        "r=s.recv(4096);n=struct.unpack('>H',r[6:8])[0];i=len(q);out=[]\n"
        "for _ in range(n):\n"
        "  t,c,ttl,l=struct.unpack('>HHIH',r[i+2:i+12]);d=r[i+12:i+12+l];i+=12+l\n"
        "  out.append(socket.inet_ntop(socket.AF_INET if t==1 else socket.AF_INET6,d))\n"
        "print(' '.join(out) if out else 'none')\n";
    std::ofstream(dir_ / "ask.py") << script;
    std::string out = (dir_ / ("answer-" + name)).string();
    if (!client_
             ->Sh("python3 " + (dir_ / "ask.py").string() + " " + name + " " +
                  std::to_string(type) + " > " + out)
             .ok()) {
      return "failed";
    }
    std::string a = slurp(out);
    while (!a.empty() && a.back() == '\n') a.pop_back();
    return a;
  }

  std::string tag_, veth_;
  fs::path dir_, dns_log_;
  std::unique_ptr<Netns> client_, internet_;
  std::vector<std::unique_ptr<Background>> servers_;
  std::unique_ptr<instance::Instance> instance_;
};

TEST_F(RoutingNetns, TheAppsRulesRouteByListsNamesAndAddresses) {
  start_engine();
  ASSERT_TRUE(instance_);
  const std::string curl = "curl -sk -o /dev/null --max-time 5 ";
  bool ok = false;
  // HTTPS by its server name: the ad name is blocked, its apple.com and amazon.com neighbours
  // are not; a name of the Russian list goes direct. The address is the same every time.
  EXPECT_EQ(through(curl + "--resolve pagead2.googlesyndication.com:443:203.0.113.30 "
                           "https://pagead2.googlesyndication.com/",
                    ok),
            "none");
  EXPECT_FALSE(ok);  // the blackhole closed it, and nothing left through proxy or direct
  EXPECT_EQ(through(curl + "--resolve www.apple.com:443:203.0.113.30 https://www.apple.com/", ok),
            "proxy");
  EXPECT_TRUE(ok);
  EXPECT_EQ(through(curl + "--resolve amazon.com:443:203.0.113.30 https://amazon.com/", ok),
            "proxy");
  EXPECT_TRUE(ok);
  EXPECT_EQ(through(curl + "--resolve vk.com:443:203.0.113.30 https://vk.com/", ok), "direct");
  EXPECT_TRUE(ok);
  // Plain HTTP by its Host header, and an address of the Russian address list.
  EXPECT_EQ(through(curl + "-H Host:m.vk.com http://203.0.113.30/", ok), "direct");
  EXPECT_TRUE(ok);
  EXPECT_EQ(through(curl + "http://203.0.113.30/", ok), "proxy");
  EXPECT_TRUE(ok);
  EXPECT_EQ(through(curl + "http://2.56.24.1/", ok), "direct");
  EXPECT_TRUE(ok);
}

TEST_F(RoutingNetns, DnsThroughTheTunnel) {
  start_engine();
  ASSERT_TRUE(instance_);
  // Answered by the test internet's own 1.1.1.1, reached through the proxy.
  auto before = counts();
  EXPECT_EQ(ask("dns-check.example", 1), "203.0.113.44");
  EXPECT_GT(counts().proxy, before.proxy);
  EXPECT_EQ(ask("dns-check.example", 28), "none");  // UseIPv4
  // A pinned host answers from "hosts", and no query for it reaches the server.
  EXPECT_EQ(ask("pinned.example", 1), "203.0.113.77");
  EXPECT_EQ(slurp(dns_log_).find("pinned.example"), std::string::npos);
  EXPECT_NE(slurp(dns_log_).find("dns-check.example"), std::string::npos);
}

}  // namespace
}  // namespace kestrune::engine
