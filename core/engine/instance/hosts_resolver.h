#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/engine/common/resolver.h"

namespace kestrune::engine::instance {

// Answers names from "dns" → "hosts" (the service pins the servers' names there); other names
// fail. The instance uses it when it is given no resolver of its own.
class HostsResolver final : public Resolver {
 public:
  explicit HostsResolver(const std::map<std::string, std::vector<std::string>>& hosts);
  asio::awaitable<Result<std::vector<asio::ip::address>>> lookup(
      const std::string& name, const std::string& strategy) override;

 private:
  std::map<std::string, std::vector<asio::ip::address>> hosts_;
};

}  // namespace kestrune::engine::instance
