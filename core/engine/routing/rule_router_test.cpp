/*
 * Checks the router through its public calls, from JSON text to the selected tag. Small geo files
 * are written to a temporary directory and names are answered by an in-memory resolver, so the
 * tests need neither real lists nor a network. A test builds a router, makes queries with the
 * helpers and runs the select coroutine to its end on a private io_context. An empty tag in an
 * expectation means that no rule matched.
 */
#include "core/engine/routing/rule_router.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <filesystem>
#include <fstream>
#include <map>

#include "core/engine/routing/geodata.h"

namespace kestrune::engine::routing {
namespace {

using nlohmann::json;

// A temporary asset directory with small lists.
class Assets {
 public:
  // The seed and the object's address go into the directory name to keep fixtures that exist at
  // the same time apart. Both files hold two lists, made by joining the output of two writer
  // calls.
  Assets() {
    dir_ =
        std::filesystem::temp_directory_path() /
        ("kestrune-routing-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    std::filesystem::create_directories(dir_);
    write("geosite.dat",
          write_geosite(GeoSite{"CATEGORY-ADS-ALL",
                                {{DomainKind::subdomain, "doubleclick.net", {"ads"}},
                                 {DomainKind::full, "ads.apple.example", {"ads"}}}}) +
              write_geosite(GeoSite{"RU",
                                    {{DomainKind::subdomain, "yandex.ru", {}},
                                     {DomainKind::subdomain, "mail.ru", {"ads"}}}}));
    write("geoip.dat",
          write_geoip(GeoIp{"RU", {{std::string("\x05\x03\x00\x00", 4), 16}}, false}) +
              write_geoip(GeoIp{"NOTLAN", {{std::string("\x0a\x00\x00\x00", 4), 8}}, true}));
  }
  // Tests declare Assets before the router, so the directory is still there while create reads the
  // lists.
  ~Assets() { std::filesystem::remove_all(dir_); }
  std::string path() const { return dir_.string(); }

 private:
  void write(const std::string& name, const std::string& data) {
    // The temporary stream is closed at the end of this statement, so the data is on disk before a
    // router reads it. Binary mode keeps newline translation from altering the bytes.
    std::ofstream(dir_ / name, std::ios::binary) << data;
  }
  std::filesystem::path dir_;
};

// Answers by exact name from a map and ignores the strategy argument. calls also counts failed
// lookups, so a test can prove that none took place.
class FakeResolver : public Resolver {
 public:
  std::map<std::string, std::vector<asio::ip::address>> answers;
  int calls = 0;
  asio::awaitable<Result<std::vector<asio::ip::address>>> lookup(const std::string& name,
                                                                 const std::string&) override {
    ++calls;
    auto it = answers.find(name);
    if (it == answers.end()) co_return Error("no such name");
    co_return it->second;
  }
};

// q is a by-value parameter because select keeps a reference to it; it lives until the result is
// taken. run returns once the coroutine has finished, and get rethrows an exception that escaped
// it.
std::string run_select(Router& router, RouteQuery q) {
  asio::io_context io;
  auto f = asio::co_spawn(io, router.select(q), asio::use_future);
  io.run();
  return f.get();
}

// The address is fixed and sniffed only adds a domain, so these queries can satisfy "ip" and
// "domain" conditions together without a lookup.
RouteQuery to_ip(const char* ip, std::uint16_t port, Network net = Network::tcp,
                 std::optional<std::string> sniffed = {}) {
  return RouteQuery{"tun", Destination{net, Address::of_ip(asio::ip::make_address(ip)), port},
                    std::move(sniffed)};
}

// No address is known here, so an "ip" condition can hold only after a lookup.
RouteQuery to_name(const char* name, std::uint16_t port) {
  return RouteQuery{"tun", Destination{Network::tcp, Address::of_domain(name), port}, {}};
}

// The rule list the app writes, with both kinds of direct lists and ad blocking on.
json app_routing() {
  // The list names are in lower case while Assets stores them in upper case, so these rules also
  // depend on a lookup that ignores case.
  return json::parse(R"({
    "domainStrategy": "IPIfNonMatch",
    "rules": [
      {"type": "field", "inboundTag": ["tun"], "network": "udp", "port": 53, "outboundTag": "dns-out"},
      {"type": "field", "ip": ["0.0.0.0/8", "10.0.0.0/8", "100.64.0.0/10", "127.0.0.0/8",
        "169.254.0.0/16", "172.16.0.0/12", "192.168.0.0/16", "224.0.0.0/4", "255.255.255.255/32",
        "::1/128", "fc00::/7", "fe80::/10", "ff00::/8"], "outboundTag": "direct"},
      {"type": "field", "domain": ["geosite:category-ads-all"], "outboundTag": "block"},
      {"type": "field", "domain": ["geosite:ru"], "outboundTag": "direct"},
      {"type": "field", "ip": ["geoip:ru"], "outboundTag": "direct"}
    ]})");
}

TEST(RuleRouter, TheAppsRulesInOrder) {
  Assets assets;
  auto resolver = std::make_shared<FakeResolver>();
  resolver->answers["shop.yandex.example"] = {asio::ip::make_address("5.3.1.1")};
  auto router = RuleRouter::create(app_routing(), {assets.path(), resolver});
  ASSERT_TRUE(router) << router.error().text();
  struct Case {
    RouteQuery q;
    const char* tag;
  } cases[] = {
      {to_ip("1.1.1.1", 53, Network::udp), "dns-out"},
      {to_ip("1.1.1.1", 53, Network::tcp), ""},          // rule 1 wants udp
      {to_ip("10.0.0.1", 53, Network::udp), "dns-out"},  // the first match wins
      {to_ip("192.168.3.4", 443), "direct"},
      {to_ip("fe80::1", 443), "direct"},
      {to_ip("5.3.200.1", 443), "direct"},  // geoip:ru
      {to_ip("8.8.4.4", 443, Network::tcp, "stats.doubleclick.net"), "block"},
      {to_ip("8.8.4.4", 443, Network::tcp, "apple.example"), ""},  // only the ad name is listed
      {to_ip("8.8.4.4", 443, Network::tcp, "music.YANDEX.ru"), "direct"},
      {to_ip("10.1.1.1", 443, Network::tcp, "doubleclick.net"), "direct"},  // rule 2 comes first
      {to_name("shop.yandex.example", 443), "direct"},  // IPIfNonMatch resolves into geoip:ru
      {to_name("unknown.example", 443), ""},
  };
  for (auto& c : cases) {
    EXPECT_EQ(run_select(**router, c.q), c.tag) << c.q.to.to_string();
  }
}

// The first rule carries all five conditions, and the queries break one or more of them at a time.
// The second needs only port 8080, so a result of "b" shows that the first was passed over and the
// walk went on.
TEST(RuleRouter, ConditionsOfARuleAreAnded) {
  Assets assets;
  auto router = RuleRouter::create(json::parse(R"({"rules": [
      {"inboundTag": "tun", "network": "tcp,udp", "port": "443,8000-8080",
       "domain": ["domain:example.com", "keyword:cdn"], "ip": ["203.0.113.0/24"], "outboundTag": "a"},
      {"port": 8080, "outboundTag": "b"}]})"),
                                   {assets.path(), nullptr});
  ASSERT_TRUE(router) << router.error().text();
  // Holds on all counts: udp is in the mask 3, 443 is listed, and the name is under example.com.
  EXPECT_EQ(run_select(**router, to_ip("203.0.113.5", 443, Network::udp, "www.example.com")), "a");
  EXPECT_EQ(run_select(**router, to_ip("203.0.113.5", 8080, Network::tcp, "mycdn.io")), "a");
  EXPECT_EQ(run_select(**router, to_ip("203.0.114.5", 8080, Network::tcp, "mycdn.io")), "b");
  EXPECT_EQ(run_select(**router, to_ip("203.0.113.5", 8080, Network::tcp, "other.io")), "b");
  // Without a sniffed name the domain is empty, which fails a "domain" condition, and 443 isn't
  // the port of the second rule.
  EXPECT_EQ(run_select(**router, to_ip("203.0.113.5", 443, Network::tcp)), "");
  RouteQuery other_inbound = to_ip("203.0.113.5", 443, Network::tcp, "example.com");
  other_inbound.inboundTag = "socks";
  EXPECT_EQ(run_select(**router, other_inbound), "");
}

