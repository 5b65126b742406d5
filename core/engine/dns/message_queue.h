#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <deque>
#include <memory>
#include <optional>

namespace kestrune::engine::dns {

// Messages handed from producers to one consumer, on a strand of its own. pop() waits for a
// message and gives nullopt once the queue is closed and drained.
template <typename T>
class MessageQueue : public std::enable_shared_from_this<MessageQueue<T>> {
 public:
  explicit MessageQueue(asio::any_io_executor ex)
      : strand_(asio::make_strand(ex)), signal_(strand_) {
    signal_.expires_at(asio::steady_timer::time_point::max());
  }

  asio::awaitable<void> push(T message) {
    co_await asio::post(strand_, asio::use_awaitable);
    if (closed_) co_return;
    items_.push_back(std::move(message));
    signal_.cancel();
  }

  asio::awaitable<std::optional<T>> pop() {
    co_await asio::post(strand_, asio::use_awaitable);
    while (items_.empty() && !closed_) {
      signal_.expires_at(asio::steady_timer::time_point::max());
      asio::error_code ec;
      co_await signal_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    std::optional<T> m;
    if (!items_.empty()) {
      m.emplace(std::move(items_.front()));
      items_.pop_front();
    }
    co_return m;
  }

  // No more messages: waiting consumers get what is queued, then nullopt.
  void close() {
    asio::post(strand_, [self = this->shared_from_this()] {
      self->closed_ = true;
      self->signal_.cancel();
    });
  }
  // Like close(), and what is queued is dropped.
  void abort() {
    asio::post(strand_, [self = this->shared_from_this()] {
      self->closed_ = true;
      self->items_.clear();
      self->signal_.cancel();
    });
  }

  asio::strand<asio::any_io_executor>& strand() { return strand_; }

 private:
  asio::strand<asio::any_io_executor> strand_;
  asio::steady_timer signal_;
  std::deque<T> items_;
  bool closed_ = false;
};

}  // namespace kestrune::engine::dns
