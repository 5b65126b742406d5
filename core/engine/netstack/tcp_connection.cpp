/*
 * Runs one TCP connection opened by the OS, from SYN-ACK to time-wait, and the awaitable stream
 * laid over it. input() takes a segment through reset, SYN, ACK and data handling, then sends what
 * the windows allow and checks whether both sides are done. The stream's calls enter through the
 * app_ functions and share the two rings and the sequence counters with input() and the timers.
 * Unsigned 32-bit counters and the seq_ comparisons let the numbers wrap. abort(), maybe_finish()
 * and on_rto() may destroy the connection, so after a false result the caller returns without
 * touching a member.
 */
#include "core/engine/netstack/tcp_connection.h"

#include <algorithm>

#include "core/engine/netstack/stack_impl.h"

namespace kestrune::engine::netstack {
namespace {

using std::chrono::duration_cast;
using std::chrono::microseconds;

// Bounds window growth at 16 MiB. It also serves as the first ssthresh_, so a new connection stays
// in slow start until its first loss.
constexpr std::uint32_t kMaxCwnd = 16u << 20;
// In-order segments acknowledged at once every this many; the rest when the input burst ends.
constexpr std::uint8_t kAckEvery = 8;

// Doubles from one chunk until the wish is covered or the ring is at its maximum. With 16 KiB
// chunks, a wish of 100 KiB gives 128 KiB.
std::size_t ring_size(std::size_t wanted) {
  std::size_t size = kChunkSize;
  while (size < wanted && size < kChunkSize * kMaxChunksPerRing) size *= 2;
  return size;
}

}  // namespace

TcpConn::TcpConn(StackImpl& stack, const FlowKey& key, const TcpHeader& syn, TimePoint now)
    : stack_(stack), key_(key) {
  const StackOptions& o = stack.options();
  std::size_t overhead = (key.v6 ? kIpv6HeaderSize : kIpv4HeaderSize) + kTcpHeaderSize;
  // An MTU of 1500 leaves 1500 - 20 - 20 = 1460 bytes over IPv4 and 1440 over IPv6; 64 is the
  // floor for tiny MTUs.
  std::size_t mtu_mss = o.mtu > overhead + 64 ? o.mtu - overhead : 64;
  our_mss_ = static_cast<std::uint16_t>(std::min<std::size_t>(mtu_mss, 65535 - overhead));
  // Without an MSS option the protocol defaults apply, 536 bytes for IPv4 and 1220 for IPv6.
  std::uint16_t peer_mss = syn.mss ? syn.mss : (key.v6 ? 1220 : 536);
  // The floor of 64 stops a peer from forcing tiny segments, and keeps mss_ non-zero for the
  // modulo in output_pending.
  mss_ = std::max<std::uint16_t>(std::min(peer_mss, our_mss_), 64);

  snd_ring_.set_capacity(ring_size(o.tcp_send_buffer));
  rcv_ring_.set_capacity(ring_size(o.tcp_receive_buffer));
  rcv_cap_ = static_cast<std::uint32_t>(rcv_ring_.capacity());
  if (syn.window_scale >= 0) {
    peer_window_scaling_ = true;
    // The shift is the smallest that fits the buffer into 16 bits: 262144 >> 2 is 65536, still one
    // too many, so 256 KiB needs a shift of 3.
    snd_wscale_ = static_cast<std::uint8_t>(syn.window_scale);
    while ((rcv_cap_ >> rcv_wscale_) > 65535) ++rcv_wscale_;
  } else {
    // Without scaling the peer can never be told of more than 65535 bytes, so the usable buffer is
    // cut to that.
    rcv_cap_ = std::min<std::uint32_t>(rcv_cap_, 65535);
  }

  sack_ = syn.sack_permitted;
  irs_ = syn.seq;
  // The peer's SYN takes one sequence number, so its first data byte is irs_ + 1.
  rcv_nxt_ = rcv_read_ = irs_ + 1;
  iss_ = stack.random32();
  snd_una_ = iss_;
  // Our SYN takes iss_ itself and data starts one later. snd_una_ stays at iss_ until the
  // handshake's ACK arrives.
  snd_nxt_ = snd_max_ = send_end_ = iss_ + 1;
  // The window in a SYN is never scaled; the shift applies from the next segment on.
  snd_wnd_ = syn.window;
  cwnd_ = 10u * mss_;
  ssthresh_ = kMaxCwnd;
  rto_us_ = static_cast<std::int32_t>(duration_cast<microseconds>(o.tcp_initial_rto).count());
  last_activity_ = now;
  state_at_ = now + o.tcp_handshake_timeout;
  rtt_start_ = now;
  send_syn_ack();
  rto_at_ = now + rto();
  update_timer();
}

// The stream is detached first, so a later close() on it finds no connection. The timer heap and
// the ACK list hold raw pointers to this object and must drop them before it goes.
TcpConn::~TcpConn() {
  if (stream_) stream_->detach("netstack: stack closed");
  stack_.unschedule(this);
  stack_.dequeue_ack(this);
  snd_ring_.release_all(stack_.chunk_pool());
  rcv_ring_.release_all(stack_.chunk_pool());
}

// The caller owns the stream and stream_ only points back at it. app_close() or detach() cuts the
// link, whichever side ends first.
std::unique_ptr<TcpStream> TcpConn::make_stream() {
  auto s = std::make_unique<TcpStream>(this);
  stream_ = s.get();
  return s;
}

// Unlike abort(), this leaves the connection in the stack's table, because StackImpl::close() is
// walking that table when it calls here.
void TcpConn::abandon(const char* error) {
  if (state_ == State::syn_received || state_ == State::established) send_rst();
  if (stream_) {
    stream_->detach(error);
    stream_ = nullptr;
  }
}

// --- output -------------------------------------------------------------------------------

std::uint32_t TcpConn::receive_window() const {
  // Only bytes in order and not yet read use up the window. Out-of-order data lies ahead of
  // rcv_nxt_, in space already advertised.
  std::uint32_t used = rcv_nxt_ - rcv_read_;
  return used >= rcv_cap_ ? 0 : rcv_cap_ - used;
}

std::uint16_t TcpConn::window_field() const {
  // The shift rounds down: with a scale of 3, a window of 1003 goes out as 125 and the peer sees
  // 1000.
  std::uint32_t w = receive_window() >> rcv_wscale_;
  return static_cast<std::uint16_t>(std::min<std::uint32_t>(w, 65535));
}

void TcpConn::send_syn_ack() {
  TcpHeader h;
  h.src_port = key_.dst_port;
  h.dst_port = key_.src_port;
  h.seq = iss_;
  h.ack = rcv_nxt_;
  h.flags = kSyn | kAck;
  // A SYN-ACK's window is not scaled by the peer, so it is clamped instead of shifted.
  h.window = static_cast<std::uint16_t>(std::min<std::uint32_t>(receive_window(), 65535));
  h.mss = our_mss_;
  // Scaling is offered only when the peer offered it; -1 leaves the option out.
  h.window_scale = peer_window_scaling_ ? static_cast<std::int8_t>(rcv_wscale_) : -1;
  h.sack_permitted = sack_;
  stack_.send_tcp(key_, h, nullptr, 0, 0);
  last_adv_edge_ = rcv_nxt_ + h.window;
}

void TcpConn::send_rst() {
  TcpHeader h;
  h.src_port = key_.dst_port;
  h.dst_port = key_.src_port;
  h.seq = snd_nxt_;
  h.ack = ack_number();
  h.flags = kRst | kAck;
  stack_.send_tcp(key_, h, nullptr, 0, 0);
  stack_.count_reset();
}

// The one way out for data, FIN and pure ACKs once the handshake is answered. It does not move
// snd_nxt_, which lets retransmissions and probes use it with older numbers.
void TcpConn::transmit(std::uint32_t seq, std::uint32_t len, bool fin) {
  TcpHeader h;
  h.src_port = key_.dst_port;
  h.dst_port = key_.src_port;
  h.seq = seq;
  h.ack = ack_number();
  h.flags = static_cast<std::uint8_t>(kAck | (len ? kPsh : 0) | (fin ? kFin : 0));
  h.window = window_field();
  if (sack_ && ooo_count_ > 0 && len == 0) {
    // Pure ACKs only, so options never push a data segment past the MTU. The block holding the
    // newest segment first, then the others.
    std::uint8_t first = 0;
    // With ranges 100-200 and 300-400 held and ooo_latest_ at 300, the block 300-400 is reported
    // first.
    for (std::uint8_t i = 0; i < ooo_count_; ++i) {
      if (seq_leq(ooo_[i].begin, ooo_latest_) && seq_lt(ooo_latest_, ooo_[i].end)) first = i;
    }
    h.sack[h.sack_count][0] = ooo_[first].begin;
    h.sack[h.sack_count++][1] = ooo_[first].end;
    for (std::uint8_t i = 0; i < ooo_count_; ++i) {
      if (i == first) continue;
      h.sack[h.sack_count][0] = ooo_[i].begin;
      h.sack[h.sack_count++][1] = ooo_[i].end;
    }
  }
  stack_.send_tcp(key_, h, len ? &snd_ring_ : nullptr, seq, len, mss_);
  // Taken from the field after rounding, so that it is the edge the peer really sees.
  // app_consume() measures window growth against it.
  last_adv_edge_ = h.ack + (std::uint32_t{h.window} << rcv_wscale_);
  // Each segment sent here carries the current acknowledgement, so any ACK still owed is settled.
  unacked_segments_ = 0;
  ack_owed = false;
  // Remembers which side closed first; only that side goes through time-wait.
  if (fin && !fin_received_) fin_sent_first_ = true;
}

void TcpConn::send_ack_now() { transmit(snd_nxt_, 0, false); }

Clock::duration TcpConn::rto() const {
  const StackOptions& o = stack_.options();
  auto base = microseconds(rto_us_);
  auto max = duration_cast<microseconds>(o.tcp_max_rto);
  auto value = base;
  // Doubles once for each timeout in a row: 200 ms with a backoff of 3 gives 1600 ms. The loop
  // stops at the maximum, so the value does not overflow.
  for (int i = 0; i < backoff_ && value < max; ++i) value *= 2;
  return std::min(value, max);
}

// Sends as much as the congestion and peer windows allow, with the FIN behind the last byte.
// Called after every event that may have opened room: an ACK, new data, a shutdown or a timer.
void TcpConn::output_pending(TimePoint now) {
  if (state_ != State::established) return;
  // One transmit may carry many segments when the device cuts them.
  const std::uint32_t burst = stack_.max_tcp_payload(mss_);
  for (;;) {
    std::uint32_t flight = snd_nxt_ - snd_una_;
    // Once the FIN is out, snd_nxt_ is one past send_end_; a plain subtraction would then wrap to
    // a huge count.
    std::uint32_t unsent = seq_lt(snd_nxt_, send_end_) ? send_end_ - snd_nxt_ : 0;
    if (unsent) {
      std::uint32_t wnd = std::min(snd_wnd_, cwnd_);
      std::uint32_t usable = wnd > flight ? wnd - flight : 0;
      std::uint32_t len = std::min({unsent, burst, usable});
      if (len == 0) break;
      // With nothing in flight a short piece does go out, since no ACK would come to restart
      // sending.
      if (len < mss_ && len < unsent && flight > 0) break;  // wait for room for a full segment
      // With 9000 bytes unsent, room for 5000 and an MSS of 1460, 4380 are sent, which is three
      // full segments.
      if (len > mss_ && len < unsent) len -= len % mss_;    // and no short one in between
      bool fin = fin_queued_ && len == unsent;
      transmit(snd_nxt_, len, fin);
      // snd_nxt_ lies below snd_max_ only after a timeout rewound it, so this is a resend, counted
      // for check_undo().
      if (seq_lt(snd_nxt_, snd_max_) && undo_possible_) ++undo_retrans_;
      // One round trip is timed at a time, and only on bytes never sent before.
      if (!rtt_timing_ && snd_nxt_ == snd_max_) {
        rtt_timing_ = true;
        rtt_seq_ = snd_nxt_ + len;
        rtt_start_ = now;
      }
      snd_nxt_ += len + (fin ? 1 : 0);
    } else if (fin_queued_ && snd_nxt_ == send_end_) {
      // A FIN with no data left to ride on. It moves snd_nxt_ past send_end_, which also keeps
      // this branch from running twice.
      transmit(snd_nxt_, 0, true);
      ++snd_nxt_;
    } else {
      break;
    }
    if (seq_gt(snd_nxt_, snd_max_)) snd_max_ = snd_nxt_;
    // A timer already running is left alone; it belongs to the oldest unacknowledged segment.
    if (rto_at_ == TimePoint::max()) rto_at_ = now + rto();
  }
  // With a closed window and nothing in flight no ACK is due, so a lost window update would stall
  // the flow for good. The persist timer starts probing instead.
  bool blocked = seq_lt(snd_nxt_, send_end_) && snd_wnd_ == 0 && snd_nxt_ == snd_una_;
  if (blocked && persist_at_ == TimePoint::max()) {
    persist_at_ = now + rto();
  }
}

// Resends at most one segment from snd_una_ without moving snd_nxt_. The FIN goes along only if it
// was sent before and all remaining data fits, as sending it first is output_pending's job.
void TcpConn::retransmit_first() {
  std::uint32_t unsent_data = seq_lt(snd_una_, send_end_) ? send_end_ - snd_una_ : 0;
  std::uint32_t len = std::min(unsent_data, std::uint32_t{mss_});
  bool fin = fin_queued_ && len == unsent_data && seq_gt(snd_max_, send_end_);
  if (len == 0 && !fin) return;
  transmit(snd_una_, len, fin);
  if (undo_possible_) ++undo_retrans_;
  rtt_timing_ = false;  // Karn: no sample from a retransmitted segment
}

// Saves the windows before they are cut, so that check_undo() can restore them if the loss turns
// out to be false.
void TcpConn::start_loss_episode() {
  if (undo_possible_) return;  // keep the window from before the first loss
  undo_possible_ = true;
  undo_cwnd_ = cwnd_;
  undo_ssthresh_ = ssthresh_;
  undo_until_ = snd_max_;
  undo_retrans_ = 0;
}

// Counts the peer's reports of duplicate data against our resends. An ACK of 5000 whose first SACK
// block is 3000-4000 is such a report; with two resends outstanding, the second report restores
// the windows.
void TcpConn::check_undo(const TcpHeader& h) {
  if (!undo_possible_) return;
  // A D-SACK: the first block lies below the cumulative ACK or inside the second block. The peer
  // had the data already, so one of our retransmissions was needless.
  bool dsack = h.sack_count > 0 && (seq_leq(h.sack[0][1], h.ack) ||
                                    (h.sack_count > 1 && seq_geq(h.sack[0][0], h.sack[1][0]) &&
                                     seq_leq(h.sack[0][1], h.sack[1][1])));
  if (dsack && undo_retrans_ > 0 && --undo_retrans_ == 0) {
    // Every retransmission was needless: the loss was not real, so neither is the slowdown.
    cwnd_ = std::max(cwnd_, undo_cwnd_);
    ssthresh_ = std::max(ssthresh_, undo_ssthresh_);
    in_recovery_ = false;
    undo_possible_ = false;
    stack_.count_spurious();
    return;
  }
  // A D-SACK at or past the mark keeps the episode open, since reports for other resends may still
  // follow.
  if (seq_geq(h.ack, undo_until_) && !dsack) undo_possible_ = false;  // the episode is over
}

// --- input --------------------------------------------------------------------------------

TcpConn::Event TcpConn::input(const TcpHeader& h, TimePoint now) {
  if (state_ == State::time_wait || state_ == State::closed) {
    // A closed connection ignores the reset because its stream may still be reading buffered data;
    // in time-wait nobody is left, so it ends at once.
    if (h.flags & kRst) {
      if (state_ == State::time_wait) stack_.destroy(this);
      return Event::none;
    }
    if (h.flags & (kFin | kSyn)) send_ack_now();
    return Event::none;
  }
  if (h.flags & kRst) {
    // The edge is at least one past rcv_nxt_, so a reset with the exact number is accepted even
    // when the window is full.
    std::uint32_t edge = rcv_nxt_ + std::max<std::uint32_t>(receive_window(), 1);
    bool acceptable = state_ == State::syn_received
                          ? h.seq == rcv_nxt_
                          : seq_geq(h.seq, rcv_nxt_) && seq_lt(h.seq, edge);
    if (acceptable) {
      // A reset is never answered with a reset, hence the false.
      abort("netstack: connection reset by peer", false);
    } else if (state_ != State::syn_received) {
      send_ack_now();  // challenge: a real reset will follow with the right number
    }
    return Event::none;
  }
  if (h.flags & kSyn) {
    // The peer repeating its SYN means that our SYN-ACK was lost, so it is sent again. Any other
    // SYN draws a plain ACK and changes nothing.
    if (state_ == State::syn_received && h.seq == irs_) {
      send_syn_ack();
    } else {
      send_ack_now();
    }
    return Event::none;
  }
  if (!(h.flags & kAck)) return Event::none;
  // Placed after the reset and SYN checks, so such segments do not keep an idle connection alive.
  last_activity_ = now;

  Event event = Event::none;
  if (state_ == State::syn_received) {
    // Only an ACK of exactly our SYN completes the handshake. A wrong one is refused with a reset,
    // while the half-open connection goes on waiting for the right one.
    if (h.ack != iss_ + 1) {
      TcpHeader r;
      r.src_port = key_.dst_port;
      r.dst_port = key_.src_port;
      r.seq = h.ack;
      r.flags = kRst;
      stack_.send_tcp(key_, r, nullptr, 0, 0);
      stack_.count_reset();
      return Event::none;
    }
    state_ = State::established;
    event = Event::established;
    snd_una_ = iss_ + 1;
    snd_wnd_ = std::uint32_t{h.window} << snd_wscale_;
    snd_wl1_ = h.seq;
    snd_wl2_ = h.ack;
    // After a resend it is unclear which SYN-ACK is being acknowledged, so no round trip is
    // measured.
    if (retries_ == 0) rtt_sample(rtt_start_, now);
    retries_ = 0;
    backoff_ = 0;
    rto_at_ = TimePoint::max();
    state_at_ = TimePoint::max();
  } else if (!process_ack(h, now)) {
    return Event::none;
  }

  // The handshake's ACK may already carry data or a FIN, so it takes the same path as later
  // segments.
  if (!process_data(h, now)) return Event::none;
  // Data comes before output so that an outgoing segment can carry the new acknowledgement; the
  // finish check is last because it may destroy the connection.
  output_pending(now);
  if (!maybe_finish(now)) return Event::none;
  update_timer();
  return event;
}

bool TcpConn::process_ack(const TcpHeader& h, TimePoint now) {
  // Compared with snd_max_, not snd_nxt_: after a timeout rewinds snd_nxt_, the peer may still
  // acknowledge bytes sent earlier.
  if (seq_gt(h.ack, snd_max_)) {
    send_ack_now();  // acknowledges what we never sent
    return false;
  }
  // The new window and the duplicate test are worked out first, because the steps below change the
  // snd_una_ and snd_wnd_ they compare against.
  std::uint32_t new_wnd = std::uint32_t{h.window} << snd_wscale_;
  // A SACK-carrying ACK reports a later arrival even when the window moved.
  bool dup = h.ack == snd_una_ && h.payload_size == 0 && !(h.flags & kFin) &&
             (new_wnd == snd_wnd_ || h.sack_count > 0) && snd_max_ != snd_una_;
  // Runs before on_new_ack(), so that an undone loss has left recovery and does not trigger
  // another resend there.
  if (sack_) check_undo(h);
  if (seq_gt(h.ack, snd_una_)) on_new_ack(h.ack, now);
  // Takes the window only from a segment no older than the last one used, so a delayed segment
  // cannot bring back an outdated window.
  if (seq_lt(snd_wl1_, h.seq) || (snd_wl1_ == h.seq && seq_leq(snd_wl2_, h.ack))) {
    if (new_wnd > 0 && snd_wnd_ == 0) {
      persist_at_ = TimePoint::max();
      persist_backoff_ = 0;
    }
    snd_wnd_ = new_wnd;
    snd_wl1_ = h.seq;
    snd_wl2_ = h.ack;
    if (new_wnd > 0 && stream_) stream_->wake_writer();
  }
  if (dup) on_dup_ack(now);
  return true;
}

void TcpConn::on_new_ack(std::uint32_t ack, TimePoint now) {
  std::uint32_t acked = ack - snd_una_;
  if (rtt_timing_ && seq_geq(ack, rtt_seq_)) {
    rtt_timing_ = false;
    rtt_sample(rtt_start_, now);
  }
  snd_una_ = ack;
  // If a timeout rewound snd_nxt_ to 1000 and the peer now acknowledges 5000, sending resumes at
  // 5000 and what had arrived is not repeated.
  if (seq_lt(snd_nxt_, snd_una_)) snd_nxt_ = snd_una_;
  retries_ = 0;
  backoff_ = 0;
  // An ACK of our FIN is one past send_end_, where the ring has no byte, so the position is held
  // at the end of the data.
  std::uint32_t data_una = seq_lt(snd_una_, send_end_) ? snd_una_ : send_end_;
  snd_ring_.retain(stack_.chunk_pool(), data_una, send_end_);

  if (in_recovery_) {
    if (seq_geq(ack, recover_)) {
      in_recovery_ = false;
      // The window was inflated by duplicate ACKs during recovery; once everything sent before the
      // loss is acknowledged, it drops to the halved value.
      cwnd_ = ssthresh_;
    } else {
      // A partial ACK: the next hole is lost too.
      retransmit_first();
      stack_.count_retransmit(true);
      // Takes off what left the network and adds one segment for the resend: 20000 with 2920
      // acknowledged and an MSS of 1460 becomes 18540.
      cwnd_ = (cwnd_ > acked ? cwnd_ - acked : 0) + mss_;
    }
  } else if (cwnd_ < ssthresh_) {
    // Slow start. One ACK may cover many segments, so its growth is capped at two of them.
    cwnd_ += std::min<std::uint32_t>(acked, 2u * mss_);
  } else {
    // About one segment per round trip: with an MSS of 1460 and a window of 29200, each ACK adds
    // 73 bytes. The minimum of 1 keeps very large windows growing.
    cwnd_ += std::max<std::uint32_t>(1, std::uint32_t{mss_} * mss_ / cwnd_);
  }
  cwnd_ = std::min(cwnd_, kMaxCwnd);
  dupacks_ = 0;
  rto_at_ = snd_una_ == snd_max_ ? TimePoint::max() : now + rto();
  if (stream_) stream_->wake_writer();
}

void TcpConn::on_dup_ack(TimePoint now) {
  ++dupacks_;
  if (dupacks_ == 3 && !in_recovery_) {
    std::uint32_t flight = snd_max_ - snd_una_;
    start_loss_episode();
    // With 29200 bytes in flight and an MSS of 1460, ssthresh_ becomes 14600. The window below is
    // 14600 + 4380 = 18980, the extra for the three segments whose arrival caused the duplicates.
    ssthresh_ = std::max<std::uint32_t>(flight / 2, 2u * mss_);
    recover_ = snd_max_;
    in_recovery_ = true;
    retransmit_first();
    stack_.count_retransmit(true);
    cwnd_ = ssthresh_ + 3u * mss_;
    rto_at_ = now + rto();
  } else if (dupacks_ > 3 && in_recovery_) {
    // Each further duplicate means that another segment has arrived, which makes room for one
    // more.
    cwnd_ = std::min(cwnd_ + mss_, kMaxCwnd);
  }
  // Wraps to 4 rather than 0, so a long run of duplicates does not pass 3 again.
  if (dupacks_ == 255) dupacks_ = 4;
}

// Returns false only when the connection was destroyed. Duplicates and data beyond the window are
// answered with an ACK and count as handled.
bool TcpConn::process_data(const TcpHeader& h, TimePoint now) {
  std::uint32_t seq = h.seq;
  const std::uint8_t* data = h.payload;
  std::uint32_t len = static_cast<std::uint32_t>(h.payload_size);
  bool fin = h.flags & kFin;
  if (len == 0 && !fin) return true;
  if (fin_received_) {
    send_ack_now();  // a retransmission of what we already have
    return true;
  }
  if (seq_lt(seq, rcv_nxt_)) {
    // With rcv_nxt_ at 1000, a segment of 300 bytes from 900 loses its first 100 and continues as
    // 200 bytes at 1000. One that is wholly old but has a FIN at rcv_nxt_ continues as a bare FIN.
    std::uint32_t skip = rcv_nxt_ - seq;
    if (skip > len || (skip == len && !fin)) {
      send_ack_now();  // old duplicate (or the peer's window probe)
      return true;
    }
    data += skip;
    len -= skip;
    seq = rcv_nxt_;
  }
  std::uint32_t limit = rcv_read_ + rcv_cap_;
  if (len > 0 || seq != rcv_nxt_) {  // a bare FIN right at rcv_nxt_ needs no room
    if (seq_geq(seq, limit)) {
      send_ack_now();  // beyond the window
      return true;
    }
    if (seq_gt(seq + len, limit)) {
      len = limit - seq;
      // The FIN follows the bytes just cut off, so it is dropped with them and the peer sends both
      // again.
      fin = false;
    }
  }
  if (orphaned_ && len > 0) {
    abort(nullptr, true);  // nobody will ever read it
    return false;
  }
  if (seq == rcv_nxt_) {
    // Noted before the merge, which may empty the list. A filled hole is acknowledged at once, as
    // the peer may be waiting on it to leave recovery.
    bool filled_hole = ooo_count_ > 0;
    if (len) {
      rcv_ring_.write(stack_.chunk_pool(), seq, data, len);
      rcv_nxt_ += len;
      merge_out_of_order();
    }
    // A FIN counts only when no data is missing before it. One that arrives early is not
    // remembered; the peer has to resend it.
    if (fin && ooo_count_ == 0 && seq + len == rcv_nxt_) fin_received_ = true;
    if (stream_) stream_->wake_reader();
    if (fin_received_ || filled_hole || ++unacked_segments_ >= kAckEvery) {
      send_ack_now();
    } else {
      stack_.queue_ack(this);
    }
  } else {
    // The range is recorded before the bytes are written. When no slot is free nothing is stored,
    // so the ring never holds data that the list does not know of.
    if (len && insert_out_of_order(seq, seq + len)) {
      rcv_ring_.write(stack_.chunk_pool(), seq, data, len);
      ooo_latest_ = seq;
    }
    send_ack_now();  // a duplicate ACK points the peer at the hole
  }
  return true;
}

bool TcpConn::insert_out_of_order(std::uint32_t begin, std::uint32_t end) {
  // Keep ranges sorted and merged; when all slots are taken, drop the segment (the peer resends).
  std::uint8_t i = 0;
  while (i < ooo_count_ && seq_lt(ooo_[i].end, begin)) ++i;
  // Touching ranges merge as well. With 100-200 and 300-400 held, 200-300 first extends the one to
  // 100-300, then the loop absorbs the other and leaves 100-400.
  if (i < ooo_count_ && seq_leq(ooo_[i].begin, end)) {
    ooo_[i].begin = seq_lt(begin, ooo_[i].begin) ? begin : ooo_[i].begin;
    ooo_[i].end = seq_gt(end, ooo_[i].end) ? end : ooo_[i].end;
    while (i + 1 < ooo_count_ && seq_leq(ooo_[i + 1].begin, ooo_[i].end)) {
      if (seq_gt(ooo_[i + 1].end, ooo_[i].end)) ooo_[i].end = ooo_[i + 1].end;
      for (std::uint8_t j = i + 1; j + 1 < ooo_count_; ++j) ooo_[j] = ooo_[j + 1];
      --ooo_count_;
    }
    return true;
  }
  if (ooo_count_ == ooo_.size()) return false;
  for (std::uint8_t j = ooo_count_; j > i; --j) ooo_[j] = ooo_[j - 1];
  ooo_[i] = Range{begin, end};
  ++ooo_count_;
  return true;
}

// Carries rcv_nxt_ over ranges it has reached: at 1200 with a range of 1200-1500 it moves to 1500.
// A range already wholly covered is just dropped.
void TcpConn::merge_out_of_order() {
  while (ooo_count_ > 0 && seq_leq(ooo_[0].begin, rcv_nxt_)) {
    if (seq_gt(ooo_[0].end, rcv_nxt_)) rcv_nxt_ = ooo_[0].end;
    for (std::uint8_t j = 0; j + 1 < ooo_count_; ++j) ooo_[j] = ooo_[j + 1];
    --ooo_count_;
  }
}

void TcpConn::release_receive_chunks() {
  // Bytes past rcv_nxt_ may be stored already, so chunks are kept up to the end of the last range.
  std::uint32_t end = ooo_count_ ? ooo_[ooo_count_ - 1].end : rcv_nxt_;
  rcv_ring_.retain(stack_.chunk_pool(), rcv_read_, end);
}

// Acts once both FINs are through. False means that the connection was destroyed or put into
// time-wait with its timer set, so the caller has nothing left to do.
bool TcpConn::maybe_finish(TimePoint now) {
  if (!(fin_received_ && fin_acked())) return true;
  rto_at_ = persist_at_ = TimePoint::max();
  snd_ring_.release_all(stack_.chunk_pool());
  if (!orphaned_) {
    state_ = State::closed;  // the stream reads what is left, then closes us
    state_at_ = TimePoint::max();
    return true;
  }
  // The peer may have missed our last ACK and repeat its FIN; time-wait keeps the connection to
  // answer it.
  if (fin_sent_first_ && stack_.options().tcp_time_wait.count() > 0) {
    state_ = State::time_wait;
    rcv_ring_.release_all(stack_.chunk_pool());
    state_at_ = now + stack_.options().tcp_time_wait;
    update_timer();
    return false;
  }
  stack_.destroy(this);
  return false;
}

// The reset goes out while the connection still has its numbers. Clearing stream_ keeps the
// destructor from detaching the stream again with another message.
void TcpConn::abort(const char* error, bool send_reset) {
  if (send_reset) send_rst();
  if (stream_) {
    stream_->detach(error ? error : "netstack: connection reset");
    stream_ = nullptr;
  }
  stack_.destroy(this);
}

// --- timers -------------------------------------------------------------------------------

void TcpConn::rtt_sample(TimePoint sent, TimePoint now) {
  // The cap of 60 seconds keeps the weighted sums below within 32 bits, with 8 * 60,000,000 as the
  // largest.
  auto r = static_cast<std::int32_t>(
      std::min<std::int64_t>(duration_cast<microseconds>(now - sent).count(), 60'000'000));
  if (r < 0) r = 0;
  // A negative srtt_us_ marks the first sample. One of 40 ms gives a mean of 40 and a variation of
  // 20, so a timeout of 40 + 4 * 20 = 120 ms, before the configured bounds.
  if (srtt_us_ < 0) {
    srtt_us_ = r;
    rttvar_us_ = r / 2;
  } else {
    std::int32_t delta = srtt_us_ > r ? srtt_us_ - r : r - srtt_us_;
    rttvar_us_ = (3 * rttvar_us_ + delta) / 4;
    srtt_us_ = (7 * srtt_us_ + r) / 8;
  }
  const StackOptions& o = stack_.options();
  std::int64_t value = std::int64_t{srtt_us_} + std::max<std::int64_t>(1000, 4 * rttvar_us_);
  value = std::max<std::int64_t>(value, duration_cast<microseconds>(o.tcp_min_rto).count());
  value = std::min<std::int64_t>(value, duration_cast<microseconds>(o.tcp_max_rto).count());
  rto_us_ = static_cast<std::int32_t>(value);
}

// Puts the nearest deadline into the stack's heap. Only the long limits are rounded to the coarse
// grid; the retransmission and persist times stay exact. Must run after a change that may bring a
// deadline closer.
void TcpConn::update_timer() {
  TimePoint limit = state_at_;
  if (state_ == State::syn_received || state_ == State::established) {
    limit = std::min(limit, last_activity_ + stack_.options().tcp_idle_timeout);
  }
  TimePoint next = std::min({rto_at_, persist_at_, stack_.coarse(limit)});
  if (next != TimePoint::max()) stack_.schedule(this, next);
}

// The heap entry may be older than the deadlines, so each one is compared with now before anything
// is done, and update_timer() queues what remains.
void TcpConn::on_timer(TimePoint now) {
  if (state_at_ <= now) {
    // An orphan still in this state did not finish its close in time, so the peer is told; the
    // other states end silently.
    if (state_ == State::established && orphaned_) send_rst();
    stack_.destroy(this);  // handshake never finished, time-wait over, or orphan gave up
    return;
  }
  if ((state_ == State::syn_received || state_ == State::established) &&
      last_activity_ + stack_.options().tcp_idle_timeout <= now) {
    abort("netstack: connection idle timeout", true);
    return;
  }
  if (rto_at_ <= now && !on_rto(now)) return;
  if (persist_at_ <= now) on_persist(now);
  update_timer();
}

bool TcpConn::on_rto(TimePoint now) {
  rto_at_ = TimePoint::max();
  int max_retries = stack_.options().tcp_max_retransmits;
  if (state_ == State::syn_received) {
    // With a limit of 10, the eleventh expiry in a row gives up. A new ACK sets the count back to
    // zero.
    if (++retries_ > max_retries) {
      stack_.destroy(this);
      return false;
    }
    ++backoff_;
    send_syn_ack();
    rto_at_ = now + rto();
    return true;
  }
  if (snd_una_ == snd_max_) return true;
  if (++retries_ > max_retries) {
    abort("netstack: connection timed out", true);
    return false;
  }
  std::uint32_t flight = snd_max_ - snd_una_;
  start_loss_episode();
  ssthresh_ = std::max<std::uint32_t>(flight / 2, 2u * mss_);
  cwnd_ = mss_;
  in_recovery_ = false;
  dupacks_ = 0;
  rtt_timing_ = false;
  if (backoff_ < 16) ++backoff_;
  stack_.count_retransmit(false);
  // Sending starts over from the oldest unacknowledged byte. With cwnd_ at one segment, the rest
  // waits for ACKs, which may jump snd_nxt_ over what the peer already has.
  snd_nxt_ = snd_una_;
  if (snd_wnd_ == 0 && seq_lt(snd_una_, send_end_)) {
    // Nothing fits: the persist timer probes instead.
    persist_at_ = std::min(persist_at_, now + rto());
  } else {
    std::uint32_t keep = snd_max_;
    output_pending(now);
    if (seq_lt(snd_max_, keep)) snd_max_ = keep;
  }
  rtt_timing_ = false;
  // Uses the backoff raised above, so the next wait is twice as long, up to the maximum.
  rto_at_ = now + rto();
  return true;
}

void TcpConn::on_persist(TimePoint now) {
  persist_at_ = TimePoint::max();
  // The window has opened or nothing is left unsent, so ordinary sending takes over from probing.
  if (snd_wnd_ != 0 || !seq_lt(snd_nxt_, send_end_)) {
    output_pending(now);
    return;
  }
  // An old sequence number with no data: the peer answers with its current window.
  transmit(snd_una_ - 1, 0, false);
  // Probes have their own backoff on top of rto(): 200 ms becomes 400 after the first probe, then
  // 800, up to the maximum. They have no retry limit; a peer that stops answering runs into the
  // idle timeout.
  if (persist_backoff_ < 16) ++persist_backoff_;
  auto interval = rto();
  auto max = stack_.options().tcp_max_rto;
  for (int i = 0; i < persist_backoff_ && interval < max; ++i) interval *= 2;
  persist_at_ = now + std::min<Clock::duration>(interval, max);
}

// --- the stream's side --------------------------------------------------------------------

std::size_t TcpConn::app_read(std::uint8_t* out, std::size_t size) {
  std::uint32_t avail = rcv_nxt_ - rcv_read_;
  std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(size, avail));
  if (n == 0) return 0;
  rcv_ring_.read(rcv_read_, out, n);
  app_consume(n);
  return n;
}

