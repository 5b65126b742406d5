#pragma once

#include <array>
#include <asio/any_io_executor.hpp>
#include <asio/steady_timer.hpp>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/engine/netstack/chunk_ring.h"
#include "core/engine/netstack/flow_key.h"
#include "core/engine/netstack/stack.h"
#include "core/engine/netstack/tcp_header.h"
#include "core/engine/netstack/timer_heap.h"

namespace kestrune::engine::netstack {

class TcpConn;
class UdpSession;

// Where the stack reads the time; tests drive their own.
class TimeSource {
 public:
  virtual ~TimeSource() = default;
  virtual TimePoint now() = 0;
};

struct StackCounters {
  std::uint64_t dropped = 0;  // packets we could not use (malformed, bad checksum, ...)
  std::uint64_t resets_sent = 0;
  std::uint64_t retransmits = 0;
  std::uint64_t fast_retransmits = 0;
  std::uint64_t spurious_undone = 0;  // loss episodes the peer's D-SACKs showed were not real
};

class StackImpl final : public Stack {
 public:
  StackImpl(asio::any_io_executor executor, GatherOutput output, Handler handler,
            StackOptions options, TimeSource* time);
  ~StackImpl() override;

  void input(const std::uint8_t* packet, std::size_t size) override;
  void input_trusted(const std::uint8_t* packet, std::size_t size) override;
  bool has_tcp_flow(const std::uint8_t* packet, std::size_t size) const override;
  void close() override;

  // Runs every timer that is due by the time source (the asio timer calls this too).
  void run_timers();
  std::size_t tcp_flows() const { return tcp_.size(); }
  std::size_t udp_flows() const { return udp_.size(); }
  const ChunkPool& pool() const { return pool_; }
  const StackCounters& counters() const { return counters_; }

  // For the flows.
  ChunkPool& chunk_pool() { return pool_; }
  const StackOptions& options() const { return options_; }
  TimePoint now() { return time_->now(); }
  asio::any_io_executor executor() const { return executor_; }
  // Keeps t in the timer heap at `when` (moves it earlier only; a late entry re-checks itself).
  void schedule(Timed* t, TimePoint when);
  void unschedule(Timed* t);
  // A deadline that may come a little late (a flow's idle, handshake, FIN or time-wait limit):
  // on the real clock it is moved up to the next tick of a coarse grid, so those of many flows
  // share one wake-up. Exact with a time source of the caller's.
  TimePoint coarse(TimePoint when) const;
  // Sends one TCP segment from the flow's destination back to its source; payload comes from
  // the ring at ring_pos, handed to the output where it lies. With the device's offload, a payload
  // above segment_size leaves as one packet that the device cuts into segments of that size.
  void send_tcp(const FlowKey& key, const TcpHeader& h, const ChunkRing* ring,
                std::uint32_t ring_pos, std::size_t payload_size, std::uint16_t segment_size = 0);
  // The most payload one send_tcp may carry for a flow with this MSS: a multiple of it.
  std::uint32_t max_tcp_payload(std::uint16_t mss) const;
  // A UDP datagram from `from` (an address of the flow's family) to the flow's source.
  void send_udp(const FlowKey& key, const std::uint8_t* from, std::uint16_t from_port,
                const std::uint8_t* data, std::size_t size);
  // An ACK is owed: it goes out once this round of input is done (or sooner with data).
  void queue_ack(TcpConn* c);
  void dequeue_ack(TcpConn* c);
  void destroy(TcpConn* c);
  void destroy(UdpSession* s);
  void count_reset() { ++counters_.resets_sent; }
  void count_spurious() { ++counters_.spurious_undone; }
  void count_retransmit(bool fast) {
    ++(fast ? counters_.fast_retransmits : counters_.retransmits);
  }
  std::uint32_t random32();
  std::size_t max_packet() const { return options_.mtu; }

 private:
  void input_packet(const std::uint8_t* packet, std::size_t size, bool trusted);
  void input_tcp(const IpPacket& ip, bool trusted);
  void input_udp(const IpPacket& ip, bool trusted);
  void reset_unknown(const FlowKey& key, const TcpHeader& h);
  void arm_timer();
  void flush_acks();
  // Hands the headers in head_ (and the payload pieces after them) to the output.
  void emit(std::size_t count, const PacketOffload& offload);

  asio::any_io_executor executor_;
  GatherOutput output_;
  Handler handler_;
  StackOptions options_;
  bool offload_;  // the device segments and completes checksums
  TimeSource* time_;
  bool use_asio_timer_;
  ChunkPool pool_;
  TimerHeap timers_;
  std::optional<asio::steady_timer> timer_;  // only with the real clock
  TimePoint timer_armed_for_ = TimePoint::max();
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::unordered_map<FlowKey, std::unique_ptr<TcpConn>, FlowKeyHash> tcp_;
  std::unordered_map<FlowKey, std::unique_ptr<UdpSession>, FlowKeyHash> udp_;
  std::vector<TcpConn*> pending_acks_;
  bool ack_flush_posted_ = false;
  bool closed_ = false;
  // The headers of the packet being sent, then its pieces: the headers and the payload's.
  std::array<std::uint8_t, 128> head_{};
  std::array<asio::const_buffer, 1 + ChunkRing::kMaxSlices> parts_{};
  std::uint16_t ip_id_ = 0;
  std::uint64_t rng_;
  StackCounters counters_;
};

std::unique_ptr<StackImpl> make_stack(asio::any_io_executor executor, Stack::Output output,
                                      Stack::Handler handler, StackOptions options,
                                      TimeSource* time);
std::unique_ptr<StackImpl> make_stack(asio::any_io_executor executor, Stack::OffloadOutput output,
                                      Stack::Handler handler, StackOptions options,
                                      TimeSource* time);
std::unique_ptr<StackImpl> make_stack(asio::any_io_executor executor, Stack::GatherOutput output,
                                      Stack::Handler handler, StackOptions options,
                                      TimeSource* time);

}  // namespace kestrune::engine::netstack
