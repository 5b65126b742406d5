/*
 * Drives the TCP side of the stack with hand-built packets and checks what it sends back. Nearly
 * every test uses a Harness, whose clock moves only on advance(), and a Client, which plays the OS
 * end of the flow and keeps its sequence numbers; one test runs on the real clock instead. Work on
 * a stream goes through h.start(), which runs the coroutine as far as it can get and leaves an
 * empty optional while it is suspended. Since take() empties the output queue, tests call it after
 * the handshake where they count the packets that follow.
 */
#include <gtest/gtest.h>

#include "core/engine/netstack/checksum.h"
#include "core/engine/netstack/tcp_connection.h"
#include "core/engine/netstack/test_peer.h"

namespace kestrune::engine::netstack {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using testing::Client;
using testing::Endpoints;
using testing::Harness;
using testing::Sent;

const Endpoints kEnds = Endpoints::v4({10, 0, 0, 2}, 40000, {198, 51, 100, 7}, 443);

// Keeps the order and drops whatever has no payload: bare ACKs, window probes and a FIN that comes
// alone.
std::vector<Sent> data_segments(const std::vector<Sent>& all) {
  std::vector<Sent> r;
  for (auto& s : all)
    if (!s.payload.empty()) r.push_back(s);
  return r;
}

// Reads from the stream until `want` bytes or the end arrive.
asio::awaitable<Result<Bytes>> read_n(Stream& s, std::size_t want) {
  Bytes all;
  std::uint8_t buf[4096];
  while (all.size() < want) {
    auto n = co_await s.read(asio::buffer(buf));
    // An error discards the bytes gathered so far.
    if (!n) co_return n.error();
    // Zero bytes is the end of the stream, so a short result still counts as success.
    if (*n == 0) break;
    all.insert(all.end(), buf, buf + *n);
  }
  co_return all;
}

// Takes the bytes by value: asio::buffer only points at them, and the parameter lives in the
// coroutine frame for as long as the write is suspended.
asio::awaitable<Result<void>> write_all(Stream& s, Bytes b) {
  co_return co_await s.write(asio::buffer(b));
}

TEST(TcpHandshake, AnswersWithOptionsAndHandsOnTheFlowAfterTheAck) {
  struct Case {
    std::uint16_t mss;
    std::int8_t ws;
    std::uint16_t want_mss;
    bool want_ws;
  };
  // An MSS of 9000 is cut to the 1460 our own MTU allows. 0 leaves the option out, so the default
  // of 536 applies. A scale of -1 leaves that option out, and then the answer must not carry it
  // either.
  for (Case c : {Case{1400, 7, 1400, true}, Case{9000, -1, 1460, false}, Case{0, 2, 536, true}}) {
    Harness h;
    h.send(testing::tcp_packet(kEnds, {kSyn, 5000, 0, 64240, c.mss, c.ws, {}}));
    auto out = h.take();
    ASSERT_EQ(out.size(), 1u);
    const Sent& sa = out[0];
    EXPECT_TRUE(sa.checksums_ok);
    EXPECT_EQ(sa.tcp.flags, kSyn | kAck);
    // The SYN itself takes up one sequence number, hence 5000 + 1.
    EXPECT_EQ(sa.tcp.ack, 5001u);
    EXPECT_EQ(sa.tcp.mss, 1460);  // from the MTU, whatever the peer asked
    EXPECT_EQ(sa.tcp.window_scale >= 0, c.want_ws);
    EXPECT_EQ(sa.src, Bytes({198, 51, 100, 7}));
    EXPECT_EQ(sa.src_port, 443);
    EXPECT_EQ(sa.dst_port, 40000);
    // A SYN alone must not hand on a stream; that waits for the ACK that completes the handshake.
    EXPECT_TRUE(h.streams.empty());

    h.send(testing::tcp_packet(kEnds, {kAck, 5001, sa.tcp.seq + 1, 64240, 0, -1, {}}));
    ASSERT_EQ(h.streams.size(), 1u);
    EXPECT_EQ(h.tcp_ends[0].to.to_string(), "198.51.100.7:443");
    EXPECT_EQ(h.tcp_ends[0].from.to_string(), "10.0.0.2:40000");

    // Segments we send respect the peer's MSS.
    auto w = h.start(write_all(*h.streams[0], testing::pattern(5000)));
    for (auto& s : data_segments(h.take())) EXPECT_LE(s.payload.size(), c.want_mss);
    // No ACK has come for these bytes, so a finished write does not mean that the peer has them.
    EXPECT_TRUE(w->has_value());
  }
}

TEST(TcpHandshake, ScalesThePeersWindowByItsShift) {
  Harness h;
  Client c(h, kEnds);
  // The SYN carries the same field, but the window on a SYN is never scaled; the 256 bytes come
  // from the handshake's last ACK.
  c.connect(1460, 7, 2);  // 2 << 7: room for 256 bytes
  h.take();
  auto w = h.start(write_all(*h.streams[0], testing::pattern(1000)));
  auto segs = data_segments(h.take());
  std::size_t total = 0;
  for (auto& s : segs) total += s.payload.size();
  EXPECT_EQ(total, 256u);
  // 100 << 7 is 12800, far more than the 744 bytes that are left of the 1000.
  c.ack_to(c.ack + 256, 100);  // 12800 bytes of room now
  total = 0;
  for (auto& s : data_segments(h.take())) total += s.payload.size();
  EXPECT_EQ(total, 744u);
  EXPECT_TRUE(w->has_value());
}

TEST(TcpHandshake, RetransmitsTheSynAckAndGivesUpAfterTheTimeout) {
  StackOptions o;
  o.tcp_handshake_timeout = 3s;
  Harness h(o);
  h.send(testing::tcp_packet(kEnds, {kSyn, 1, 0, 65535, 1460, 7, {}}));
  ASSERT_EQ(h.take().size(), 1u);
  // One repeat must have come by now, so the default initial RTO may not be longer than 250 ms.
  h.advance(250ms);
  auto again = h.take();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].tcp.flags, kSyn | kAck);
  // The clock is now at 3.25 s, past the 3 s limit: the half-open flow goes away without ever
  // having become a stream.
  h.advance(3s);
  EXPECT_EQ(h.stack->tcp_flows(), 0u);
  EXPECT_TRUE(h.streams.empty());
}

