#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/service/interfaces.h"

namespace kestrune::vpn {

// The tunnel runner's calls, so the adapter can be checked without an engine.
struct TunnelCalls {
  std::function<Result<void>(const std::string& config, int descriptor,
                             const std::string& assetDirectory)>
      start;
  std::function<Result<void>()> stop;
  std::function<Result<std::int64_t>(std::int64_t timeoutMilliseconds)> probe;
  std::function<std::int64_t()> trafficUp;
  std::function<std::int64_t()> trafficDown;
};

// The tunnel runner of this process (defined where the runner is linked).
TunnelCalls systemTunnel();

// The controller's Engine on top of the tunnel runner. The service never hands the runner a TUN
// descriptor: the engine opens the adapter itself.
class tunnelEngine : public service::Engine {
 public:
  explicit tunnelEngine(TunnelCalls tunnel) : tunnel_(std::move(tunnel)) {}

  Result<void> Start(const std::string& config, const std::string& assetDirectory) override;
  Result<void> Stop() override;
  std::pair<std::int64_t, std::int64_t> Traffic() override;
  // The limit goes to the runner in whole milliseconds (truncated), and so does the answer back.
  Result<service::Duration> Probe(service::Duration timeout) override;

 private:
  TunnelCalls tunnel_;
};

}  // namespace kestrune::vpn
