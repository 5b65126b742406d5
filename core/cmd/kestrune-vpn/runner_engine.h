#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "core/service/interfaces.h"

namespace kestrune::vpn {

// The controller's Engine on the tunnel runner it owns: tunnel::Runner in the program, a test
// double in the adapter's test. The service never hands the runner a TUN descriptor: the engine
// opens the adapter itself.
template <class Runner>
class RunnerEngine final : public service::Engine {
 public:
  template <class... Args>
  explicit RunnerEngine(Args&&... args) : runner_(std::forward<Args>(args)...) {}

  Result<void> Start(const std::string& config, const std::string& assetDirectory) override {
    return runner_.Start(config, -1, assetDirectory);
  }

  Result<void> Stop() override { return runner_.Stop(); }

  std::pair<std::int64_t, std::int64_t> Traffic() override {
    return {runner_.TrafficUp(), runner_.TrafficDown()};
  }

  // The limit goes to the runner in whole milliseconds (truncated), and so does the answer back.
  Result<service::Duration> Probe(service::Duration timeout) override {
    auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count();
    Result<std::int64_t> roundTrip = runner_.Probe(limit);
    if (!roundTrip) return roundTrip.error();
    return service::Duration(std::chrono::milliseconds(*roundTrip));
  }

 private:
  Runner runner_;
};

}  // namespace kestrune::vpn