// Shows the bytes in order where they lie, without taking them. They stay unread until
// app_consume() is told how many were used.
std::size_t TcpConn::app_lend_readable(asio::const_buffer* out, std::size_t max) const {
  return rcv_ring_.slices(rcv_read_, rcv_nxt_ - rcv_read_, out, max);
}

void TcpConn::app_consume(std::size_t n) {
  if (n == 0) return;
  rcv_read_ += static_cast<std::uint32_t>(n);
  release_receive_chunks();
  if (state_ == State::established && !fin_received_) {
    std::uint32_t edge = rcv_read_ + rcv_cap_;
    std::uint32_t threshold = std::min<std::uint32_t>(rcv_cap_ / 2, 2u * our_mss_);
    // Announces more room only once the edge has moved by two segments or half the buffer, so
    // small reads do not each cause an ACK. With 256 KiB and an MSS of 1460, that is 2920 bytes.
    if (seq_geq(edge - threshold, last_adv_edge_)) stack_.queue_ack(this);
  }
  last_activity_ = stack_.now();
}

bool TcpConn::app_eof() const { return fin_received_ && rcv_read_ == rcv_nxt_; }

bool TcpConn::app_can_write() const { return state_ == State::established && !fin_queued_; }

std::size_t TcpConn::app_room() const {
  if (!app_can_write()) return 0;
  // Bytes sent but not acknowledged still occupy the ring, as they may have to be sent again.
  std::uint32_t used = send_end_ - (seq_lt(snd_una_, send_end_) ? snd_una_ : send_end_);
  return snd_ring_.capacity() - used;
}

