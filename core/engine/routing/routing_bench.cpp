// The cost of one routing decision with the ads list and a country list loaded, and the memory
// those lists take once loaded.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/engine/routing/rule_router.h"

namespace fs = std::filesystem;
using kestrune::engine::Network;
using namespace kestrune::engine::routing;

namespace {

const char* kAdsList = "geosite-category-ads-all.dat";
// Optional: without this file loaded() uses the other two lists and drops the rule that needs it.
const char* kCountrySite = "geosite-category-ru.dat";
const char* kCountryIp = "geoip-ru.dat";

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Loaded {
  // Stays null when a required list is absent or RuleRouter::create fails, so decide tests it
  // before use.
  std::unique_ptr<RuleRouter> router;
  std::size_t bytes = 0;
};

// The static is built on the first call and reused by the later benchmarks, so loading is tried
// once per process, even if it fails.
Loaded& loaded() {
  static Loaded l = [] {
    Loaded out;
    fs::path src = KESTRUNE_GEODATA_DIR;
    if (!fs::exists(src / kAdsList) || !fs::exists(src / kCountryIp)) {
      std::fprintf(stderr, "no compiled lists in %s: build the geodata target first\n",
                   src.c_str());
      return out;
    }
    // The process id keeps runs at the same time from writing into each other's directory.
    fs::path dir = fs::temp_directory_path() / ("kestrune-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // Each stream is a temporary that closes at the end of its statement, so the files are
    // complete before create reads them. The two site lists are written back to back, since
    // serialized protobuf messages can be joined that way.
    std::ofstream(dir / "geosite.dat", std::ios::binary)
        << slurp(src / kAdsList)
        << (fs::exists(src / kCountrySite) ? slurp(src / kCountrySite) : "");
    std::ofstream(dir / "geoip.dat", std::ios::binary) << slurp(src / kCountryIp);
    auto routing = nlohmann::json::parse(R"({
      "domainStrategy": "IPIfNonMatch",
      "rules": [
        {"type": "field", "inboundTag": ["tun"], "network": "udp", "port": 53, "outboundTag": "dns-out"},
        {"type": "field", "ip": ["0.0.0.0/8", "10.0.0.0/8", "100.64.0.0/10", "127.0.0.0/8",
          "169.254.0.0/16", "172.16.0.0/12", "192.168.0.0/16", "224.0.0.0/4",
          "255.255.255.255/32", "::1/128", "fc00::/7", "fe80::/10", "ff00::/8"],
          "outboundTag": "direct"},
        {"type": "field", "domain": ["geosite:category-ads-all"], "outboundTag": "block"},
        {"type": "field", "domain": ["geosite:category-ru"], "outboundTag": "direct"},
        {"type": "field", "ip": ["geoip:ru"], "outboundTag": "direct"}
      ]})");
    // Index 3, counted from zero, is the geosite:category-ru rule, whose list geosite.dat lacks in
    // this case. Adding or moving a rule above it changes the index.
    if (!fs::exists(src / kCountrySite)) routing["rules"].erase(3);
    std::size_t before = mallinfo2().uordblks;
    auto r = RuleRouter::create(routing, {dir.string(), nullptr});
    std::size_t after = mallinfo2().uordblks;
    // Runs before r is checked, so a failed create leaves no directory behind either.
    fs::remove_all(dir);
    if (!r) {
      std::fprintf(stderr, "%s\n", r.error().text().c_str());
      return out;
    }
    out.router = std::move(*r);
    out.bytes = after - before;
    std::printf("lists loaded: %s, %s, %s; routing tables: %.1f KiB in memory\n", kAdsList,
                kCountrySite, kCountryIp, out.bytes / 1024.0);
    return out;
  }();
  return l;
}

void decide(benchmark::State& state, const char* ip, const char* domain) {
  // Called ahead of the timed loop, so the first benchmark isn't charged for loading the lists.
  auto& l = loaded();
  if (!l.router) {
    state.SkipWithError("lists not available");
    return;
  }
  asio::ip::address addr[] = {asio::ip::make_address(ip)};
  std::string name = normalize_domain(domain);
  // TCP to port 443 keeps the first rule, for UDP port 53, from applying, so the decision falls to
  // the rules after it.
  MatchInput in{"tun", Network::tcp, 443, name, addr};
  for (auto _ : state) {
    benchmark::DoNotOptimize(l.router->match(in));
  }
  state.counters["list_KiB"] = l.bytes / 1024.0;
}

}  // namespace

BENCHMARK_CAPTURE(decide, private_ip, "192.168.1.10", "");
BENCHMARK_CAPTURE(decide, ad_domain, "203.0.113.9", "pagead2.googlesyndication.com");
BENCHMARK_CAPTURE(decide, country_ip, "77.88.55.88", "");
BENCHMARK_CAPTURE(decide, unmatched_domain, "203.0.113.9", "www.some-shop.example.com");
BENCHMARK_CAPTURE(decide, unmatched_ip_only, "203.0.113.9", "");

BENCHMARK_MAIN();
