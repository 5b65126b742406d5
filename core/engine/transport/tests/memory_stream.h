/*
 * Gives tests two stream ends joined without sockets. Each direction is one MemoryChannel, a byte
 * buffer with end flags and a timer used only as a wake-up signal; memory_pipe crosses two of
 * them, so one end's output is the other's input. A read sleeps on the timer until a write, a
 * shutdown or a close cancels it. Nothing is locked, so both ends must run on one thread or
 * strand.
 */
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "core/engine/common/stream.h"

// A connected pair of in-memory Streams for tests: what one end writes, the other reads.
namespace kestrune::engine::testing {

struct MemoryChannel {
  explicit MemoryChannel(asio::any_io_executor ex) : wake(ex) {}
  std::string data;
  bool eof = false;
  bool broken = false;
  asio::steady_timer wake;
  void notify() { wake.cancel(); }
};

class MemoryStream final : public Stream {
 public:
  MemoryStream(std::shared_ptr<MemoryChannel> in, std::shared_ptr<MemoryChannel> out)
      : in_(std::move(in)), out_(std::move(out)) {}

  asio::awaitable<Result<std::size_t>> read(asio::mutable_buffer buf) override {
    // The timer never expires by itself, so only notify ends the wait. The state is checked again
    // after each wake, as a cancelled wait doesn't say what changed.
    while (in_->data.empty() && !in_->eof && !in_->broken) {
      in_->wake.expires_at(asio::steady_timer::time_point::max());
      asio::error_code ec;
      co_await in_->wake.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    // A close discards bytes still unread, whereas after shutdown_write they are read first and
    // only then does a read return 0.
    if (in_->broken) co_return Error("closed");
    std::size_t n = std::min(buf.size(), in_->data.size());
    std::memcpy(buf.data(), in_->data.data(), n);
    in_->data.erase(0, n);
    co_return n;
  }
  asio::awaitable<Result<void>> write(asio::const_buffer buf) override {
    if (out_->eof || out_->broken) co_return Error("closed");
    out_->data.append(static_cast<const char*>(buf.data()), buf.size());
    out_->notify();
    co_return ok();
  }
  asio::awaitable<Result<void>> shutdown_write() override {
    out_->eof = true;
    out_->notify();
    co_return ok();
  }
  void close() override {
    in_->broken = out_->broken = true;
    in_->notify();
    out_->notify();
  }
  // What the other end wrote and this end has not read yet.
  const std::string& pending_in() const { return in_->data; }

 private:
  std::shared_ptr<MemoryChannel> in_, out_;
};

inline std::pair<std::unique_ptr<MemoryStream>, std::unique_ptr<MemoryStream>> memory_pipe(
    asio::any_io_executor ex) {
  auto a = std::make_shared<MemoryChannel>(ex), b = std::make_shared<MemoryChannel>(ex);
  return {std::make_unique<MemoryStream>(a, b), std::make_unique<MemoryStream>(b, a)};
}

}  // namespace kestrune::engine::testing
