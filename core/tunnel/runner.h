#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/common/result.h"

namespace kestrune::engine::instance {
class Instance;
}

// The tunnel runner: at most one engine instance at a time, its traffic counters, and the probe
// that proves the path through the server.
namespace kestrune::tunnel {

class Runner {
 public:
  Runner();
  // Stops the running instance, if any.
  ~Runner();
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // Starts the engine with a configuration text (after stopping a running one). descriptor is a
  // TUN descriptor handed in from outside, or -1 (always -1 on Windows); assetDirectory holds the
  // routing lists.
  Result<void> Start(const std::string& config, int descriptor, const std::string& assetDirectory);
  // Stops the running instance, if any, and releases its adapter.
  Result<void> Stop();
  // Fetches the probe URL through the outbound tagged "proxy"; gives the round trip in whole
  // milliseconds.
  Result<std::int64_t> Probe(std::int64_t timeoutMilliseconds);
  // Bytes sent to and received from the outbound tagged "proxy" by the running instance; 0 when
  // none runs.
  std::int64_t TrafficUp() const;
  std::int64_t TrafficDown() const;

 private:
  Result<void> stopLocked();
  std::shared_ptr<engine::instance::Instance> running() const;
  std::int64_t counter(const std::string& name) const;

  // Guards both.
  mutable std::mutex lock_;
  std::shared_ptr<engine::instance::Instance> instance_;
  // This runner's copy of the descriptor handed in, or -1.
  int tunCopy_ = -1;
};

// The probe's URL: KESTRUNE_PROBE_URL when set, else the build's default.
std::string ProbeUrl();

}  // namespace kestrune::tunnel
