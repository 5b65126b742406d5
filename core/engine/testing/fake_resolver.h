/*
 * Answers lookups from a table the test fills in, without touching the network.
 */
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/engine/common/resolver.h"

namespace kestrune::engine::testing {

// A resolver double: a table of names; records which strategies were asked for.
class FakeResolver final : public Resolver {
 public:
  std::map<std::string, std::vector<asio::ip::address>> names;
  std::vector<std::string> asked;

  asio::awaitable<Result<std::vector<asio::ip::address>>> lookup(
      const std::string& name, const std::string& strategy) override {
    // Recorded before the search, so failed lookups show up too.
    asked.push_back(name + " " + strategy);
    auto it = names.find(name);
    if (it == names.end()) co_return Error("no such name");
    std::vector<asio::ip::address> out;
    for (const auto& a : it->second) {
      // "UseIP" keeps both families, "UseIPv4" the v4 addresses, and another strategy the v6 ones.
      // A known name may thus give an empty list, which is no error.
      if (strategy == "UseIP" || (strategy == "UseIPv4") == a.is_v4()) out.push_back(a);
    }
    co_return out;
  }
};

}  // namespace kestrune::engine::testing
