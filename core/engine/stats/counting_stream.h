/*
 * Wraps a stream or a datagram connection and adds the size of each successful transfer to one of
 * two counters. Calls go straight to the inner object and its results come back unchanged, so the
 * wrapper can stand in for what it wraps. It owns the inner object but merely points at the
 * counters, which have to outlive it.
 */
#pragma once

#include "core/engine/common/stream.h"
#include "core/engine/stats/stats.h"

namespace kestrune::engine::stats {

// Counts what passes through a stream to an outbound: bytes written are uplink, bytes read are
// downlink. A null counter counts nothing.
class CountingStream final : public Stream {
 public:
  CountingStream(StreamPtr inner, Counter* up, Counter* down)
      : inner_(std::move(inner)), up_(up), down_(down) {}

  asio::awaitable<Result<std::size_t>> read(asio::mutable_buffer buf) override {
    auto n = co_await inner_->read(buf);
    // Added after the read, when the real size is known: 5 bytes read into a 64 byte buffer add 5.
    // A failed read adds nothing.
    if (n.ok() && down_) down_->add(static_cast<std::int64_t>(*n));
    co_return n;
  }
  asio::awaitable<Result<void>> wait_readable() override { return inner_->wait_readable(); }
  asio::awaitable<Result<void>> write(asio::const_buffer buf) override {
    auto r = co_await inner_->write(buf);
    // A successful write reports no size, so the whole buffer counts; after an error nothing is
    // added.
    if (r.ok() && up_) up_->add(static_cast<std::int64_t>(buf.size()));
    co_return r;
  }
  asio::awaitable<Result<void>> wait_writable() override { return inner_->wait_writable(); }
  asio::awaitable<Result<void>> shutdown_write() override { return inner_->shutdown_write(); }
  void close() override { inner_->close(); }

  Lending lending() const override { return inner_->lending(); }
  Result<Moved> lend_bytes(Stream& to) override { return count(inner_->lend_bytes(to), down_); }
  Result<Moved> lend_space(Stream& from) override { return count(inner_->lend_space(from), up_); }
  Result<Moved> write_lent(LentBytes bytes) override {
    return count(inner_->write_lent(bytes), up_);
  }
  Result<Moved> read_lent(LentSpace space) override {
    return count(inner_->read_lent(space), down_);
  }

 private:
  static Result<Moved> count(Result<Moved> moved, Counter* counter) {
    // Adds only when the call succeeded, it gave a number and there is a counter. The number sits
    // two levels deep, inside the result and then the Moved, hence the double dereference.
    if (moved.ok() && *moved && counter) counter->add(static_cast<std::int64_t>(**moved));
    return moved;
  }

  StreamPtr inner_;
  Counter* up_;
  Counter* down_;
};

// The same for datagrams: payload bytes sent are uplink, received are downlink.
class CountingPacketConn final : public PacketConn {
 public:
  CountingPacketConn(PacketConnPtr inner, Counter* up, Counter* down)
      : inner_(std::move(inner)), up_(up), down_(down) {}

  asio::awaitable<Result<std::size_t>> receive(asio::mutable_buffer buf,
                                               Destination& from) override {
    auto n = co_await inner_->receive(buf, from);
    if (n.ok() && down_) down_->add(static_cast<std::int64_t>(*n));
    co_return n;
  }
  asio::awaitable<Result<void>> send(asio::const_buffer buf, const Destination& to) override {
    auto r = co_await inner_->send(buf, to);
    if (r.ok() && up_) up_->add(static_cast<std::int64_t>(buf.size()));
    co_return r;
  }
  void close() override { inner_->close(); }

 private:
  PacketConnPtr inner_;
  Counter* up_;
  Counter* down_;
};

}  // namespace kestrune::engine::stats
