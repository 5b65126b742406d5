/*
 * Maps the configuration's protocol names to the factories that build their outbounds. One shared
 * registry holds the fixed set, and instance_outbounds extends a copy of it with "dns", whose
 * factory is tied to the given Dns.
 */
#include "core/engine/dns/dns_outbound.h"
#include "core/engine/instance/outbound_registry.h"
#include "core/engine/proxy/blackhole.h"
#include "core/engine/proxy/freedom.h"
#include "core/engine/proxy/protocols.h"

namespace kestrune::engine::instance {
namespace {

OutboundRegistry make_builtin() {
  OutboundRegistry r;
  r.add("freedom", proxy::make_freedom);
  r.add("blackhole", proxy::make_blackhole);
  r.add("vless", proxy::make_vless_outbound);
  r.add("vmess", proxy::make_vmess_outbound);
  r.add("trojan", proxy::make_trojan_outbound);
  r.add("shadowsocks", proxy::make_shadowsocks_outbound);
  return r;
}

}  // namespace

OutboundRegistry instance_outbounds(std::shared_ptr<dns::Dns> dns) {
  OutboundRegistry r = builtin_outbounds();
  r.add("dns", dns::dns_outbound_factory(std::move(dns)));
  return r;
}

const OutboundRegistry& builtin_outbounds() {
  // Built on the first call; concurrent first callers wait for that one construction.
  static const OutboundRegistry registry = make_builtin();
  return registry;
}

}  // namespace kestrune::engine::instance