std::size_t TcpConn::app_write(const std::uint8_t* data, std::size_t size) {
  std::size_t n = std::min(size, app_room());
  if (n == 0) return 0;
  snd_ring_.write(stack_.chunk_pool(), send_end_, data, n);
  app_commit(n);
  return n;
}

// Must be followed by app_commit(), even for zero bytes, which gives the chunks lent but not
// filled back to the pool.
std::size_t TcpConn::app_lend_space(asio::mutable_buffer* out, std::size_t max) {
  return snd_ring_.prepare(stack_.chunk_pool(), send_end_, app_room(), out, max);
}

void TcpConn::app_commit(std::size_t n) {
  send_end_ += static_cast<std::uint32_t>(n);
  // Space lent but not filled holds no memory: an idle flow keeps none.
  std::uint32_t data_una = seq_lt(snd_una_, send_end_) ? snd_una_ : send_end_;
  snd_ring_.retain(stack_.chunk_pool(), data_una, send_end_);
  if (n == 0) return;
  TimePoint now = stack_.now();
  last_activity_ = now;
  output_pending(now);
  update_timer();
}

void TcpConn::app_shutdown() {
  // A second shutdown ends here, because app_can_write() is false once a FIN is queued.
  if (!app_can_write()) return;
  fin_queued_ = true;
  TimePoint now = stack_.now();
  output_pending(now);
  update_timer();
}

