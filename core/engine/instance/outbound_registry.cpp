/*
 * Maps protocol names to the factories that make their outbounds.
 */
#include "core/engine/instance/outbound_registry.h"

namespace kestrune::engine::instance {

void OutboundRegistry::add(std::string protocol, OutboundFactory factory) {
  // Adding a protocol again replaces its factory.
  factories_[std::move(protocol)] = std::move(factory);
}

const OutboundFactory* OutboundRegistry::find(std::string_view protocol) const {
  auto it = factories_.find(protocol);
  return it == factories_.end() ? nullptr : &it->second;
}

}  // namespace kestrune::engine::instance
