#pragma once

#include <map>
#include <string>
#include <string_view>

#include "core/engine/common/outbound.h"

namespace kestrune::engine::instance {

// Outbound factories by protocol name ("freedom", "vless", ...).
class OutboundRegistry {
 public:
  void add(std::string protocol, OutboundFactory factory);
  // nullptr when this build cannot run the protocol.
  const OutboundFactory* find(std::string_view protocol) const;

 private:
  std::map<std::string, OutboundFactory, std::less<>> factories_;
};

// The outbounds this build runs.
const OutboundRegistry& builtin_outbounds();

}  // namespace kestrune::engine::instance
