/*
 * Queues the datagrams of one flow for a coroutine to read, and sends replies back through the
 * stack. deliver() appends to the ring and wakes the reader, whose receive() takes datagrams out
 * with app_receive(); send() ends in app_send(). Session and conn point at each other, so
 * whichever side ends first has to clear the other's pointer: the session through detach(), the
 * conn through app_close().
 */
#include "core/engine/netstack/udp_session.h"

#include <algorithm>

#include "core/engine/netstack/stack_impl.h"

namespace kestrune::engine::netstack {
namespace {

std::size_t ring_size(std::size_t wanted) {
  std::size_t size = kChunkSize;
  while (size < wanted && size < kChunkSize * kMaxChunksPerRing) size *= 2;
  return size;
}

}  // namespace

UdpSession::UdpSession(StackImpl& stack, const FlowKey& key, TimePoint now)
    : stack_(stack), key_(key), last_activity_(now) {
  ring_.set_capacity(ring_size(stack.options().udp_receive_buffer));
  update_timer();
}

UdpSession::~UdpSession() {
  if (conn_) conn_->detach("netstack: stack closed");
  stack_.unschedule(this);
  ring_.release_all(stack_.chunk_pool());
}

std::unique_ptr<UdpConn> UdpSession::make_conn() {
  auto c = std::make_unique<UdpConn>(this);
  conn_ = c.get();
  return c;
}

void UdpSession::abandon(const char* error) {
  if (conn_) {
    conn_->detach(error);
    conn_ = nullptr;
  }
}

Destination UdpSession::destination() const {
  return Destination{Network::udp, Address::of_ip(to_address(key_.v6, key_.dst)), key_.dst_port};
}

void UdpSession::deliver(const std::uint8_t* data, std::size_t size, TimePoint now) {
  last_activity_ = now;
  // Both positions only ever grow and may wrap at 32 bits; the unsigned difference stays right.
  // With head_ at 0xFFFFFFF0 and tail_ at 0x10, 0x20 bytes are in use.
  std::uint32_t used = tail_ - head_;
  if (2 + size > ring_.capacity() - used) return;  // the reader is behind: drop like a socket
  // The length goes in high byte first, so 300 is stored as 0x01 0x2C; app_receive() puts it
  // together the same way.
  std::uint8_t len[2] = {static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)};
  ring_.write(stack_.chunk_pool(), tail_, len, 2);
  ring_.write(stack_.chunk_pool(), tail_ + 2, data, size);
  tail_ += static_cast<std::uint32_t>(2 + size);
  if (conn_) conn_->wake_reader();
}

std::size_t UdpSession::app_receive(std::uint8_t* out, std::size_t size) {
  std::uint8_t len[2];
  ring_.read(head_, len, 2);
  std::size_t n = std::size_t{len[0]} << 8 | len[1];
  std::size_t copy = std::min(n, size);
  ring_.read(head_ + 2, out, copy);
  // Moves past the whole datagram, not just the part copied. The rest of a datagram too long for
  // the buffer is lost, and head_ lands on the next length prefix.
  head_ += static_cast<std::uint32_t>(2 + n);
  ring_.retain(stack_.chunk_pool(), head_, tail_);
  last_activity_ = stack_.now();
  return copy;
}

Result<void> UdpSession::app_send(const std::uint8_t* data, std::size_t size,
                                  const Destination& to) {
  std::size_t overhead = (key_.v6 ? kIpv6HeaderSize : kIpv4HeaderSize) + 8;
  if (size > 65535 - overhead) return Error("netstack: datagram too large");
  std::uint8_t from[16];
  std::uint16_t from_port = key_.dst_port;
  std::copy(key_.dst, key_.dst + 16, from);
  // A reply carries the given address as its source only when that is a specific IP of the flow's
  // own family with a nonzero port. Otherwise it appears to come from the flow's original
  // destination.
  if (!to.address.is_domain() && to.port != 0 && !to.address.ip.is_unspecified()) {
    asio::ip::address ip = to.address.ip;
    if (!key_.v6 && ip.is_v6() && ip.to_v6().is_v4_mapped()) {
      ip = asio::ip::make_address_v4(asio::ip::v4_mapped, ip.to_v6());
    }
    if (key_.v6 && ip.is_v6()) {
      auto b = ip.to_v6().to_bytes();
      std::copy(b.begin(), b.end(), from);
      from_port = to.port;
    } else if (!key_.v6 && ip.is_v4()) {
      auto b = ip.to_v4().to_bytes();
      std::copy(b.begin(), b.end(), from);
      from_port = to.port;
    }
  }
  last_activity_ = stack_.now();
  stack_.send_udp(key_, from, from_port, data, size);
  return ok();
}

void UdpSession::app_close() {
  // Cleared before destroy() so that the session's destructor doesn't call back into a conn that
  // is already closing.
  conn_ = nullptr;
  stack_.destroy(this);
}

void UdpSession::update_timer() {
  stack_.schedule(this, stack_.coarse(last_activity_ + stack_.options().udp_idle_timeout));
}

void UdpSession::on_timer(TimePoint now) {
  // Traffic only updates last_activity_ and leaves the timer alone. With a 60 s timeout and a
  // datagram at 40 s, the timer fires at about 60 s, sees that 100 s is the real limit and is set
  // again for then.
  if (last_activity_ + stack_.options().udp_idle_timeout <= now) {
    abandon("netstack: udp session idle timeout");
    stack_.destroy(this);
    return;
  }
  update_timer();
}

void UdpConn::detach(const char* error) {
  session_ = nullptr;
  // Only the pointer is kept, so the text must outlive the conn, as a string literal does.
  error_ = error;
  reader_.wake();
}

asio::awaitable<Result<std::size_t>> UdpConn::receive(asio::mutable_buffer buf, Destination& from) {
  // A wake only says that something changed, so each pass looks again for a lost session before it
  // looks for data.
  for (;;) {
    if (!session_) co_return Error(error_);
    if (session_->app_has_datagram()) {
      from = session_->destination();
      co_return session_->app_receive(static_cast<std::uint8_t*>(buf.data()), buf.size());
    }
    if (reader_.waiting()) co_return Error("netstack: concurrent receive");
    co_await reader_.wait();
  }
}

asio::awaitable<Result<void>> UdpConn::send(asio::const_buffer buf, const Destination& to) {
  if (!session_) co_return Error(error_);
  co_return session_->app_send(static_cast<const std::uint8_t*>(buf.data()), buf.size(), to);
}

void UdpConn::close() {
  if (session_) {
    UdpSession* s = session_;
    session_ = nullptr;
    s->app_close();
  }
  reader_.wake();
}

}  // namespace kestrune::engine::netstack