TEST(TcpData, DeliversInOrderAndReassemblesReorderedSegments) {
  Harness h;
  Client c(h, kEnds);
  Sent sa = c.connect(1460, 7, 65535, true);
  EXPECT_TRUE(sa.tcp.sack_permitted);
  h.take();
  Bytes all = testing::pattern(3000);
  Bytes a(all.begin(), all.begin() + 1000), b(all.begin() + 1000, all.begin() + 2000),
      d(all.begin() + 2000, all.end());
  // data_at() does not move c.seq, so the segments can be placed around this fixed base in any
  // order.
  std::uint32_t base = c.seq;
  c.data_at(base + 2000, d);  // the third segment first
  c.data_at(base + 1000, b);
  auto dup = h.take();
  // Each segment beyond the hole is acknowledged at once, since the sender counts these duplicates
  // to detect a loss.
  ASSERT_EQ(dup.size(), 2u);
  for (auto& s : dup) EXPECT_EQ(s.tcp.ack, base);  // duplicate ACKs point at the hole
  // ... and describe what arrived beyond it, newest block first.
  ASSERT_EQ(dup[0].tcp.sack_count, 1);
  EXPECT_EQ(dup[0].tcp.sack[0][0], base + 2000);
  ASSERT_EQ(dup[1].tcp.sack_count, 1);
  EXPECT_EQ(dup[1].tcp.sack[0][0], base + 1000);  // merged with the first range
  EXPECT_EQ(dup[1].tcp.sack[0][1], base + 3000);
  c.data_at(base, a);
  auto acks = h.take();
  ASSERT_FALSE(acks.empty());
  // Filling the hole moves the ACK over all three segments in one go, from base to base + 3000.
  EXPECT_EQ(acks.back().tcp.ack, base + 3000);
  auto r = h.start(read_n(*h.streams[0], 3000));
  ASSERT_TRUE(r->has_value() && (*r)->ok());
  // The three stars go through the shared_ptr, the optional that is set once the coroutine is
  // done, and the Result.
  EXPECT_EQ(***r, all);
  EXPECT_EQ(h.stack->pool().in_use(), 0u);  // drained buffers go back
}

