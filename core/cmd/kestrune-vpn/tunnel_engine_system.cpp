// The adapter's binding to the tunnel runner linked into the service.
#include "core/cmd/kestrune-vpn/tunnel_engine.h"
#include "core/tunnel/tunnel.h"

namespace kestrune::vpn {

TunnelCalls systemTunnel() {
  return TunnelCalls{
      [](const std::string& config, int descriptor, const std::string& assetDirectory) {
        return tunnel::Start(config, descriptor, assetDirectory);
      },
      [] { return tunnel::Stop(); },
      [](std::int64_t timeoutMilliseconds) { return tunnel::Probe(timeoutMilliseconds); },
      [] { return tunnel::TrafficUp(); },
      [] { return tunnel::TrafficDown(); },
  };
}

}  // namespace kestrune::vpn
