#pragma once

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <optional>

namespace kestrune::engine::testing {

namespace detail {

// Spawns task on io and stops io when it finishes; its value lands in the returned slot. The
// slot is shared with the coroutine, which may outlive the caller when a time limit ran out.
template <typename T>
std::shared_ptr<std::optional<T>> spawn_stopping(asio::io_context& io, asio::awaitable<T> task) {
  auto out = std::make_shared<std::optional<T>>();
  auto body = [](asio::awaitable<T> t,
                 std::shared_ptr<std::optional<T>> o) -> asio::awaitable<void> {
    o->emplace(co_await std::move(t));
  };
  // Other work on io (a pending accept) may outlive the task: stop when the task is done.
  asio::co_spawn(io, body(std::move(task), out), [&io](std::exception_ptr e) {
    io.stop();
    if (e) std::rethrow_exception(e);
  });
  io.restart();
  return out;
}

}  // namespace detail

// Runs io until one coroutine finishes and gives the coroutine's value.
template <typename T>
T run(asio::io_context& io, asio::awaitable<T> task) {
  auto out = detail::spawn_stopping(io, std::move(task));
  io.run();
  return std::move(**out);
}

// Runs io until the coroutine finishes or the limit passes; nothing when the time ran out (the
// coroutine is then left pending on io, not cancelled: it may wait on an executor that never
// runs).
template <typename T, typename Rep, typename Period>
std::optional<T> run_for(asio::io_context& io, asio::awaitable<T> task,
                         std::chrono::duration<Rep, Period> limit) {
  auto out = detail::spawn_stopping(io, std::move(task));
  io.run_for(limit);
  return std::move(*out);
}

}  // namespace kestrune::engine::testing