TEST(TcpData, RetransmitsOnTimeoutWithBackoffAndStopsWhenAcked) {
  Harness h;
  Client c(h, kEnds);
  c.connect();
  h.take();
  auto w = h.start(write_all(*h.streams[0], testing::bytes("hello")));
  auto first = data_segments(h.take());
  ASSERT_EQ(first.size(), 1u);
  // The handshake's RTT sample is ~0 here, so the RTO sits at its 50 ms minimum.
  h.advance(49ms);
  EXPECT_TRUE(h.take().empty());
  // Now at 51 ms, just past the 50 ms timeout.
  h.advance(2ms);
  auto re = data_segments(h.take());
  ASSERT_EQ(re.size(), 1u);
  EXPECT_EQ(re[0].tcp.seq, first[0].tcp.seq);
  EXPECT_EQ(re[0].payload, testing::bytes("hello"));
  // Backoff: the next retransmission waits twice as long.
  h.advance(60ms);
  EXPECT_TRUE(data_segments(h.take()).empty());
  // The repeat went out at 51 ms and the doubled timeout is 100 ms, so the next is due at 151 ms:
  // nothing at 111 ms, one segment at 152 ms.
  h.advance(41ms);
  ASSERT_EQ(data_segments(h.take()).size(), 1u);
  // Covers the five bytes of "hello", which must stop the timer and release the buffer held for
  // retransmission.
  c.ack_to(first[0].tcp.seq + 5);
  h.advance(10s);
  EXPECT_TRUE(data_segments(h.take()).empty());
  EXPECT_EQ(h.stack->pool().in_use(), 0u);
}

TEST(TcpData, FastRetransmitOnThreeDuplicateAcks) {
  Harness h;
  Client c(h, kEnds);
  c.connect();
  h.take();
  auto w = h.start(write_all(*h.streams[0], testing::pattern(1460 * 8)));
  auto segs = data_segments(h.take());
  ASSERT_EQ(segs.size(), 8u);
  std::uint32_t una = segs[0].tcp.seq;
  // This ACK moves forward, so it is not a duplicate. The loop then sends two duplicates, which
  // must not trigger anything yet; the one after it is the third.
  c.ack_to(una + 1460);  // the second segment was lost
  for (int i = 0; i < 2; ++i) c.ack_to(una + 1460);
  EXPECT_TRUE(data_segments(h.take()).empty());
  c.ack_to(una + 1460);
  auto re = data_segments(h.take());
  ASSERT_FALSE(re.empty());
  // The repeat starts at the hole, the first byte that has not been acknowledged, not at the start
  // of the data.
  EXPECT_EQ(re[0].tcp.seq, una + 1460);
  EXPECT_EQ(h.stack->counters().fast_retransmits, 1u);
  // This counter is for timeouts; the clock has not moved, so it must stay at zero.
  EXPECT_EQ(h.stack->counters().retransmits, 0u);
  c.ack_to(una + 1460 * 8);
  EXPECT_TRUE(w->has_value());
}

