#pragma once

#include "core/common/result.h"
#include "tools/connbench/sockets.h"

namespace kestrune::connbench {

struct ServeOptions {
  int threads = 4;
  // Keep accepted connections open (for counting what idle connections cost) instead of closing
  // each one at once.
  bool hold = false;
};

// Listens on `at` with one SO_REUSEPORT listener per thread and serves until the process is
// killed. Returns only when listening fails.
Result<void> serve(const Endpoint& at, const ServeOptions& options);

}  // namespace kestrune::connbench
