#include "core/engine/instance/outbound_registry.h"
#include "core/engine/proxy/blackhole.h"
#include "core/engine/proxy/freedom.h"

namespace kestrune::engine::instance {
namespace {

OutboundRegistry make_builtin() {
  OutboundRegistry r;
  r.add("freedom", proxy::make_freedom);
  r.add("blackhole", proxy::make_blackhole);
  // Until the engine answers DNS itself, queries sent to a "dns" outbound get no answer.
  r.add("dns", proxy::make_blackhole);
  // Proxy protocols register here, one line each: r.add("vless", proxy::make_vless);
  return r;
}

}  // namespace

const OutboundRegistry& builtin_outbounds() {
  static const OutboundRegistry registry = make_builtin();
  return registry;
}

}  // namespace kestrune::engine::instance