TEST(TcpData, UndoesTheSlowdownWhenTheRetransmissionWasNeedless) {
  // Both rounds send the same cumulative ACK. Without the D-SACK block it does not say whether the
  // original or the repeat arrived, so the slowdown has to stay.
  for (bool dsack : {true, false}) {
    Harness h;
    Client c(h, kEnds);
    c.connect(1460, 7, 65535, true);
    h.take();
    auto w = h.start(write_all(*h.streams[0], testing::pattern(1460 * 4)));
    auto segs = data_segments(h.take());
    ASSERT_EQ(segs.size(), 4u);
    std::uint32_t una = segs[0].tcp.seq;
    // 60 ms is past the 50 ms minimum RTO but short of the next, doubled timeout, so exactly one
    // segment is repeated.
    h.advance(60ms);  // the ACK is late: RTO, and the first segment goes again
    ASSERT_EQ(data_segments(h.take()).size(), 1u);
    // The late ACK arrives; with D-SACK the peer says it got the first segment twice.
    testing::SegmentSpec a{kAck, c.seq, una + 1460 * 4, 65535, 0, -1, {}};
    Bytes ack = testing::tcp_packet(kEnds, a);
    if (dsack) {
      // Rebuild with a SACK block [una, una + 1460) below the cumulative ACK.
      TcpHeader th;
      th.src_port = kEnds.src_port;
      th.dst_port = kEnds.dst_port;
      th.seq = c.seq;
      th.ack = una + 1460 * 4;
      th.flags = kAck;
      th.window = 65535;
      th.sack_count = 1;
      th.sack[0][0] = una;
      th.sack[0][1] = una + 1460;
      // Room for the 20-byte header and the most options it can have, 40 bytes; the next line cuts
      // it to the size really written.
      Bytes l4(60);
      l4.resize(write_tcp_header(l4.data(), th));
      std::uint32_t sum = pseudo_header_sum(false, kEnds.src, kEnds.dst, kProtoTcp, l4.size());
      // Offset 16 is the checksum field. It is still zero while the sum is taken, as the sum
      // requires.
      store16(l4.data() + 16, checksum_finish(checksum_sum(l4.data(), l4.size(), sum)));
      ack = testing::ip_wrap(kEnds, kProtoTcp, l4);
    }
    h.send(ack);
    EXPECT_EQ(h.stack->counters().spurious_undone, dsack ? 1u : 0u);
    // With the window restored a burst goes out at once; without, slow start begins again.
    auto w2 = h.start(write_all(*h.streams[0], testing::pattern(1460 * 10)));
    // All four earlier segments are acknowledged and nothing is in flight, so the size of the
    // burst shows the congestion window: at least ten segments, or three.
    EXPECT_EQ(data_segments(h.take()).size(), dsack ? 10u : 3u) << dsack;
  }
}

TEST(TcpWindow, ProbesAZeroWindowAndResumesOnTheUpdate) {
  Harness h;
  Client c(h, kEnds);
  c.connect(1460, 0);
  h.take();
  // Acknowledges nothing new and only closes the window, before there is any data to send.
  c.ack_to(c.ack, 0);  // the peer's buffer is full
  auto w = h.start(write_all(*h.streams[0], testing::pattern(4000)));
  EXPECT_TRUE(data_segments(h.take()).empty());
  h.advance(300ms);
  auto probes = h.take();
  ASSERT_FALSE(probes.empty());
  // The probe carries no data, so it takes nothing from a peer that has no room.
  EXPECT_TRUE(probes[0].payload.empty());
  EXPECT_EQ(probes[0].tcp.seq, c.ack - 1);  // an old sequence number asks for the window
  // The scale is 0, so this is 8000 bytes of room and the 4000 waiting ones must all go without
  // another timer step.
  c.ack_to(c.ack, 8000);
  auto segs = data_segments(h.take());
  std::size_t total = 0;
  for (auto& s : segs) total += s.payload.size();
  EXPECT_EQ(total, 4000u);
  EXPECT_TRUE(w->has_value());
}

TEST(TcpWindow, AdvertisesTheFreeBufferAndUpdatesWhenTheReaderDrains) {
  StackOptions o;
  o.tcp_receive_buffer = 16 * 1024;
  Harness h(o);
  Client c(h, kEnds);
  Sent sa = c.connect(1460, -1);  // no scaling: the window field is bytes
  EXPECT_EQ(sa.tcp.window, 16384);
  h.take();
  Bytes all = testing::pattern(16384);
  // 16 segments of 1024 bytes fill the 16384-byte buffer exactly while nobody reads, which brings
  // the window down to 0.
  for (std::size_t off = 0; off < all.size(); off += 1024)
    c.data(Bytes(all.begin() + off, all.begin() + off + 1024));
  h.poll();
  auto acks = h.take();
  ASSERT_FALSE(acks.empty());
  EXPECT_EQ(acks.back().tcp.ack, c.seq);
  EXPECT_EQ(acks.back().tcp.window, 0);
  // More data is refused while the window is closed.
  c.data_at(c.seq, testing::bytes("x"));
  auto refused = h.take();
  ASSERT_EQ(refused.size(), 1u);
  // The ACK still names c.seq: the refused byte was not counted, so the peer has to send it again
  // later.
  EXPECT_EQ(refused[0].tcp.ack, c.seq);
  // So is a bare FIN beyond the closed window (it must not be taken as room for data).
  h.send(testing::tcp_packet(kEnds, {kAck | kFin, c.seq + 100, c.ack, 65535, 0, -1, {}}));
  refused = h.take();
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].tcp.ack, c.seq);
  auto r = h.start(read_n(*h.streams[0], 16384));
  ASSERT_TRUE(r->has_value() && (*r)->ok());
  EXPECT_EQ(***r, all);
  auto update = h.take();
  ASSERT_FALSE(update.empty());
  // The update has to come from the reader draining the buffer. A peer that sees window 0 sends no
  // data that could draw an ACK out of us.
  EXPECT_EQ(update.back().tcp.window, 16384);
}

