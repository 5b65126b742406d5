/*
 * Turns raw IP packets from the OS into TCP and UDP flows and writes the answering packets back.
 * Input is parsed, checked and looked up by flow key in tcp_ or udp_; an unknown key opens a flow
 * or is refused, a known one is handed to its flow. Flows answer through send_tcp and send_udp,
 * which build headers in the shared head_, list the pieces in the shared parts_ and end in emit.
 * Deadlines share one heap behind at most one asio timer, and delayed ACKs share one list flushed
 * by a posted handler. A flow may be destroyed inside a call made on it, so callers must not touch
 * it afterwards unless the result says it lives.
 */
#include <algorithm>
#include <cstring>
#include <random>

#include "core/engine/netstack/checksum.h"
#include "core/engine/netstack/stack_impl.h"
#include "core/engine/netstack/tcp_connection.h"
#include "core/engine/netstack/udp_session.h"

namespace kestrune::engine::netstack {
namespace {

// The largest value the 16-bit IP length fields can hold, and so the size of the joining buffer
// below.
constexpr std::size_t kMaxPacket = 65535;
constexpr std::size_t kFreeChunksKept = 256;  // 4 MiB of recycled buffers at most

class SteadyTime final : public TimeSource {
 public:
  TimePoint now() override { return Clock::now(); }
};

SteadyTime steady_time;

// Keys are kept from the OS's point of view: dst is what the OS dialled and becomes `to`, src is
// the opener and becomes `from`.
FlowEnds ends_of(const FlowKey& k, Network network) {
  return FlowEnds{Destination{network, Address::of_ip(to_address(k.v6, k.dst)), k.dst_port},
                  Destination{network, Address::of_ip(to_address(k.v6, k.src)), k.src_port}};
}

}  // namespace

// A null time source selects the steady clock and an asio timer. With a source of the caller's,
// timer_ stays empty and deadlines fire only when the caller runs run_timers().
StackImpl::StackImpl(asio::any_io_executor executor, GatherOutput output, Handler handler,
                     StackOptions options, TimeSource* time)
    : executor_(executor),
      output_(std::move(output)),
      handler_(std::move(handler)),
      options_(options),
      offload_(options.device_offload),
      time_(time ? time : &steady_time),
      use_asio_timer_(time == nullptr),
      pool_(kFreeChunksKept) {
  // An MTU of 100 becomes 576 and one of 100000 becomes 65535, so packet sizes derived from it fit
  // the IP length field.
  options_.mtu = std::clamp<std::size_t>(options_.mtu, 576, kMaxPacket);
  if (use_asio_timer_) timer_.emplace(executor_);
  std::random_device rd;
  // Two 32-bit draws fill the 64-bit state, so connections of different stacks start from
  // unrelated sequence numbers.
  rng_ = (std::uint64_t{rd()} << 32) ^ rd();
}

StackImpl::~StackImpl() { close(); }

// Advances the state by a fixed odd step and returns the low half of its mixed value. TcpConn
// takes its initial sequence number from here.
std::uint32_t StackImpl::random32() {
  // splitmix64
  std::uint64_t z = (rng_ += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return static_cast<std::uint32_t>(z ^ (z >> 31));
}

// Resets and detaches the flows first, then frees them. abandon() leaves the tables alone, which
// is what allows calling it while walking them.
void StackImpl::close() {
  // An explicit close() is followed by another from the destructor, which ends here.
  if (closed_) return;
  for (auto& [key, c] : tcp_) c->abandon("netstack: stack closed");
  for (auto& [key, s] : udp_) s->abandon("netstack: stack closed");
  // Set only after the resets have gone out, because emit() drops everything once it is true. From
  // here on destroy() does nothing, so no flow erases itself while the tables are being cleared.
  closed_ = true;
  pending_acks_.clear();
  // The list was just emptied. Without clearing the flag, each connection's destructor would call
  // dequeue_ack(), fail to find itself and erase the end iterator.
  for (auto& [key, c] : tcp_) c->in_ack_list = false;
  tcp_.clear();
  udp_.clear();
  if (timer_) timer_->cancel();
  *alive_ = false;
}

void StackImpl::input(const std::uint8_t* packet, std::size_t size) {
  input_packet(packet, size, false);
}

void StackImpl::input_trusted(const std::uint8_t* packet, std::size_t size) {
  input_packet(packet, size, true);
}

// Looks only at the two ports at the start of the TCP header, hence the minimum of 4 bytes. The
// checksum is not verified and no state or counter changes.
bool StackImpl::has_tcp_flow(const std::uint8_t* packet, std::size_t size) const {
  IpPacket ip;
  if (closed_ || parse_ip_packet(packet, size, ip) != IpVerdict::ok) return false;
  if (ip.protocol != kProtoTcp || ip.payload_size < 4) return false;
  return tcp_.count(FlowKey::of(ip, load16(ip.payload), load16(ip.payload + 2))) != 0;
}

void StackImpl::input_packet(const std::uint8_t* packet, std::size_t size, bool trusted) {
  if (closed_) return;
  IpPacket ip;
  if (parse_ip_packet(packet, size, ip) != IpVerdict::ok) {
    ++counters_.dropped;
    return;
  }
  if (ip.protocol == kProtoTcp) {
    input_tcp(ip, trusted);
  } else {
    // Whatever is not TCP is read as UDP, so parse_ip_packet must answer ok for these two
    // protocols only.
    input_udp(ip, trusted);
  }
}

void StackImpl::input_tcp(const IpPacket& ip, bool trusted) {
  TcpHeader h;
  if (!parse_tcp_header(ip.payload, ip.payload_size, h)) {
    ++counters_.dropped;
    return;
  }
  if (!trusted) {
    // The sum covers the segment with its checksum field included, plus the pseudo-header; for an
    // intact segment the finished value is zero.
    std::uint32_t sum = pseudo_header_sum(ip.v6, ip.src, ip.dst, kProtoTcp, ip.payload_size);
    if (checksum_finish(checksum_sum(ip.payload, ip.payload_size, sum)) != 0) {
      ++counters_.dropped;
      return;
    }
  }
  FlowKey key = FlowKey::of(ip, h.src_port, h.dst_port);
  auto it = tcp_.find(key);
  // FIN is not part of the mask, so a SYN with FIN still counts as an opening. SYN with ACK does
  // not, since it answers a connection nobody here opened.
  bool plain_syn = (h.flags & (kSyn | kAck | kRst)) == kSyn;
  if (it != tcp_.end() && plain_syn && it->second->state() == TcpConn::State::time_wait) {
    // The old entry must go before the new connection is emplaced, as emplace does not replace an
    // existing key.
    tcp_.erase(it);  // the OS reuses the port: a new connection
    it = tcp_.end();
  }
  if (it == tcp_.end()) {
    if (plain_syn) {
      if (!handler_.on_tcp || !is_unicast(ip.v6, ip.src) || !is_unicast(ip.v6, ip.dst) ||
          h.src_port == 0 || h.dst_port == 0) {
        ++counters_.dropped;
        return;
      }
      // The constructor already sends the SYN-ACK and starts the timers. The handler hears of the
      // connection only when a later segment completes the handshake.
      auto conn = std::make_unique<TcpConn>(*this, key, h, now());
      tcp_.emplace(key, std::move(conn));
    } else if (!(h.flags & kRst)) {
      // A reset for an unknown flow is swallowed instead of answered, so two ends can never bounce
      // resets at each other.
      reset_unknown(key, h);
    }
    return;
  }
  TcpConn* c = it->second.get();
  // Any result other than established may mean that input() destroyed the connection, so c is used
  // again only in this branch.
  if (c->input(h, now()) == TcpConn::Event::established) {
    // Last: the handler may close the stream at once, which may destroy the flow.
    handler_.on_tcp(c->make_stream(), ends_of(key, Network::tcp));
  }
}

// Builds a reset the sender will accept. Only the ports are swapped here, because send_tcp itself
// addresses the packet from key.dst to key.src.
void StackImpl::reset_unknown(const FlowKey& key, const TcpHeader& in) {
  TcpHeader h;
  h.src_port = key.dst_port;
  h.dst_port = key.src_port;
  if (in.flags & kAck) {
    h.seq = in.ack;
    h.flags = kRst;
  } else {
    h.seq = 0;
    // With no ACK to copy a sequence number from, the reset acknowledges everything the segment
    // occupied. A FIN with 10 bytes at sequence 100 gives 100 + 10 + 1 = 111.
    h.ack = in.seq + static_cast<std::uint32_t>(in.payload_size) + ((in.flags & kSyn) ? 1 : 0) +
            ((in.flags & kFin) ? 1 : 0);
    h.flags = kRst | kAck;
  }
  send_tcp(key, h, nullptr, 0, 0);
  ++counters_.resets_sent;
}

void StackImpl::input_udp(const IpPacket& ip, bool trusted) {
  if (ip.payload_size < 8) {
    ++counters_.dropped;
    return;
  }
  const std::uint8_t* u = ip.payload;
  std::uint16_t src_port = load16(u);
  std::uint16_t dst_port = load16(u + 2);
  std::size_t length = load16(u + 4);
  std::uint16_t check = load16(u + 6);
  // The UDP length may be shorter than the IP payload; bytes after it are ignored, and the
  // checksum and the delivery below use length alone.
  if (length < 8 || length > ip.payload_size || src_port == 0 || dst_port == 0) {
    ++counters_.dropped;
    return;
  }
  bool bad = false;
  if (!trusted) {
    // A zero field means that the sender computed no checksum, which UDP allows over IPv4 but not
    // over IPv6.
    bad = check == 0
              ? ip.v6
              : checksum_finish(checksum_sum(
                    u, length, pseudo_header_sum(ip.v6, ip.src, ip.dst, kProtoUdp, length))) != 0;
  }
  if (bad) {
    ++counters_.dropped;
    return;
  }
  FlowKey key = FlowKey::of(ip, src_port, dst_port);
  auto it = udp_.find(key);
  if (it != udp_.end()) {
    it->second->deliver(u + 8, length - 8, now());
    return;
  }
  if (!handler_.on_udp || !is_unicast(ip.v6, ip.src) || !is_unicast(ip.v6, ip.dst)) {
    ++counters_.dropped;
    return;
  }
  auto session = std::make_unique<UdpSession>(*this, key, now());
  // The pointer is taken before ownership moves into the table. The first datagram is delivered
  // before on_udp runs, so the session already has it when the handler receives the conn.
  UdpSession* s = session.get();
  udp_.emplace(key, std::move(session));
  s->deliver(u + 8, length - 8, now());
  handler_.on_udp(s->make_conn(), ends_of(key, Network::udp));
}

// parts_ and head_ are overwritten by the next packet, so the output must finish with the pieces
// before it returns. Without an output the packet is quietly discarded.
void StackImpl::emit(std::size_t count, const PacketOffload& offload) {
  if (!closed_ && output_) output_(PacketParts(parts_.data(), count), offload);
}

std::uint32_t StackImpl::max_tcp_payload(std::uint16_t mss) const {
  if (!offload_ || mss == 0) return mss;
  // Room for the headers within the 16-bit IP length.
  std::uint32_t room = kMaxPacket - kIpv6HeaderSize - 60;
  // With an MSS of 1460 the room is 65535 - 40 - 60 = 65435, which holds 44 whole segments, or
  // 64240 bytes. The floor of one segment covers an MSS larger than the room.
  return std::max<std::uint32_t>(room / mss, 1) * mss;
}

// Writes the TCP header first, since its length with options is needed for the IP header. ring may
// be null only when payload_size is 0.
void StackImpl::send_tcp(const FlowKey& key, const TcpHeader& h, const ChunkRing* ring,
                         std::uint32_t ring_pos, std::size_t payload_size,
                         std::uint16_t segment_size) {
  std::uint8_t* p = head_.data();
  std::size_t ip_size = key.v6 ? kIpv6HeaderSize : kIpv4HeaderSize;
  std::uint8_t* tcp = p + ip_size;
  std::size_t header = write_tcp_header(tcp, h);
  std::size_t length = header + payload_size;
  write_ip_header(p, key.v6, key.dst, key.src, kProtoTcp, length, ip_id_++);
  parts_[0] = asio::const_buffer(p, ip_size + header);
  std::size_t count = 1;
  if (payload_size) count += ring->slices(ring_pos, payload_size, &parts_[1], parts_.size() - 1);
  std::uint32_t sum = pseudo_header_sum(key.v6, key.dst, key.src, kProtoTcp, length);
  PacketOffload offload;
  if (!offload_) {
    sum = checksum_sum(tcp, header, sum);
    // Counts the offset of each piece within the segment. A piece that starts at an odd offset,
    // say 25, has its bytes in the opposite halves of the 16-bit words, and the sum must account
    // for that.
    std::size_t at = header;
    for (std::size_t i = 1; i < count; ++i) {
      sum = checksum_sum_at(static_cast<const std::uint8_t*>(parts_[i].data()), parts_[i].size(),
                            at, sum);
      at += parts_[i].size();
    }
    // The field is stored after summing, so write_tcp_header must have left it zero for the sum to
    // be right.
    store16(tcp + 16, checksum_finish(sum));
    emit(count, offload);
    return;
  }
  // The device completes the checksum (of every segment it cuts) from the pseudo-header sum.
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  // Folded but not inverted, unlike checksum_finish(): 0x1a2b3 becomes 0xa2b3 + 1 = 0xa2b4, and
  // the device goes on adding to it.
  store16(tcp + 16, static_cast<std::uint16_t>(sum));
  offload.checksum_partial = true;
  // A payload of 4000 with segments of 1460 is cut into three. One IP id was used above, and (4000
  // - 1) / 1460 = 2 more are set aside.
  if (segment_size && payload_size > segment_size) {
    offload.segment_size = segment_size;
    // The segments' IP ids follow one another, as the device numbers them.
    ip_id_ = static_cast<std::uint16_t>(ip_id_ + (payload_size - 1) / segment_size);
  }
  emit(count, offload);
}

// The sender's address is a parameter, not key.dst, because a session may answer from another
// address. The caller must keep size small enough for 8 + size to fit the 16-bit length.
void StackImpl::send_udp(const FlowKey& key, const std::uint8_t* from, std::uint16_t from_port,
                         const std::uint8_t* data, std::size_t size) {
  std::uint8_t* p = head_.data();
  std::size_t ip_size = key.v6 ? kIpv6HeaderSize : kIpv4HeaderSize;
  std::uint8_t* u = p + ip_size;
  std::size_t length = 8 + size;
  store16(u, from_port);
  store16(u + 2, key.src_port);
  store16(u + 4, static_cast<std::uint16_t>(length));
  // head_ still holds bytes of the previous packet, and the sum below runs over this field, so it
  // has to be zero first.
  store16(u + 6, 0);
  write_ip_header(p, key.v6, from, key.src, kProtoUdp, length, ip_id_++);
  std::uint32_t sum = pseudo_header_sum(key.v6, from, key.src, kProtoUdp, length);
  std::uint16_t check = checksum_finish(checksum_sum(data, size, checksum_sum(u, 8, sum)));
  // A computed zero is sent as 0xffff, its equal in ones' complement, because zero on the wire
  // means that there is no checksum.
  store16(u + 6, check == 0 ? 0xffff : check);
  parts_[0] = asio::const_buffer(p, ip_size + 8);
  parts_[1] = asio::const_buffer(data, size);
  emit(size ? 2 : 1, PacketOffload{});
}

void StackImpl::schedule(Timed* t, TimePoint when) {
  if (closed_) return;
  // A flow queued for 50 ms that now needs 200 ms keeps its early entry: on_timer finds nothing
  // due at 50 ms and schedules the later time then.
  if (t->queued() && t->deadline() <= when) return;
  timers_.set(t, when);
  arm_timer();
}

// Also reached for flows no longer in the heap, when on_timer destroys one that run_timers has
// just removed. The asio timer stays armed; an early wake-up only re-arms it.
void StackImpl::unschedule(Timed* t) { timers_.remove(t); }

TimePoint StackImpl::coarse(TimePoint when) const {
  if (!use_asio_timer_ || when == TimePoint::max()) return when;
  constexpr Clock::duration kTick = std::chrono::milliseconds(16);
  auto since = when.time_since_epoch();
  // Rounds up to a multiple of 16 ms: 33 ms becomes 48 ms, while exactly 32 ms stays. The maximum
  // time point is returned above because this addition would overflow it.
  return TimePoint((since + kTick - Clock::duration(1)) / kTick * kTick);
}

void StackImpl::arm_timer() {
  if (!use_asio_timer_ || closed_) return;
  Timed* t = timers_.top();
  // A wait that ends at or before the top deadline is good enough, as run_timers arms again for
  // whatever is left.
  if (!t || t->deadline() >= timer_armed_for_) return;
  timer_armed_for_ = t->deadline();
  // Changing the expiry cancels the pending wait, whose handler then sees an error and leaves
  // timer_armed_for_ alone.
  timer_->expires_at(timer_armed_for_);
  timer_->async_wait([this, alive = std::weak_ptr<bool>(alive_)](const asio::error_code& ec) {
    auto a = alive.lock();
    if (ec || !a || !*a) return;
    // Forgotten before running the timers; otherwise arm_timer() would compare against a wait that
    // is already over and might never start another.
    timer_armed_for_ = TimePoint::max();
    run_timers();
  });
}

void StackImpl::run_timers() {
  if (closed_) return;
  TimePoint now = time_->now();
  while (Timed* t = timers_.top()) {
    if (t->deadline() > now) break;
    // Removed before the callback, which may schedule the same entry again or destroy the flow
    // that holds it.
    timers_.remove(t);
    t->on_timer(now);
  }
  arm_timer();
}

// ack_owed says that an ACK is still needed, in_ack_list that the flow is listed. Data sent in
// between clears only the first, and the flush then skips the flow.
void StackImpl::queue_ack(TcpConn* c) {
  c->ack_owed = true;
  if (!c->in_ack_list) {
    c->in_ack_list = true;
    pending_acks_.push_back(c);
  }
  if (!ack_flush_posted_) {
    ack_flush_posted_ = true;
    // Posting lets the running handler finish its packets first, so one flush serves them all. The
    // weak pointer covers a stack destroyed before the handler runs.
    asio::post(executor_, [this, alive = std::weak_ptr<bool>(alive_)] {
      auto a = alive.lock();
      if (!a || !*a) return;
      flush_acks();
    });
  }
}

// Called from the connection's destructor, so that pending_acks_ never keeps a pointer to a freed
// flow.
void StackImpl::dequeue_ack(TcpConn* c) {
  if (!c->in_ack_list) return;
  c->in_ack_list = false;
  pending_acks_.erase(std::find(pending_acks_.begin(), pending_acks_.end(), c));
}

void StackImpl::flush_acks() {
  ack_flush_posted_ = false;
  // Sending never adds to the list, so walking it by index is safe.
  for (std::size_t i = 0; i < pending_acks_.size(); ++i) {
    TcpConn* c = pending_acks_[i];
    c->in_ack_list = false;
    if (c->ack_owed) c->send_ack_now();
  }
  pending_acks_.clear();
}

// Runs the connection's destructor at once; a member function that calls this must return without
// touching the object again.
void StackImpl::destroy(TcpConn* c) {
  if (closed_) return;  // close() owns the tables now
  tcp_.erase(c->key());
}

void StackImpl::destroy(UdpSession* s) {
  if (closed_) return;
  udp_.erase(s->key());
}

namespace {

// An output that takes whole packets, behind the stack's gathering one: the pieces are copied
// into one buffer first.
Stack::GatherOutput joined(Stack::OffloadOutput out) {
  // An empty output stays empty, so that emit() sees it and does not call through a wrapper with
  // nothing behind it.
  if (!out) return nullptr;
  // The buffer lives in the closure and is reused for every packet, so the pointer given to the
  // output holds this packet only during the call.
  return [out = std::move(out), packet = std::vector<std::uint8_t>(kMaxPacket)](
             Stack::PacketParts parts, const PacketOffload& offload) mutable {
    std::size_t size = 0;
    for (const auto& part : parts) {
      if (size + part.size() > packet.size()) return;
      std::memcpy(packet.data() + size, part.data(), part.size());
      size += part.size();
    }
    out(packet.data(), size, offload);
  };
}

}  // namespace

// The overloads form a chain: a plain output is wrapped as an offload output, that one as a
// gathering output, and the last overload builds the stack.
std::unique_ptr<StackImpl> make_stack(asio::any_io_executor executor, Stack::Output output,
                                      Stack::Handler handler, StackOptions options,
                                      TimeSource* time) {
  // A plain output has no device behind it that could segment or checksum.
  options.device_offload = false;
  Stack::OffloadOutput wrapped;
  if (output) {
    wrapped = [out = std::move(output)](const std::uint8_t* p, std::size_t n,
                                        const PacketOffload&) { out(p, n); };
  }
  return make_stack(std::move(executor), std::move(wrapped), std::move(handler), options, time);
}

std::unique_ptr<StackImpl> make_stack(asio::any_io_executor executor, Stack::OffloadOutput output,
                                      Stack::Handler handler, StackOptions options,
                                      TimeSource* time) {
  return make_stack(std::move(executor), joined(std::move(output)), std::move(handler), options,
                    time);
}

std::unique_ptr<StackImpl> make_stack(asio::any_io_executor executor, Stack::GatherOutput output,
                                      Stack::Handler handler, StackOptions options,
                                      TimeSource* time) {
  return std::make_unique<StackImpl>(std::move(executor), std::move(output), std::move(handler),
                                     options, time);
}

// Passing no time source here means that stacks made through the public interface run on the real
// clock.
std::unique_ptr<Stack> Stack::create(asio::any_io_executor executor, Output output, Handler handler,
                                     StackOptions options) {
  return make_stack(std::move(executor), std::move(output), std::move(handler), options, nullptr);
}

std::unique_ptr<Stack> Stack::create(asio::any_io_executor executor, OffloadOutput output,
                                     Handler handler, StackOptions options) {
  return make_stack(std::move(executor), std::move(output), std::move(handler), options, nullptr);
}

std::unique_ptr<Stack> Stack::create(asio::any_io_executor executor, GatherOutput output,
                                     Handler handler, StackOptions options) {
  return make_stack(std::move(executor), std::move(output), std::move(handler), options, nullptr);
}

}  // namespace kestrune::engine::netstack
