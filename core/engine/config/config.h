#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/result.h"
#include "core/engine/common/outbound.h"

namespace kestrune::engine::config {

struct LogConfig {
  std::string loglevel = "warning";
  std::string access;
  bool dnsLog = false;
};

struct DnsConfig {
  std::vector<std::string> servers;                       // addresses, in order
  std::map<std::string, std::vector<std::string>> hosts;  // name → addresses (or names)
  std::string queryStrategy = "UseIP";
};

struct SniffingConfig {
  bool enabled = false;
  std::vector<std::string> destOverride;  // "http", "tls", "quic"
  bool routeOnly = false;
};

struct TunInboundConfig {
  std::string tag;
  std::string name;
  int mtu = 1500;
  SniffingConfig sniffing;
};

// Statistics and the policy switches that make outbounds count. A loaded configuration never
// has them: the runner adds them when it wants the counters.
struct StatsConfig {};
struct PolicyConfig {
  bool statsOutboundUplink = false;
  bool statsOutboundDownlink = false;
};

struct Config {
  LogConfig log;
  DnsConfig dns;
  TunInboundConfig inbound;
  std::vector<OutboundConfig> outbounds;
  nlohmann::json routing = nlohmann::json::object();  // read by the router
  std::optional<StatsConfig> stats;
  std::optional<PolicyConfig> policy;
};

// Loads the engine configuration text. Errors read "config: ...".
Result<Config> load(std::string_view text);

}  // namespace kestrune::engine::config