TEST(TcpClose, PeerFinEndsReadsAndHalfCloseKeepsWriting) {
  Harness h;
  Client c(h, kEnds);
  c.connect();
  h.take();
  // The FIN rides on the data and takes a number of its own, so c.seq moves by 7 + 1.
  c.data(testing::bytes("request"), kFin);
  auto acks = h.take();
  ASSERT_FALSE(acks.empty());
  EXPECT_EQ(acks.back().tcp.ack, c.seq);  // the FIN is acknowledged
  // Asks for 100 bytes but finishes with 7, because the FIN ends the stream.
  auto r = h.start(read_n(*h.streams[0], 100));
  ASSERT_TRUE(r->has_value() && (*r)->ok());
  EXPECT_EQ(***r, testing::bytes("request"));
  // Our direction is still open.
  auto w = h.start(write_all(*h.streams[0], testing::bytes("response")));
  auto segs = data_segments(h.take());
  ASSERT_EQ(segs.size(), 1u);
  EXPECT_EQ(segs[0].payload, testing::bytes("response"));
  EXPECT_FALSE(segs[0].tcp.flags & kFin);
  c.ack_to(segs[0].tcp.seq + 8);
  auto sd = h.start(h.streams[0]->shutdown_write());
  auto fin = h.take();
  ASSERT_EQ(fin.size(), 1u);
  EXPECT_TRUE(fin[0].tcp.flags & kFin);
  // "response" is 8 bytes long, and the FIN takes the number right after its last byte.
  EXPECT_EQ(fin[0].tcp.seq, segs[0].tcp.seq + 8);
  c.ack_to(fin[0].tcp.seq + 1);
  h.streams[0]->close();
  EXPECT_EQ(h.stack->tcp_flows(), 0u);  // the peer closed first: nothing to linger for
}

TEST(TcpClose, OurFinFirstThenThePeersLingersBriefly) {
  Harness h;
  Client c(h, kEnds);
  c.connect();
  h.take();
  auto w = h.start(write_all(*h.streams[0], testing::bytes("bye")));
  h.streams[0]->close();  // nothing unread: a graceful FIN after the data
  auto out = h.take();
  ASSERT_FALSE(out.empty());
  EXPECT_TRUE(out.back().tcp.flags & kFin);
  // The FIN may share a segment with "bye" or come alone. Adding the payload size gives its own
  // number in both cases.
  std::uint32_t fin_seq =
      out.back().tcp.seq + static_cast<std::uint32_t>(out.back().payload.size());
  c.ack_to(fin_seq + 1);
  c.fin();
  auto last = h.take();
  ASSERT_FALSE(last.empty());
  EXPECT_EQ(last.back().tcp.ack, c.seq);
  EXPECT_EQ(h.stack->tcp_flows(), 1u);  // time-wait
  // A stray segment with an already used number arrives during time-wait; the flow must still be
  // gone after the 2 s that follow.
  c.data_at(c.seq - 1, {});
  h.advance(2s);
  EXPECT_EQ(h.stack->tcp_flows(), 0u);
}

