#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

namespace kestrune::engine::transport {

// Wakes the coroutines waiting on it (all of them). Everything of one XHTTP connection runs on
// one executor, so a waiter checks its condition, waits, and checks again. The timer never
// expires and is never re-armed: setting its expiry would cancel the other waiters, and two
// waiters would then wake each other for ever.
class Wake {
 public:
  explicit Wake(asio::any_io_executor ex) : timer_(std::move(ex)) {
    timer_.expires_at(asio::steady_timer::time_point::max());
  }
  asio::awaitable<void> wait() {
    asio::error_code ec;
    co_await timer_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
  void notify() { timer_.cancel(); }

 private:
  asio::steady_timer timer_;
};

}  // namespace kestrune::engine::transport
