#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>
#include <vector>

#include "core/common/result.h"

namespace kestrune::engine::routing {

// The "port" condition: a number, or a text of numbers and ranges ("53", "1000-2000",
// "53,443,1000-2000").
class PortList {
 public:
  static Result<PortList> parse(const nlohmann::json& value);
  static Result<PortList> parse_text(std::string_view text);
  bool match(std::uint16_t port) const;
  const std::vector<std::pair<std::uint16_t, std::uint16_t>>& ranges() const { return ranges_; }

 private:
  std::vector<std::pair<std::uint16_t, std::uint16_t>> ranges_;  // inclusive
};

}  // namespace kestrune::engine::routing
