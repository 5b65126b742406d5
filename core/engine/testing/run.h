#pragma once

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <future>
#include <optional>

namespace kestrune::engine::testing {

// Runs io until one coroutine finishes and gives the coroutine's value.
template <typename T>
T run(asio::io_context& io, asio::awaitable<T> task) {
  std::optional<T> out;
  auto body = [](asio::awaitable<T> t, std::optional<T>& o) -> asio::awaitable<void> {
    o.emplace(co_await std::move(t));
  };
  // Other work on io (a pending accept) may outlive the task: stop when the task is done.
  asio::co_spawn(io, body(std::move(task), out), [&io](std::exception_ptr e) {
    io.stop();
    if (e) std::rethrow_exception(e);
  });
  io.restart();
  io.run();
  return std::move(*out);
}

}  // namespace kestrune::engine::testing
