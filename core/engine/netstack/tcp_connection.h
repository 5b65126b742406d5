#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "core/engine/common/stream.h"
#include "core/engine/netstack/chunk_ring.h"
#include "core/engine/netstack/flow_key.h"
#include "core/engine/netstack/tcp_header.h"
#include "core/engine/netstack/timer_heap.h"
#include "core/engine/netstack/waiter.h"

namespace kestrune::engine::netstack {

class StackImpl;
class TcpStream;

// One TCP flow terminated by the stack: the OS's socket is the peer. All buffers live in chunk
// rings that hold memory only while they hold data. Sequence space: the send ring is addressed
// by our sequence numbers, the receive ring by the peer's.
class TcpConn final : public Timed {
 public:
  enum class State : std::uint8_t {
    syn_received,
    established,  // includes the half-closed states; see the fin_* flags
    closed,       // both FINs exchanged and acknowledged; the stream may still read what is left
    time_wait,    // no stream any more; answers a retransmitted FIN until it expires
  };
  enum class Event : std::uint8_t { none, established };

  TcpConn(StackImpl& stack, const FlowKey& key, const TcpHeader& syn, TimePoint now);
  ~TcpConn() override;

  const FlowKey& key() const { return key_; }
  State state() const { return state_; }

  // A segment from the OS for this flow. The flow may be destroyed inside unless the result is
  // Event::established, after which the stack hands it on.
  Event input(const TcpHeader& h, TimePoint now);
  void on_timer(TimePoint now) override;
  std::unique_ptr<TcpStream> make_stream();
  // The stack is closing: reset the peer and fail the stream.
  void abandon(const char* error);

  // Delayed ACK bookkeeping, used by the stack's flush.
  bool in_ack_list = false;
  bool ack_owed = false;
  void send_ack_now();

  // For TcpStream. The lent forms give ring memory that is valid until the flow next changes:
  // app_consume and app_commit end the lend.
  std::size_t app_read(std::uint8_t* out, std::size_t size);
  std::size_t app_lend_readable(asio::const_buffer* out, std::size_t max) const;
  void app_consume(std::size_t n);
  bool app_eof() const;
  bool app_readable() const { return rcv_nxt_ != rcv_read_ || app_eof(); }
  std::size_t app_write(const std::uint8_t* data, std::size_t size);
  std::size_t app_lend_space(asio::mutable_buffer* out, std::size_t max);
  void app_commit(std::size_t n);
  std::size_t app_room() const;
  bool app_can_write() const;
  void app_shutdown();
  void app_close();

 private:
  struct Range {
    std::uint32_t begin, end;
  };

  void send_syn_ack();
  void send_rst();
  void transmit(std::uint32_t seq, std::uint32_t len, bool fin);
  void output_pending(TimePoint now);
  void retransmit_first();
  bool process_ack(const TcpHeader& h, TimePoint now);
  void on_new_ack(std::uint32_t ack, TimePoint now);
  void on_dup_ack(TimePoint now);
  void start_loss_episode();
  void check_undo(const TcpHeader& h);
  bool process_data(const TcpHeader& h, TimePoint now);
  bool insert_out_of_order(std::uint32_t begin, std::uint32_t end);
  void merge_out_of_order();
  void release_receive_chunks();
  bool maybe_finish(TimePoint now);
  void abort(const char* error, bool send_reset);
  bool on_rto(TimePoint now);
  void on_persist(TimePoint now);
  void rtt_sample(TimePoint sent, TimePoint now);
  Clock::duration rto() const;
  void update_timer();
  std::uint32_t receive_window() const;
  std::uint16_t window_field() const;
  std::uint32_t ack_number() const { return rcv_nxt_ + (fin_received_ ? 1 : 0); }
  bool fin_acked() const { return fin_queued_ && seq_gt(snd_una_, send_end_); }

