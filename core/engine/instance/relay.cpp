#include "core/engine/instance/relay.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/this_coro.hpp>

namespace kestrune::engine::instance {
namespace {

using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kSmallBuffer = 2048;
constexpr std::size_t kMediumBuffer = 65536;
// As much as the user-space stack receives for a flow by default: a bulk transfer then moves in
// reads and writes of this size, each a system call and a wake-up of the process at the other
// end fewer than with smaller ones.
constexpr std::size_t kLargeBuffer = 256 * 1024;

struct RelayState {
  RelayState(Stream& c, Stream& s, asio::any_io_executor executor)
      : client(c), server(s), watchdog(std::move(executor)) {}
  Stream& client;
  Stream& server;
  Clock::time_point last = Clock::now();
  bool done = false;
  asio::steady_timer watchdog;

  void fail() {
    client.close();
    server.close();
  }
};

// A buffer that starts small and grows while data streams (each read that fills it takes it a
// size up). While it is small (data trickles or nothing comes), the pump waits for data without
// it, so an idle connection holds none.
class PumpBuffer {
 public:
  bool small() const { return size_ == kSmallBuffer; }
  void release() { data_.reset(); }
  asio::mutable_buffer get() {
    if (!data_) data_ = std::make_unique<std::uint8_t[]>(size_);
    return asio::buffer(data_.get(), size_);
  }
  void used(std::size_t n) {
    if (n == size_ && size_ < kLargeBuffer) {
      size_ = size_ == kSmallBuffer ? kMediumBuffer : kLargeBuffer;
      data_.reset();
    } else if (n < 512 && size_ > kSmallBuffer) {
      size_ = kSmallBuffer;
      data_.reset();
    }
  }

 private:
  std::size_t size_ = kSmallBuffer;
  std::unique_ptr<std::uint8_t[]> data_;
};

// Passes on what the first read got; false when that ended the direction.
asio::awaitable<bool> pass_first(std::shared_ptr<PendingRead> first, Stream& to,
                                 RelayState& state) {
  co_await first->ready.wait();
  if (!first->result.ok()) {
    state.fail();
    co_return false;
  }
  std::size_t n = *first->result;
  if (n == 0) {
    (void)co_await to.shutdown_write();
    co_return false;
  }
  asio::const_buffer chunk(first->data.data(), n);
  auto w = co_await to.write(chunk);
  if (!w.ok()) {
    state.fail();
    co_return false;
  }
  co_return true;
}

asio::awaitable<void> copy_through_buffer(Stream& from, Stream& to,
                                          std::shared_ptr<RelayState> state,
                                          std::shared_ptr<PendingRead> first) {
  if (first && !co_await pass_first(std::move(first), to, *state)) co_return;
  PumpBuffer buffer;
  for (;;) {
    if (buffer.small()) {
      buffer.release();
      if (!(co_await from.wait_readable()).ok()) {
        state->fail();
        co_return;
      }
    }
    asio::mutable_buffer space = buffer.get();
    auto n = co_await from.read(space);
    if (!n.ok()) {
      state->fail();
      co_return;
    }
    if (*n == 0) {
      (void)co_await to.shutdown_write();
      co_return;
    }
    state->last = Clock::now();
    asio::const_buffer chunk(space.data(), *n);
    auto w = co_await to.write(chunk);
    if (!w.ok()) {
      state->fail();
      co_return;
    }
    buffer.used(*n);
  }
}

// Moves bytes through memory one side lends: from a flow's received bytes to a socket (the
// source lends) or from a socket into a flow's free space (the destination lends). Every lend
// ends inside one call: the flow may be gone, its memory another's, after any co_await.
asio::awaitable<void> pump_lent(Stream& from, Stream& to, bool from_lends,
                                std::shared_ptr<RelayState> state,
                                std::shared_ptr<PendingRead> first) {
  if (first && !co_await pass_first(std::move(first), to, *state)) co_return;
  // What the lender waits for before it can lend, and the borrower's socket when it would block.
  auto lender_ready = [&]() { return from_lends ? from.wait_readable() : to.wait_writable(); };
  auto socket_ready = [&]() { return from_lends ? to.wait_writable() : from.wait_readable(); };
  for (;;) {
    if (!(co_await lender_ready()).ok()) break;
    auto moved = from_lends ? from.lend_bytes(to) : to.lend_space(from);
    if (!moved.ok()) break;
    if (!*moved) {
      if (!(co_await socket_ready()).ok()) break;
      continue;
    }
    if (**moved == 0) {
      (void)co_await to.shutdown_write();
      co_return;
    }
    state->last = Clock::now();
  }
  state->fail();
}

asio::awaitable<void> pump(Stream& from, Stream& to, std::shared_ptr<RelayState> state,
                           std::shared_ptr<PendingRead> first) {
  using Lending = Stream::Lending;
  if (from.lending() == Lending::lender && to.lending() == Lending::borrower)
    return pump_lent(from, to, true, std::move(state), std::move(first));
  if (from.lending() == Lending::borrower && to.lending() == Lending::lender)
    return pump_lent(from, to, false, std::move(state), std::move(first));
  return copy_through_buffer(from, to, std::move(state), std::move(first));
}

asio::awaitable<void> watch(std::shared_ptr<RelayState> state, std::chrono::milliseconds idle) {
  while (!state->done) {
    state->watchdog.expires_at(state->last + idle);
    asio::error_code ec;
    co_await state->watchdog.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if (state->done) co_return;
    if (Clock::now() - state->last >= idle) {
      state->fail();
      co_return;
    }
  }
}

}  // namespace

asio::awaitable<void> relay(Stream& client, Stream& server, std::chrono::milliseconds idle,
                            std::shared_ptr<PendingRead> first) {
  auto executor = co_await asio::this_coro::executor;
  auto state = std::make_shared<RelayState>(client, server, executor);
  asio::co_spawn(executor, watch(state, idle), asio::detached);
  co_await (pump(client, server, state, std::move(first)) && pump(server, client, state, nullptr));
  state->done = true;
  state->watchdog.cancel();
}

}  // namespace kestrune::engine::instance
