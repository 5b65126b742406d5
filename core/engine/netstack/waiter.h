#pragma once

#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <optional>
#include <utility>

namespace kestrune::engine::netstack {

// One suspended coroutine waiting for a stack event (data, window, a datagram). wake() resumes
// it later through its own executor, never inside the caller's stack frame.
class Waiter {
 public:
  using Handler = asio::async_result<asio::use_awaitable_t<>, void()>::handler_type;

  asio::awaitable<void> wait() {
    return asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
        [this](Handler h) { handler_.emplace(std::move(h)); }, asio::use_awaitable);
  }
  bool waiting() const { return handler_.has_value(); }
  void wake() {
    if (!handler_) return;
    Handler h = std::move(*handler_);
    handler_.reset();
    asio::post(std::move(h));
  }

 private:
  std::optional<Handler> handler_;
};

}  // namespace kestrune::engine::netstack
