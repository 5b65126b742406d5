#include "core/cmd/kestrune-vpn/parts.h"

#include "core/cmd/kestrune-vpn/resolver.h"
#include "core/cmd/kestrune-vpn/tunnel_engine.h"
#include "core/service/network/network.h"
#include "core/service/protocol/address.h"

namespace kestrune::vpn {

ProgramParts systemParts() {
  return ProgramParts{
      [](service::Logger* log) { return service::SystemNetwork(log); },
      [] { return std::make_shared<tunnelEngine>(systemTunnel()); },
      systemResolve,
      service::address,
  };
}

}  // namespace kestrune::vpn
