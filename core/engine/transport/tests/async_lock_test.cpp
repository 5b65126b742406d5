// The write lock of streams: waiters sleep while it is held and each gets it in turn.
#include "core/engine/transport/async_lock.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

namespace kestrune::engine::transport {
namespace {

// Two waiters at once (a reader's pong and the writer): neither may wake the other while the
// lock is held, and both get it once it is free.
TEST(AsyncLock, TwoWaitersSleepWhileHeldAndTakeTurns) {
  asio::io_context io(1);
  AsyncLock lock;
  int holders = 0, most = 0, done = 0;
  asio::co_spawn(
      io, [&]() -> asio::awaitable<void> { co_await lock.lock(); }, asio::detached);
  io.run_for(std::chrono::milliseconds(5));  // the lock is now held by nobody who frees it
  auto waiter = [&]() -> asio::awaitable<void> {
    co_await lock.lock();
    most = std::max(most, ++holders);
    asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::milliseconds(2));
    co_await t.async_wait(asio::use_awaitable);
    --holders;
    ++done;
    lock.unlock();
  };
  asio::co_spawn(io, waiter(), asio::detached);
  asio::co_spawn(io, waiter(), asio::detached);
  io.restart();
  std::size_t handlers = io.run_for(std::chrono::milliseconds(50));
  EXPECT_LT(handlers, 20u);  // asleep: a few handlers, not a loop of wake-ups
  EXPECT_EQ(done, 0);
  lock.unlock();
  io.restart();
  for (int i = 0; i < 100 && done < 2; ++i) io.run_for(std::chrono::milliseconds(10));
  EXPECT_EQ(done, 2);
  EXPECT_EQ(most, 1);
}

}  // namespace
}  // namespace kestrune::engine::transport