TEST(TcpReset, ResetsEitherWay) {
  {  // The peer resets: a waiting read fails and the flow is gone.
    Harness h;
    Client c(h, kEnds);
    c.connect();
    // Started before the reset, so that the reset has a suspended read to wake.
    auto r = h.start(read_n(*h.streams[0], 10));
    EXPECT_FALSE(r->has_value());
    c.rst();
    ASSERT_TRUE(r->has_value());
    EXPECT_FALSE((*r)->ok());
    EXPECT_EQ(h.stack->tcp_flows(), 0u);
  }
  {  // A reset outside the window is not believed.
    Harness h;
    Client c(h, kEnds);
    c.connect();
    h.take();
    // Ten million past the expected number lies beyond the receive window. Without this check, a
    // stray reset could end a live flow.
    h.send(testing::tcp_packet(kEnds, {kRst, c.seq + 10'000'000, 0, 0, 0, -1, {}}));
    EXPECT_EQ(h.stack->tcp_flows(), 1u);
  }
  {  // We close with unread data: RST.
    Harness h;
    Client c(h, kEnds);
    c.connect();
    c.data(testing::bytes("unread"));
    h.take();
    // With a FIN the peer would believe that "unread" had been consumed; the reset tells it
    // otherwise, and the flow goes at once.
    h.streams[0]->close();
    auto out = h.take();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].tcp.flags & kRst);
    EXPECT_EQ(h.stack->tcp_flows(), 0u);
  }
  {  // A segment for no flow is answered with RST.
    Harness h;
    h.send(testing::tcp_packet(kEnds, {kAck, 1, 777, 100, 0, -1, testing::bytes("x")}));
    auto out = h.take();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].tcp.flags, kRst);
    // The reset takes its sequence number from the ACK number of the segment it answers, which is
    // the number that the sender expects next.
    EXPECT_EQ(out[0].tcp.seq, 777u);
  }
  {  // Data after we closed: nobody reads it, so the peer learns with RST.
    Harness h;
    Client c(h, kEnds);
    c.connect();
    h.streams[0]->close();
    // Drops the FIN that close() sent, as nothing was unread at that point.
    h.take();
    c.data(testing::bytes("late"));
    auto out = h.take();
    ASSERT_FALSE(out.empty());
    EXPECT_TRUE(out.back().tcp.flags & kRst);
    EXPECT_EQ(h.stack->tcp_flows(), 0u);
  }
}

TEST(TcpTimeouts, IdleFlowIsReset) {
  StackOptions o;
  o.tcp_idle_timeout = 30s;
  Harness h(o);
  Client c(h, kEnds);
  c.connect();
  h.take();
  auto r = h.start(read_n(*h.streams[0], 10));
  // 29 s is inside the 30 s limit, and 2 s more is past it. The waiting read must fail and the
  // peer must get a reset.
  h.advance(29s);
  EXPECT_FALSE(r->has_value());
  h.advance(2s);
  ASSERT_TRUE(r->has_value());
  EXPECT_FALSE((*r)->ok());
  auto out = h.take();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(out[0].tcp.flags & kRst);
  EXPECT_EQ(h.stack->tcp_flows(), 0u);
}

TEST(TcpTimeouts, DeadPeerTimesOutAfterTheRetransmissions) {
  StackOptions o;
  o.tcp_max_retransmits = 3;
  Harness h(o);
  Client c(h, kEnds);
  c.connect();
  h.take();
  auto w = h.start(write_all(*h.streams[0], testing::bytes("anyone?")));
  // The timeouts here run 50, 100, 200 and 400 ms, so each 10 s step is longer than any of them:
  // six are enough for three repeats and for the timeout that gives up.
  for (int i = 0; i < 6; ++i) h.advance(10s);
  EXPECT_EQ(h.stack->counters().retransmits, 3u);
  EXPECT_EQ(h.stack->tcp_flows(), 0u);
  // A read that begins after the flow has died must fail at once instead of waiting forever.
  auto r = h.start(read_n(*h.streams[0], 1));
  ASSERT_TRUE(r->has_value());
  EXPECT_FALSE((*r)->ok());
}

TEST(TcpTimeouts, ClosedFlowWhosePeerNeverFinishesIsDropped) {
  StackOptions o;
  o.tcp_fin_timeout = 5s;
  Harness h(o);
  Client c(h, kEnds);
  c.connect();
  h.take();
  h.streams[0]->close();
  auto fin = h.take();
  ASSERT_EQ(fin.size(), 1u);
  c.ack_to(fin[0].tcp.seq + 1);  // FIN-WAIT-2: the peer never sends its FIN
  // 4 s is inside the 5 s limit and the flow must stay; at 6 s it must be gone even though the
  // peer never finished.
  h.advance(4s);
  EXPECT_EQ(h.stack->tcp_flows(), 1u);
  h.advance(2s);
  EXPECT_EQ(h.stack->tcp_flows(), 0u);
}

