#pragma once

#include <cstdint>
#include <memory>

#include "core/engine/common/stream.h"
#include "core/engine/netstack/chunk_ring.h"
#include "core/engine/netstack/flow_key.h"
#include "core/engine/netstack/timer_heap.h"
#include "core/engine/netstack/waiter.h"

namespace kestrune::engine::netstack {

class StackImpl;
class UdpConn;

// Datagrams between one OS-side socket and one destination. Queued datagrams sit in a chunk
// ring as [2-byte length][bytes]; the ring holds memory only while something is queued.
class UdpSession final : public Timed {
 public:
  UdpSession(StackImpl& stack, const FlowKey& key, TimePoint now);
  ~UdpSession() override;

  const FlowKey& key() const { return key_; }
  // A datagram from the OS; dropped when the reader is too far behind.
  void deliver(const std::uint8_t* data, std::size_t size, TimePoint now);
  void on_timer(TimePoint now) override;
  std::unique_ptr<UdpConn> make_conn();
  void abandon(const char* error);

  // For UdpConn.
  bool app_has_datagram() const { return head_ != tail_; }
  std::size_t app_receive(std::uint8_t* out, std::size_t size);
  Result<void> app_send(const std::uint8_t* data, std::size_t size, const Destination& to);
  void app_close();
  Destination destination() const;

 private:
  void update_timer();

  StackImpl& stack_;
  FlowKey key_;
  UdpConn* conn_ = nullptr;
  std::uint32_t head_ = 0;
  std::uint32_t tail_ = 0;
  TimePoint last_activity_;
  ChunkRing ring_;
};

class UdpConn final : public PacketConn {
 public:
  explicit UdpConn(UdpSession* session) : session_(session) {}
  ~UdpConn() override { close(); }

  asio::awaitable<Result<std::size_t>> receive(asio::mutable_buffer buf,
                                               Destination& from) override;
  asio::awaitable<Result<void>> send(asio::const_buffer buf, const Destination& to) override;
  void close() override;

  void wake_reader() { reader_.wake(); }
  void detach(const char* error);

 private:
  UdpSession* session_;
  const char* error_ = "netstack: packet conn closed";
  Waiter reader_;
};

}  // namespace kestrune::engine::netstack
