/*
 * Builds the ordered rule list from the "routing" object and picks an outbound tag for a
 * connection. Creation is all or nothing: the first bad key or rule returns an error and the
 * partly built router is dropped. Selection walks the rules in order and, depending on the
 * strategy, looks up the domain's addresses in the middle of that walk or after it.
 */
#include "core/engine/routing/rule_router.h"

#include "core/common/quote.h"

namespace kestrune::engine::routing {

Result<std::unique_ptr<RuleRouter>> RuleRouter::create(const nlohmann::json& routing,
                                                       RouterOptions options) {
  std::unique_ptr<RuleRouter> router(new RuleRouter());
  router->resolver_ = std::move(options.resolver);
  if (routing.is_null()) return router;
  if (!routing.is_object()) return Error("config: \"routing\" isn't an object");
  for (const auto& [key, v] : routing.items()) {
    if (key == "domainStrategy") {
      if (!v.is_string()) return Error("config: \"domainStrategy\" isn't a string");
      std::string s = normalize_domain(v.get<std::string>());
      if (s == "asis") {
        router->strategy_ = DomainStrategy::AsIs;
      } else if (s == "ipifnonmatch") {
        router->strategy_ = DomainStrategy::IPIfNonMatch;
      } else if (s == "ipondemand") {
        router->strategy_ = DomainStrategy::IPOnDemand;
      } else {
        return Error("config: domain strategy " + quote(v.get<std::string>()) + " isn't supported");
      }
    } else if (key == "rules") {
      if (!v.is_array()) return Error("config: \"rules\" isn't a list");
      // One loader serves all rules of the list and is destroyed when this branch ends, so a Rule
      // must not keep references into it.
      GeoAssets assets(options.assetDirectory);
      std::size_t n = 0;
      for (const auto& r : v) {
        auto rule = parse_rule(r, ++n, assets);
        if (!rule) return Error::wrap("config: ", rule.error());
        router->rules_.push_back(std::move(*rule));
      }
    } else if (key == "balancers" && v.is_array() && v.empty()) {
      // an empty list changes nothing
    } else {
      return Error("config: routing " + quote(key) + " isn't supported");
    }
  }
  return router;
}

// needs_ips can't come back here, because ask_for_ips is false. The pointer refers to a tag inside
// rules_ and is valid only while the router lives.
const std::string* RuleRouter::match(const MatchInput& input) const {
  for (const auto& rule : rules_) {
    if (rule.match(input, false) == Rule::Outcome::yes) return &rule.outboundTag;
  }
  return nullptr;
}

// query is held by reference across suspensions, so the caller must keep it alive until the
// coroutine ends. A sniffed domain takes precedence over the name in the destination.
asio::awaitable<std::string> RuleRouter::select(const RouteQuery& query) {
  const Address& to = query.to.address;
  std::string domain = normalize_domain(query.sniffedDomain ? *query.sniffedDomain : to.domain);
  std::vector<asio::ip::address> ips;
  if (!to.is_domain()) ips.push_back(to.ip);
  MatchInput in{query.inboundTag, query.to.network, query.to.port, domain, ips};
  // A destination given as an address is never looked up, even with a sniffed domain: its ips
  // already holds that address.
  bool can_resolve = resolver_ && !domain.empty() && ips.empty();
  bool resolved = false;
  auto resolve = [&]() -> asio::awaitable<void> {
    // Set before the lookup, so a failed one isn't repeated at the next "ip" rule.
    resolved = true;
    const std::string strategy = "UseIP";  // named: no temporaries inside a co_await
    auto answer = co_await resolver_->lookup(domain, strategy);
    if (answer) ips = std::move(*answer);
    // in.ips is a view, and the assignment above may have replaced the storage it pointed to.
    // After a failed lookup it stays empty and "ip" conditions don't hold.
    in.ips = ips;
  };

  bool on_demand = strategy_ == DomainStrategy::IPOnDemand && can_resolve;
  for (std::size_t i = 0; i < rules_.size(); ++i) {
    auto outcome = rules_[i].match(in, on_demand && !resolved);
    if (outcome == Rule::Outcome::needs_ips) {
      co_await resolve();
      // Only the rule that asked is tested again. Earlier rules keep their verdict, and later ones
      // see the addresses through in.
      outcome = rules_[i].match(in, false);
    }
    if (outcome == Rule::Outcome::yes) co_return rules_[i].outboundTag;
  }
  // IPIfNonMatch: a name that matched nothing is resolved and every rule runs again on its
  // addresses. A destination that already has an address gains nothing from a second pass.
  if (strategy_ == DomainStrategy::IPIfNonMatch && can_resolve) {
    co_await resolve();
    if (!ips.empty()) {
      if (const std::string* tag = match(in)) co_return *tag;
    }
  }
  co_return std::string();
}

}  // namespace kestrune::engine::routing