TEST(TcpInput, DropsCorruptedPackets) {
  Harness h;
  Bytes syn = testing::tcp_packet(kEnds, {kSyn, 1, 0, 65535, 1460, 7, {}});
  Bytes bad_tcp = syn;
  bad_tcp[bad_tcp.size() - 1] ^=
      0x01;  // inside the TCP options: the TCP checksum no longer matches
  Bytes bad_ip = syn;
  bad_ip[8] ^= 0x10;  // the TTL: the IPv4 header checksum no longer matches
  for (const Bytes& p : {bad_tcp, bad_ip}) h.send(p);
  EXPECT_TRUE(h.take().empty());
  EXPECT_EQ(h.stack->counters().dropped, 2u);
  // The intact SYN has the same addresses and ports, so an answer shows that the two bad copies
  // left nothing in its way.
  h.send(syn);
  EXPECT_EQ(h.take().size(), 1u);
}

TEST(TcpIpv6, CarriesAFlowOverIpv6) {
  Harness h;
  Endpoints e = Endpoints::v6pair(2, 50000, 9, 80);
  Client c(h, e);
  Sent sa = c.connect();
  EXPECT_TRUE(sa.v6);
  EXPECT_TRUE(sa.checksums_ok);
  // 20 less than over IPv4, because the IPv6 header is 40 bytes and not 20.
  EXPECT_EQ(sa.tcp.mss, 1440);
  ASSERT_EQ(h.streams.size(), 1u);
  EXPECT_EQ(h.tcp_ends[0].to.to_string(), "[2001:db8::9]:80");
  c.data(testing::bytes("GET /"));
  auto r = h.start(read_n(*h.streams[0], 5));
  ASSERT_TRUE(r->has_value() && (*r)->ok());
  EXPECT_EQ(***r, testing::bytes("GET /"));
  auto w = h.start(write_all(*h.streams[0], testing::bytes("200")));
  auto segs = data_segments(h.take());
  ASSERT_EQ(segs.size(), 1u);
  EXPECT_TRUE(segs[0].v6 && segs[0].checksums_ok);
  EXPECT_EQ(segs[0].payload, testing::bytes("200"));
}

TEST(TcpStack, RealClockDrivesTheTimers) {
  // io and out are declared before the stack and so outlive it; its output callback writes to out.
  asio::io_context io;
  std::vector<Sent> out;
  StackOptions o;
  o.tcp_initial_rto = 20ms;
  auto stack = Stack::create(
      io.get_executor(),
      [&](const std::uint8_t* p, std::size_t n) {
        out.push_back(testing::parse_sent(Bytes(p, p + n)));
      },
      {[](StreamPtr, FlowEnds) {}, {}}, o);
  Bytes syn = testing::tcp_packet(kEnds, {kSyn, 1, 0, 65535, 1460, 7, {}});
  stack->input(syn.data(), syn.size());
  io.run_for(100ms);  // the SYN-ACK goes again after 20 ms, 40 ms, ...
  // Only a lower bound, since on the real clock the number of repeats within 100 ms can vary.
  ASSERT_GE(out.size(), 2u);
  EXPECT_EQ(out[1].tcp.flags, kSyn | kAck);
  stack->close();
  // Lets handlers that close() made ready run before the stack and io are destroyed.
  io.run_for(1ms);
}

TEST(TcpStack, CloseResetsFlowsAndFailsStreams) {
  Harness h;
  Client c(h, kEnds);
  c.connect();
  h.take();
  auto r = h.start(read_n(*h.streams[0], 1));
  h.stack->close();
  // close() is called directly here, not through send() or advance(), so the context must be
  // polled for the failed read to resume.
  h.poll();
  ASSERT_TRUE(r->has_value());
  EXPECT_FALSE((*r)->ok());
  auto out = h.take();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(out[0].tcp.flags & kRst);
  // Once closed, the stack must ignore even a valid SYN.
  h.send(testing::tcp_packet(kEnds, {kSyn, 1, 0, 65535, 1460, 7, {}}));
  EXPECT_TRUE(h.take().empty());
}

}  // namespace
}  // namespace kestrune::engine::netstack