// Covers the three ways a list is narrowed or turned around: an attribute, a "!" in the rule and
// the reverse flag in the file.
TEST(RuleRouter, NegationAttributesAndReverseLists) {
  Assets assets;
  auto router = RuleRouter::create(json::parse(R"({"rules": [
      {"domain": ["geosite:ru@ads"], "outboundTag": "ads"},
      {"ip": ["!geoip:ru"], "network": "udp", "outboundTag": "not-ru"},
      {"ip": ["geoip:notlan"], "outboundTag": "reversed"}]})"),
                                   {assets.path(), nullptr});
  ASSERT_TRUE(router) << router.error().text();
  EXPECT_EQ(run_select(**router, to_ip("5.3.0.1", 80, Network::tcp, "mail.ru")), "ads");
  EXPECT_EQ(run_select(**router, to_ip("5.3.0.1", 80, Network::tcp, "yandex.ru")), "reversed");
  EXPECT_EQ(run_select(**router, to_ip("5.3.0.1", 80, Network::udp)), "reversed");
  EXPECT_EQ(run_select(**router, to_ip("9.9.9.9", 80, Network::udp)), "not-ru");
  EXPECT_EQ(run_select(**router, to_ip("10.0.0.1", 80, Network::tcp)), "");
}

// The "ip" rule stands between two domain rules, so the moment of the lookup decides which tag
// named.example gets.
TEST(RuleRouter, DomainStrategies) {
  Assets assets;
  const char* rules = R"([{"domain": ["full:never.example"], "outboundTag": "n"},
                          {"ip": ["198.51.100.0/24"], "outboundTag": "ip"},
                          {"domain": ["named.example"], "outboundTag": "name"}])";
  for (const char* strategy : {"AsIs", "IPIfNonMatch", "IPOnDemand"}) {
    // A new resolver for each strategy keeps the call counts separate.
    auto resolver = std::make_shared<FakeResolver>();
    resolver->answers["named.example"] = {asio::ip::make_address("198.51.100.7")};
    resolver->answers["other.example"] = {asio::ip::make_address("198.51.100.8")};
    json routing = {{"domainStrategy", strategy}, {"rules", json::parse(rules)}};
    auto router = RuleRouter::create(routing, {assets.path(), resolver});
    ASSERT_TRUE(router) << router.error().text();
    // As a std::string, == below compares the text and not pointers.
    std::string s = strategy;
    // IPOnDemand resolves at the "ip" rule; the others reach the domain rule first.
    EXPECT_EQ(run_select(**router, to_name("named.example", 80)), s == "IPOnDemand" ? "ip" : "name")
        << s;
    EXPECT_EQ(run_select(**router, to_name("other.example", 80)), s == "AsIs" ? "" : "ip") << s;
    EXPECT_EQ(run_select(**router, to_name("missing.example", 80)), "") << s;
    // A destination that is an address never needs a lookup.
    int before = resolver->calls;
    // The sniffed name would be a reason to resolve, but the known address rules it out under all
    // three strategies.
    EXPECT_EQ(run_select(**router, to_ip("9.9.9.9", 80, Network::tcp, "x.example")), "") << s;
    EXPECT_EQ(resolver->calls, before) << s;
  }
}

