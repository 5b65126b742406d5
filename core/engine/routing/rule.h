#pragma once

#include <asio/ip/address.hpp>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/result.h"
#include "core/engine/common/destination.h"
#include "core/engine/routing/domain_matcher.h"
#include "core/engine/routing/geo_assets.h"
#include "core/engine/routing/ip_matcher.h"
#include "core/engine/routing/port_list.h"

namespace kestrune::engine::routing {

// What a rule looks at. domain is normalized (normalize_domain) and may be empty; ips are the
// destination's addresses when known.
struct MatchInput {
  std::string_view inboundTag;
  Network network = Network::tcp;
  std::uint16_t port = 0;
  std::string_view domain;
  std::span<const asio::ip::address> ips;
};

// The "ip" condition: a set of blocks plus blocks negated with "!" (each matches every address
// outside it).
struct IpCondition {
  IpMatcher positive;
  std::vector<IpMatcher> negated;
  bool match(std::span<const asio::ip::address> ips) const;
};

// One field rule: every condition present must hold.
struct Rule {
  std::string outboundTag;
  std::optional<std::vector<std::string>> inboundTags;
  std::optional<unsigned> networks;  // bit 0 tcp, bit 1 udp
  std::optional<PortList> port;
  std::unique_ptr<DomainMatcher> domain;
  std::unique_ptr<IpCondition> ip;

  enum class Outcome { no, yes, needs_ips };
  // needs_ips: an "ip" condition was reached while ips is empty and a domain is known (so a
  // resolver could give addresses) and ask_for_ips is set.
  Outcome match(const MatchInput& in, bool ask_for_ips) const;
};

// Decodes one element of "rules"; errors read "rule N: ..." (N from 1).
Result<Rule> parse_rule(const nlohmann::json& value, std::size_t number, GeoAssets& assets);

}  // namespace kestrune::engine::routing
