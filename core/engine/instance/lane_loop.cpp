/*
 * Drives a lane's io_context on the calling thread, moving between draining ready handlers, a
 * bounded spin and a blocking wait.
 */
#include "core/engine/instance/lane_loop.h"

namespace kestrune::engine::instance {

void run_lane(asio::io_context& io, LanePolling polling) {
  using Clock = std::chrono::steady_clock;
  if (polling.spin.count() <= 0) {
    io.run();
    return;
  }
  bool busy = false;
  while (!io.stopped()) {
    if (io.poll() > 0) continue;
    if (busy) {
      bool found = false;
      for (auto until = Clock::now() + polling.spin; !found && Clock::now() < until;) {
        found = io.poll() > 0;
      }
      if (found) continue;
    }
    auto slept = Clock::now();
    if (io.run_one() == 0) return;  // stopped
    // The time measured covers both the wait and the handler that ended it.
    busy = Clock::now() - slept < polling.busy;
  }
}

}  // namespace kestrune::engine::instance
