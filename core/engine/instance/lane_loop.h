#pragma once

#include <asio/io_context.hpp>
#include <chrono>

namespace kestrune::engine::instance {

// How a lane's thread waits for work.
struct LanePolling {
  // A lane whose last sleep ended within `busy` (work keeps coming) polls for this long before
  // it sleeps again; 0: it sleeps at once.
  std::chrono::microseconds spin{25};
  std::chrono::microseconds busy{1000};
};

// Runs io until it is stopped. Waking a sleeping thread costs tens of microseconds on some
// machines (a virtual CPU the host must schedule again, a core in a deep idle state); while data
// streams that cost would fall on every burst of packets, so a busy lane looks for work a little
// longer before it sleeps. An idle lane sleeps at once: its timers' rare wake-ups cost no polling.
void run_lane(asio::io_context& io, LanePolling polling);

}  // namespace kestrune::engine::instance
