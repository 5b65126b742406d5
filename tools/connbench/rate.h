#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "core/common/result.h"
#include "tools/connbench/sockets.h"

namespace kestrune::connbench {

struct RateOptions {
  std::chrono::milliseconds duration{3000};
  int threads = 8;
  int in_flight = 32;
  // A connection that has neither failed nor been closed by the server by then counts as timed
  // out and is replaced.
  std::chrono::milliseconds timeout{2000};
};

// Connections counted by how they ended.
struct RateCounts {
  uint64_t completed = 0;   // connected, and the server's close read
  uint64_t refused = 0;     // ECONNREFUSED
  uint64_t reset = 0;       // ECONNRESET, EPIPE
  uint64_t timed_out = 0;   // past the timeout, or ETIMEDOUT
  uint64_t no_address = 0;  // EADDRNOTAVAIL: no free local port
  uint64_t other = 0;
  int last_other = 0;  // errno of the last "other" failure
  // Microseconds from connect() to the server's close, one per completed connection.
  std::vector<uint32_t> latencies_us;

  void add(const RateCounts& more);
  uint64_t errors() const { return refused + reset + timed_out + no_address + other; }
};

struct RateResult {
  RateCounts counts;
  std::chrono::duration<double> elapsed{};
};

// Opens connections to `to` as fast as the server takes and closes them: each thread keeps
// `in_flight` connects outstanding and replaces each one as soon as it has ended.
Result<RateResult> measure_rate(const Endpoint& to, const RateOptions& options);

}  // namespace kestrune::connbench