void TcpConn::app_close() {
  // Cleared first because the stream may be gone right after this call; the steps below must not
  // wake or detach it.
  stream_ = nullptr;
  orphaned_ = true;
  TimePoint now = stack_.now();
  // Both FINs are already through and only the unread data kept the connection, so it goes to
  // time-wait or ends.
  if (state_ == State::closed) {
    if (fin_sent_first_ && stack_.options().tcp_time_wait.count() > 0) {
      state_ = State::time_wait;
      rcv_ring_.release_all(stack_.chunk_pool());
      state_at_ = now + stack_.options().tcp_time_wait;
      update_timer();
    } else {
      stack_.destroy(this);
    }
    return;
  }
  if (rcv_nxt_ != rcv_read_ || ooo_count_ > 0) {
    abort(nullptr, true);  // unread data: tell the peer it was not consumed
    return;
  }
  rcv_ring_.release_all(stack_.chunk_pool());
  fin_queued_ = true;
  // The limit runs from the close, so data still buffered must also be delivered and acknowledged
  // within it.
  state_at_ = now + stack_.options().tcp_fin_timeout;
  output_pending(now);
  if (!maybe_finish(now)) return;
  update_timer();
}

// --- TcpStream ----------------------------------------------------------------------------

void TcpStream::detach(const char* error) {
  // Cleared before the wake-ups, so that a resumed reader or writer sees the loss and returns the
  // error.
  conn_ = nullptr;
  error_ = error;
  reader_.wake();
  writer_.wake();
}

