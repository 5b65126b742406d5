#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/common/result.h"
#include "core/engine/common/resolver.h"
#include "core/engine/common/router.h"
#include "core/engine/routing/rule.h"

namespace kestrune::engine::routing {

enum class DomainStrategy { AsIs, IPIfNonMatch, IPOnDemand };

struct RouterOptions {
  std::string assetDirectory;          // holds "geosite.dat" and "geoip.dat"
  std::shared_ptr<Resolver> resolver;  // for IPIfNonMatch and IPOnDemand; null: never resolve
};

// The "routing" section: field rules tried in order, the first match wins; no match gives the
// default (an empty tag: the first outbound).
class RuleRouter final : public Router {
 public:
  // routing: the "routing" object (null: no rules). Bad rules fail with "config: ..." errors.
  static Result<std::unique_ptr<RuleRouter>> create(const nlohmann::json& routing,
                                                    RouterOptions options);

  asio::awaitable<std::string> select(const RouteQuery& query) override;

  // The decision for known addresses, without resolving: the matched rule's tag or nullptr.
  const std::string* match(const MatchInput& input) const;

  DomainStrategy strategy() const { return strategy_; }
  std::size_t rule_count() const { return rules_.size(); }

 private:
  RuleRouter() = default;
  DomainStrategy strategy_ = DomainStrategy::AsIs;
  std::vector<Rule> rules_;
  std::shared_ptr<Resolver> resolver_;
};

}  // namespace kestrune::engine::routing
