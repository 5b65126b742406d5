// Cost of vetting a configuration as the app writes it, and of a 1 MiB one.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "core/common/json/encode.h"
#include "core/common/json/parse.h"
#include "core/service/vetting/vet.h"

namespace kestrune::service {
namespace {

// extraRule lands right after the last rule, before the brackets that close the rules, the routing
// section and the whole object. It must be empty or start with a comma, or the text stops being
// JSON.
std::string typicalConfig(const std::string& extraRule) {
  return R"({"log":{"loglevel":"warning","access":"none"},
  "dns":{"servers":["1.1.1.1","8.8.8.8"],"queryStrategy":"UseIPv4"},
  "inbounds":[{"tag":"tun","port":0,"protocol":"tun","settings":{"name":"xray0","MTU":1500},
    "sniffing":{"enabled":true,"destOverride":["http","tls","quic"],"routeOnly":true}}],
  "outbounds":[
    {"protocol":"vless","settings":{"vnext":[{"address":"edge.example.net","port":443,
      "users":[{"id":"0f5d3c1e-1111-2222-3333-444455556666","encryption":"none","flow":"xtls-rprx-vision"}]}]},
     "streamSettings":{"network":"tcp","security":"reality","realitySettings":{"serverName":"www.example.com",
      "fingerprint":"chrome","publicKey":"Zm9vYmFyYmF6cXV4cXV1eGNvcmdlZ3JhdWx0Z2FycGx5","shortId":"0123abcd"}},
     "tag":"proxy"},
    {"tag":"direct","protocol":"freedom"},
    {"tag":"block","protocol":"blackhole"},
    {"tag":"dns-out","protocol":"dns"}],
  "routing":{"domainStrategy":"IPIfNonMatch","rules":[
    {"type":"field","inboundTag":["tun"],"network":"udp","port":53,"outboundTag":"dns-out"},
    {"type":"field","ip":["0.0.0.0/8","10.0.0.0/8","100.64.0.0/10","127.0.0.0/8","169.254.0.0/16",
      "172.16.0.0/12","192.168.0.0/16","224.0.0.0/4","255.255.255.255/32","::1/128","fc00::/7",
      "fe80::/10","ff00::/8"],"outboundTag":"direct"},
    {"type":"field","domain":["geosite:category-ads-all"],"outboundTag":"block"},
    {"type":"field","domain":["geosite:ru"],"outboundTag":"direct"},
    {"type":"field","ip":["geoip:ru"],"outboundTag":"direct"})" +
         extraRule + "]}}";
}

// The typical configuration with one more rule listing domains until the text is 1 MiB.
std::string largeConfig() {
  std::string domains;
  // The size is tested before each append, so the list ends at or just past 1 MiB (1048576 bytes)
  // and the whole text is a little longer. Only entry 0 goes without a leading comma:
  // "full:host-0.example.org","full:host-1.example.org" and so on.
  for (int i = 0; domains.size() < (1u << 20); ++i) {
    domains +=
        (i == 0 ? "\"" : ",\"") + std::string("full:host-") + std::to_string(i) + ".example.org\"";
  }
  return typicalConfig(R"(,{"type":"field","domain":[)" + domains + R"(],"outboundTag":"direct"})");
}

// Answers at once from fixed addresses, so no network lookup is in the measured time. Giving both
// families makes Vet choose between them.
Result<std::vector<asio::ip::address>> answer(const Context&, const std::string&) {
  return std::vector<asio::ip::address>{asio::ip::make_address("203.0.113.10"),
                                        asio::ip::make_address("2001:db8::10")};
}

// The text and the resolver are ready before the loop starts, so only Vet is timed.
void run(benchmark::State& state, const std::string& config) {
  Resolver resolver = answer;
  for (auto _ : state) {
    auto out = Vet(Context::background(), config, "Kestrune", "eth0", resolver);
    if (!out) {
      // SkipWithError marks the run as failed but doesn't leave the loop; the break does that.
      state.SkipWithError(out.error().text().c_str());
      break;
    }
    benchmark::DoNotOptimize(out);
  }
  // Bytes per second come from the input size, which lets the small and the 1 MiB configuration be
  // compared.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * config.size()));
  state.counters["input_bytes"] = static_cast<double>(config.size());
}

void BM_VetTypical(benchmark::State& state) { run(state, typicalConfig("")); }
void BM_Vet1MiB(benchmark::State& state) { run(state, largeConfig()); }

// Where the time goes: reading into our tree, writing it, and nlohmann's own tree for reference.
void BM_TreeRead1MiB(benchmark::State& state) {
  // Built once outside the loop, since making the text would otherwise count as reading time.
  const std::string config = largeConfig();
  for (auto _ : state) benchmark::DoNotOptimize(json::parse(config));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * config.size()));
}
void BM_TreeWrite1MiB(benchmark::State& state) {
  const std::string config = largeConfig();
  // Parsed once before the timing and copied out of the temporary result, so the loop measures
  // encoding alone.
  const json::Value tree = *json::parse(config);
  for (auto _ : state) benchmark::DoNotOptimize(json::encode(tree));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * config.size()));
}
// Reads the same text as BM_TreeRead1MiB, so the two rates can be compared directly.
void BM_NlohmannRead1MiB(benchmark::State& state) {
  const std::string config = largeConfig();
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(config));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * config.size()));
}

BENCHMARK(BM_VetTypical);
// The 1 MiB runs are shown in milliseconds; the typical one keeps the library's default of
// nanoseconds.
BENCHMARK(BM_Vet1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeRead1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeWrite1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannRead1MiB)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrune::service

BENCHMARK_MAIN();
