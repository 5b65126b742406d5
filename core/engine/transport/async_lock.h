#pragma once

#include <asio/awaitable.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <optional>

namespace kestrune::engine::transport {

// Serialises the writes of a stream's reader (control replies such as a WebSocket pong) and of
// its writer on one executor. Waiters are few (two at most), so a shared timer wakes them all.
// Its expiry is set once: setting it again would cancel the other waiter's wait, and two
// waiters would then wake each other for as long as the lock is held.
class AsyncLock {
 public:
  asio::awaitable<void> lock() {
    while (held_) {
      if (!timer_) {
        timer_.emplace(co_await asio::this_coro::executor);
        timer_->expires_at(asio::steady_timer::time_point::max());
      }
      asio::error_code ec;
      co_await timer_->async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    held_ = true;
  }
  void unlock() {
    held_ = false;
    if (timer_) timer_->cancel();
  }

 private:
  bool held_ = false;
  std::optional<asio::steady_timer> timer_;
};

}  // namespace kestrune::engine::transport