// The texts are valid JSON, so json::parse succeeds and the failure has to come from create.
TEST(RuleRouter, ConfigErrors) {
  Assets assets;
  const char* bad[] = {
      R"({"domainStrategy": "Sometimes"})",
      R"({"rules": {}})",
      R"({"rules": [{"port": 53}]})",
      R"({"rules": [{"outboundTag": "x"}]})",
      R"({"rules": [{"type": "chinaip", "port": 53, "outboundTag": "x"}]})",
      R"({"rules": [{"port": "99999", "outboundTag": "x"}]})",
      R"({"rules": [{"network": "sctp", "outboundTag": "x"}]})",
      R"({"rules": [{"ip": ["10.0.0.0/40"], "outboundTag": "x"}]})",
      R"({"rules": [{"ip": ["geoip:xx"], "outboundTag": "x"}]})",
      R"({"rules": [{"domain": ["geosite:absent"], "outboundTag": "x"}]})",
      R"({"rules": [{"domain": ["regexp:("], "outboundTag": "x"}]})",
      R"({"rules": [{"domain": ["full:"], "outboundTag": "x"}]})",
      R"({"rules": [{"domain": [5], "outboundTag": "x"}]})",
      R"({"rules": [{"source": ["10.0.0.1"], "outboundTag": "x"}]})",
      R"({"rules": [{"domain": ["ext:file.dat:x"], "outboundTag": "x"}]})",
      R"({"balancers": [{"tag": "b"}]})",
  };
  for (const char* text : bad) {
    auto router = RuleRouter::create(json::parse(text), {assets.path(), nullptr});
    ASSERT_FALSE(router) << text;
    // rfind with position 0 can only match at the start, which makes this a prefix test.
    EXPECT_EQ(router.error().text().rfind("config: ", 0), 0u) << router.error().text();
  }
  auto missing_dir = RuleRouter::create(json::parse(R"({"rules": [{"ip": ["geoip:ru"],
      "outboundTag": "x"}]})"),
                                        {"/nonexistent-kestrune", nullptr});
  ASSERT_FALSE(missing_dir);
  // The full text shows how the layers add up: "config: " from create, "rule 1: " from parse_rule,
  // and then the asset error.
  EXPECT_EQ(missing_dir.error().text(), "config: rule 1: geoip.dat can't be read");
  // Null routing returns before any asset is read, so empty options are enough.
  EXPECT_TRUE(RuleRouter::create(nullptr, {}));
}

}  // namespace
}  // namespace kestrune::engine::routing