  StackImpl& stack_;
  FlowKey key_;
  TcpStream* stream_ = nullptr;
  State state_ = State::syn_received;
  bool orphaned_ = false;      // the stream is gone; nothing reads any more
  bool fin_received_ = false;  // the peer's FIN is in sequence (rcv_nxt_ is before it)
  bool fin_queued_ = false;    // our FIN follows the last byte of the send ring (send_end_)
  bool fin_sent_first_ = false;
  bool peer_window_scaling_ = false;
  bool sack_ = false;  // the peer takes SACK blocks: we describe our out-of-order ranges
  bool rtt_timing_ = false;
  bool in_recovery_ = false;
  bool undo_possible_ = false;  // a loss episode whose retransmissions may prove needless
  std::uint8_t snd_wscale_ = 0;
  std::uint8_t rcv_wscale_ = 0;
  std::uint8_t dupacks_ = 0;
  std::uint8_t backoff_ = 0;
  std::uint8_t persist_backoff_ = 0;
  std::uint8_t retries_ = 0;
  std::uint8_t unacked_segments_ = 0;
  std::uint8_t ooo_count_ = 0;
  std::uint32_t ooo_latest_ = 0;  // start of the newest out-of-order segment (its block goes first)
  std::uint16_t mss_ = 536;       // what we send per segment
  std::uint16_t our_mss_ = 536;   // what we advertised
  // Send side: [snd_una_, send_end_) is in snd_ring_; snd_max_ is the highest sent.
  std::uint32_t iss_ = 0, snd_una_ = 0, snd_nxt_ = 0, snd_max_ = 0, send_end_ = 0;
  std::uint32_t snd_wnd_ = 0, snd_wl1_ = 0, snd_wl2_ = 0;
  std::uint32_t cwnd_ = 0, ssthresh_ = 0, recover_ = 0, rtt_seq_ = 0;
  // Undo: what the window was before the episode, and retransmissions not yet reported as
  // duplicates by the peer (D-SACK).
  std::uint32_t undo_cwnd_ = 0, undo_ssthresh_ = 0, undo_until_ = 0, undo_retrans_ = 0;
  // Receive side: [rcv_read_, rcv_nxt_) is readable; out-of-order ranges lie beyond.
  std::uint32_t irs_ = 0, rcv_read_ = 0, rcv_nxt_ = 0, rcv_cap_ = 0, last_adv_edge_ = 0;
  std::int32_t srtt_us_ = -1, rttvar_us_ = 0, rto_us_ = 0;
  std::array<Range, 4> ooo_{};
  TimePoint rtt_start_{};
  TimePoint rto_at_ = TimePoint::max();
  TimePoint persist_at_ = TimePoint::max();
  TimePoint state_at_ = TimePoint::max();  // handshake, orphan or time-wait deadline
  TimePoint last_activity_{};
  ChunkRing snd_ring_;
  ChunkRing rcv_ring_;
};

// The Stream handed to the handler. It outlives its flow: when the flow ends it keeps the error.
class TcpStream final : public Stream {
 public:
  explicit TcpStream(TcpConn* conn) : conn_(conn) {}
  ~TcpStream() override { close(); }

  asio::awaitable<Result<std::size_t>> read(asio::mutable_buffer buf) override;
  asio::awaitable<Result<void>> wait_readable() override;
  asio::awaitable<Result<void>> write(asio::const_buffer buf) override;
  asio::awaitable<Result<void>> wait_writable() override;
  asio::awaitable<Result<void>> shutdown_write() override;
  void close() override;
  Lending lending() const override { return Lending::lender; }
  Result<Moved> lend_bytes(Stream& to) override;
  Result<Moved> lend_space(Stream& from) override;

  // From the flow.
  void wake_reader() { reader_.wake(); }
  void wake_writer() { writer_.wake(); }
  void detach(const char* error);

 private:
  TcpConn* conn_;
  const char* error_ = "netstack: stream closed";
  Waiter reader_;
  Waiter writer_;
};

}  // namespace kestrune::engine::netstack
