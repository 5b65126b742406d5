/*
 * Resolves names from a table filled once in the constructor, without asking a server. The
 * constructor and lookup both fold names through lower(), and must go on doing so for keys to
 * match.
 */
#include "core/engine/instance/hosts_resolver.h"

#include <algorithm>

namespace kestrune::engine::instance {
namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

}  // namespace

HostsResolver::HostsResolver(const std::map<std::string, std::vector<std::string>>& hosts) {
  for (const auto& [name, texts] : hosts) {
    auto& list = hosts_[lower(name)];
    for (const std::string& t : texts) {
      asio::error_code ec;
      auto a = asio::ip::make_address(t, ec);
      // Texts that aren't addresses are skipped, so a name may end up with an empty list.
      if (!ec) list.push_back(a);
    }
  }
}

asio::awaitable<Result<std::vector<asio::ip::address>>> HostsResolver::lookup(
    const std::string& name, const std::string& strategy) {
  auto it = hosts_.find(lower(name));
  if (it == hosts_.end()) co_return Error("lookup " + name + ": not in the engine's hosts");
  std::vector<asio::ip::address> out;
  for (const auto& a : it->second) {
    // Other strategies keep both families. A known name with nothing left succeeds with an empty
    // list.
    if (strategy == "UseIPv4" && !a.is_v4()) continue;
    if (strategy == "UseIPv6" && !a.is_v6()) continue;
    out.push_back(a);
  }
  co_return out;
}

}  // namespace kestrune::engine::instance