asio::awaitable<Result<std::size_t>> TcpStream::read(asio::mutable_buffer buf) {
  for (;;) {
    // Checked again after each wait, since the connection may have been destroyed while the
    // coroutine slept.
    if (!conn_) co_return Error(error_);
    if (buf.size() == 0) co_return std::size_t{0};
    std::size_t n = conn_->app_read(static_cast<std::uint8_t*>(buf.data()), buf.size());
    if (n) co_return n;
    // End of stream is reported as zero bytes, and only after all buffered data has been read.
    if (conn_->app_eof()) co_return std::size_t{0};
    if (reader_.waiting()) co_return Error("netstack: concurrent read");
    co_await reader_.wait();
  }
}

asio::awaitable<Result<void>> TcpStream::wait_readable() {
  for (;;) {
    if (!conn_) co_return Error(error_);
    if (conn_->app_readable()) co_return ok();
    if (reader_.waiting()) co_return Error("netstack: concurrent read");
    co_await reader_.wait();
  }
}

// Completes when the last byte is in the send buffer, not when the peer has it. After an error, an
// unknown first part may already have been sent.
asio::awaitable<Result<void>> TcpStream::write(asio::const_buffer buf) {
  const auto* p = static_cast<const std::uint8_t*>(buf.data());
  std::size_t left = buf.size();
  while (left) {
    if (!conn_) co_return Error(error_);
    if (!conn_->app_can_write()) co_return Error("netstack: write after shutdown");
    std::size_t n = conn_->app_write(p, left);
    p += n;
    left -= n;
    if (left) {
      if (writer_.waiting()) co_return Error("netstack: concurrent write");
      co_await writer_.wait();
    }
  }
  co_return ok();
}

