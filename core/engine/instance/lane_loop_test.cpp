#include "core/engine/instance/lane_loop.h"

#include <gtest/gtest.h>

#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <future>
#include <thread>

namespace kestrune::engine::instance {
namespace {

using namespace std::chrono_literals;

// Work posted from other threads and timers run, whether the lane polls or sleeps at once, while
// a stream of posts keeps it busy; stopping the context ends the loop.
TEST(LaneLoop, RunsPostedWorkAndTimersAndEndsWhenStopped) {
  for (auto spin : {0us, 25us, 2000us}) {
    SCOPED_TRACE(spin.count());
    asio::io_context io(1);
    auto work = asio::make_work_guard(io);
    std::atomic<int> ran{0};
    std::promise<void> fired;
    asio::steady_timer timer(io, 30ms);
    timer.async_wait([&](const asio::error_code&) { fired.set_value(); });
    std::thread lane([&] { run_lane(io, LanePolling{spin, 1000us}); });
    for (int i = 0; i < 2000; ++i) {
      asio::post(io, [&] { ++ran; });
      if (i % 100 == 0) std::this_thread::sleep_for(100us);
    }
    EXPECT_EQ(fired.get_future().wait_for(10s), std::future_status::ready);
    std::promise<void> drained;
    asio::post(io, [&] { drained.set_value(); });
    EXPECT_EQ(drained.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_EQ(ran.load(), 2000);
    io.stop();
    lane.join();
  }
}

}  // namespace
}  // namespace kestrune::engine::instance
