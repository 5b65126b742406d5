#pragma once

#include <cstdint>
#include <string>

#include "core/common/result.h"

// The tunnel runner: at most one engine instance in the process, its traffic counters, and the
// probe that proves the path through the server.
namespace kestrune::tunnel {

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
std::int64_t TrafficUp();
std::int64_t TrafficDown();

// The probe's URL: KESTRUNE_PROBE_URL when set, else the build's default.
std::string probeURL();

}  // namespace kestrune::tunnel
