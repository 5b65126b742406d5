/*
 * Passes the controller's engine calls on to the tunnel runner's functions and converts probe
 * times between the service's durations and whole milliseconds.
 */
#include "core/cmd/kestrune-vpn/tunnel_engine.h"

#include <chrono>

namespace kestrune::vpn {

Result<void> tunnelEngine::Start(const std::string& config, const std::string& assetDirectory) {
  return tunnel_.start(config, -1, assetDirectory);
}

Result<void> tunnelEngine::Stop() { return tunnel_.stop(); }

std::pair<std::int64_t, std::int64_t> tunnelEngine::Traffic() {
  return {tunnel_.trafficUp(), tunnel_.trafficDown()};
}

Result<service::Duration> tunnelEngine::Probe(service::Duration timeout) {
  // Rounds toward zero: a limit of 1.9 ms would reach the runner as 1.
  auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count();
  Result<std::int64_t> roundTrip = tunnel_.probe(limit);
  if (!roundTrip) return roundTrip.error();
  return service::Duration(std::chrono::milliseconds(*roundTrip));
}

}  // namespace kestrune::vpn
