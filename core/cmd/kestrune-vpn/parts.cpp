// The parts the service program runs on outside the tests.
#include "core/cmd/kestrune-vpn/parts.h"

#include "core/cmd/kestrune-vpn/resolver.h"
#include "core/cmd/kestrune-vpn/runner_engine.h"
#include "core/service/network/network.h"
#include "core/service/protocol/address.h"
#include "core/tunnel/runner.h"

namespace kestrune::vpn {

ProgramParts SystemParts() {
  return ProgramParts{
      [](service::Logger* log) { return service::SystemNetwork(log); },
      [] { return std::make_shared<RunnerEngine<tunnel::Runner>>(); },
      SystemResolve,
      service::Address,
  };
}

}  // namespace kestrune::vpn
