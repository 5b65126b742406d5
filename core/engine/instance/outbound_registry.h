#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/engine/common/outbound.h"

namespace kestrune::engine::dns {
class Dns;
}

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

// The outbounds this build runs, except "dns", which needs the DNS of an instance.
const OutboundRegistry& builtin_outbounds();
// The built-in outbounds with "dns" answered by this DNS.
OutboundRegistry instance_outbounds(std::shared_ptr<dns::Dns> dns);

}  // namespace kestrune::engine::instance