asio::awaitable<Result<void>> TcpStream::wait_writable() {
  for (;;) {
    if (!conn_) co_return Error(error_);
    if (!conn_->app_can_write()) co_return Error("netstack: write after shutdown");
    if (conn_->app_room()) co_return ok();
    if (writer_.waiting()) co_return Error("netstack: concurrent write");
    co_await writer_.wait();
  }
}

// The borrower's call cannot run a handler, so the flow is the same one before and after it.
Result<Moved> TcpStream::lend_bytes(Stream& to) {
  if (!conn_) return Error(error_);
  std::array<asio::const_buffer, ChunkRing::kMaxRingSlices> pieces;
  std::size_t count = conn_->app_lend_readable(pieces.data(), pieces.size());
  // An empty Moved means nothing to lend at the moment, whereas a Moved of zero means end of
  // stream.
  if (count == 0) return conn_->app_eof() ? Moved{0} : Moved{};
  auto moved = to.write_lent(LentBytes(pieces.data(), count));
  if (moved.ok() && *moved) conn_->app_consume(**moved);
  return moved;
}

Result<Moved> TcpStream::lend_space(Stream& from) {
  if (!conn_) return Error(error_);
  if (!conn_->app_can_write()) return Error("netstack: write after shutdown");
  std::array<asio::mutable_buffer, ChunkRing::kMaxRingSlices> space;
  std::size_t count = conn_->app_lend_space(space.data(), space.size());
  if (count == 0) return Moved{};
  auto moved = from.read_lent(LentSpace(space.data(), count));
  // Runs on failure too, with zero, so that the borrowed space is handed back.
  conn_->app_commit(moved.ok() && *moved ? **moved : 0);
  return moved;
}

asio::awaitable<Result<void>> TcpStream::shutdown_write() {
  if (!conn_) co_return Error(error_);
  conn_->app_shutdown();
  co_return ok();
}

void TcpStream::close() {
  if (conn_) {
    TcpConn* c = conn_;
    // The link is cut before app_close(), which may destroy the connection. The wake-ups below let
    // a waiting read or write end with the error set here.
    conn_ = nullptr;
    error_ = "netstack: stream closed";
    c->app_close();
  }
  reader_.wake();
  writer_.wake();
}

}  // namespace kestrune::engine::netstack
