#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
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
//
// The queue's state is touched only by coroutines spawned on the strand: a caller on any
// executor enters with co_spawn and is resumed on its own executor when the step is done. (A
// post to the strand would resume the caller on its own executor at once, leaving the queue
// unguarded.) Build the queue on the executor of the connection that owns it, so that entering
// the strand costs no thread hop.
template <typename T>
class MessageQueue : public std::enable_shared_from_this<MessageQueue<T>> {
 public:
  explicit MessageQueue(asio::any_io_executor ex)
      : strand_(asio::make_strand(ex)), signal_(strand_) {
    signal_.expires_at(asio::steady_timer::time_point::max());
  }

  asio::awaitable<void> push(T message) {
    co_await asio::co_spawn(strand_, push_here(this->shared_from_this(), std::move(message)),
                            asio::use_awaitable);
  }

  asio::awaitable<std::optional<T>> pop() {
    co_return co_await asio::co_spawn(strand_, pop_here(this->shared_from_this()),
                                      asio::use_awaitable);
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
  // These run on the strand; self keeps the queue alive while they do.
  static asio::awaitable<void> push_here(std::shared_ptr<MessageQueue> self, T message) {
    if (self->closed_) co_return;
    self->items_.push_back(std::move(message));
    self->signal_.cancel();
  }

  static asio::awaitable<std::optional<T>> pop_here(std::shared_ptr<MessageQueue> self) {
    while (self->items_.empty() && !self->closed_) {
      self->signal_.expires_at(asio::steady_timer::time_point::max());
      asio::error_code ec;
      co_await self->signal_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    std::optional<T> m;
    if (!self->items_.empty()) {
      m.emplace(std::move(self->items_.front()));
      self->items_.pop_front();
    }
    co_return m;
  }

  asio::strand<asio::any_io_executor> strand_;
  asio::steady_timer signal_;
  std::deque<T> items_;
  bool closed_ = false;
};

}  // namespace kestrune::engine::dns
