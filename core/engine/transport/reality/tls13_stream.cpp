/*
 * Carries application data over a TLS 1.3 connection that already has its traffic keys: outgoing
 * bytes are cut into sealed records, incoming records are opened and sorted by content type, and
 * either direction can be switched to raw pass-through. A read takes whole records from
 * RecordReader, hands out data and gives handshake messages to handle_post_handshake, which may
 * itself have to write. That is why everything that seals runs under lock_. After read_direct,
 * read_raw takes over and serves the opened leftovers first, then the raw bytes already buffered,
 * then the connection below.
 */
#include "core/engine/transport/reality/tls13_stream.h"

#include <cstring>
#include <string>

#include "core/engine/common/socket_stream.h"

namespace kestrune::engine::transport::tls13 {

namespace {

constexpr std::uint8_t record_ccs = 20, record_alert = 21, record_handshake = 22, record_data = 23;
// TLS 1.3 allows at most 2^14 = 16384 bytes of plaintext in one record, so write_locked cuts its
// input to this size.
constexpr std::size_t max_plain = 1 << 14;

std::size_t copy_to(asio::mutable_buffer to, const std::uint8_t* from, std::size_t n) {
  std::size_t k = std::min(n, to.size());
  if (k) std::memcpy(to.data(), from, k);
  return k;
}

}  // namespace

// The span returned points into buf_ and holds only until the next call, which may move or
// overwrite those bytes.
asio::awaitable<Result<std::optional<std::span<std::uint8_t>>>> RecordReader::next(Stream& in) {
  using Out = std::optional<std::span<std::uint8_t>>;
  if (begin_ == end_) begin_ = end_ = 0;
  if (buf_.empty()) buf_.resize(4 * max_record);
  for (;;) {
    std::size_t have = end_ - begin_;
    if (have >= 5) {
      const std::uint8_t* h = buf_.data() + begin_;
      // Header bytes 3 and 4 hold the body length, high byte first: 0x01 0x02 means 258, so the
      // whole record takes 263 bytes.
      std::size_t len = (std::size_t(h[3]) << 8) | h[4];
      if (5 + len > max_record) co_return Error("tls: record too large");
      if (have >= 5 + len) {
        std::span<std::uint8_t> rec(buf_.data() + begin_, 5 + len);
        begin_ += 5 + len;
        co_return Out(rec);
      }
    }
    // Slides an unfinished record to the front once fewer than max_record (5 + 16384 + 256 =
    // 16645) bytes are free behind it. No accepted record is longer than that, so the read below
    // has room for the rest of it and is not given an empty buffer.
    if (begin_ > 0 && buf_.size() - end_ < max_record) {
      std::memmove(buf_.data(), buf_.data() + begin_, have);
      begin_ = 0;
      end_ = have;
    }
    auto n = co_await in.read(asio::buffer(buf_.data() + end_, buf_.size() - end_));
    if (!n) co_return n.error();
    if (*n == 0) {
      if (have == 0) co_return Out();
      co_return Error("tls: the connection ended inside a record");
    }
    end_ += *n;
  }
}

Tls13Stream::Tls13Stream(StreamPtr inner, RecordReader reader, RecordCipher read,
                         RecordCipher write)
    : inner_(std::move(inner)),
      reader_(std::move(reader)),
      read_(std::move(read)),
      write_(std::move(write)) {}

asio::awaitable<Result<std::size_t>> Tls13Stream::read(asio::mutable_buffer buf) {
  // Zero is also how the end of the stream is reported, so a caller needs a non-empty buffer to
  // tell the two apart.
  if (buf.size() == 0) co_return std::size_t{0};
  if (direct_reads_) co_return co_await read_raw(buf);
  for (;;) {
    if (plain_at_ < plain_.size()) {
      std::size_t n = copy_to(buf, plain_.data() + plain_at_, plain_.size() - plain_at_);
      plain_at_ += n;
      co_return n;
    }
    if (ended_) co_return std::size_t{0};
    auto rec = co_await reader_.next(*inner_);
    if (!rec) co_return rec.error();
    if (!*rec) co_return std::size_t{0};  // the connection ended without close_notify
    std::span<std::uint8_t> r = **rec;
    if (r[0] == record_ccs) continue;  // a middlebox-compatibility leftover
    if (r[0] != record_data) co_return Error("tls: unexpected record type " + std::to_string(r[0]));
    std::uint8_t type = 0;
    std::span<std::uint8_t> pt;
    if (!read_.open(r, type, pt)) co_return Error("tls: a record failed to authenticate");
    if (type == record_data) {
      // An empty data record is legal in TLS 1.3; returning its zero bytes would look like the end
      // of the stream.
      if (pt.empty()) continue;
      std::size_t n = copy_to(buf, pt.data(), pt.size());
      // What the caller has no room for is copied, since the next record may reuse the memory
      // behind pt. A record of 10000 bytes read into a 4096-byte buffer leaves 5904 here for later
      // reads.
      plain_.assign(pt.begin() + std::ptrdiff_t(n), pt.end());
      plain_at_ = 0;
      co_return n;
    }
    if (type == record_handshake) {
      auto h = co_await handle_post_handshake(pt);
      if (!h) co_return h.error();
      continue;
    }
    if (type == record_alert) {
      // An alert is a level byte and a description byte, and description 0 is close_notify. ended_
      // makes later reads return 0 without touching the connection; other alerts become errors
      // whatever their level.
      if (pt.size() >= 2 && pt[1] == 0) {
        ended_ = true;
        co_return std::size_t{0};
      }
      co_return Error("tls: the peer sent alert " + std::to_string(pt.size() >= 2 ? pt[1] : 0));
    }
    co_return Error("tls: unexpected content type " + std::to_string(type));
  }
}

// Gathers bytes in handshake_, because a message may span records and a record may hold several
// messages. Each complete one (a type byte, three length bytes, the body) is handled in turn, and
// a partial one waits for the next call.
asio::awaitable<Result<bool>> Tls13Stream::handle_post_handshake(View bytes) {
  handshake_.insert(handshake_.end(), bytes.begin(), bytes.end());
  while (handshake_.size() >= 4) {
    std::size_t len =
        (std::size_t(handshake_[1]) << 16) | (std::size_t(handshake_[2]) << 8) | handshake_[3];
    // The length field has 24 bits; this limit keeps a peer from making handshake_ grow towards 16
    // MB.
    if (len > (1u << 16)) co_return Error("tls: handshake message too large");
    if (handshake_.size() < 4 + len) break;
    std::uint8_t type = handshake_[0];
    // Type and request flag are read before the erase below shifts the bytes. In a KeyUpdate (type
    // 24) a body of 1 asks this side to change its sending key too.
    bool request = len >= 1 && handshake_[4] == 1;
    handshake_.erase(handshake_.begin(), handshake_.begin() + std::ptrdiff_t(4 + len));
    if (type == 4) continue;  // NewSessionTicket: not resumed, so not kept
    if (type != 24 || len != 1) co_return Error("tls: unexpected post-handshake message");
    // The peer seals with its new key right after a KeyUpdate, so read_ has to move on before the
    // next record is opened.
    if (!read_.update()) co_return Error("tls: key update failed");
    if (request) {
      co_await lock_.lock();
      Bytes out;
      const std::uint8_t reply[] = {24, 0, 0, 1, 0};
      // The reply is sealed under the old key and only then does write_ move to the new one; the
      // lock keeps data records from being sealed in between. Its last byte, 0, asks for no update
      // in return, so the two sides don't answer each other forever. With direct writes on,
      // nothing is sent, as a sealed record would land in the middle of the raw bytes.
      bool sealed = !direct_writes_ && write_.seal(record_handshake, reply, out) && write_.update();
      Result<void> w = ok();
      if (sealed) w = co_await inner_->write(asio::buffer(out));
      lock_.unlock();
      if (!w) co_return w.error();
    }
  }
  co_return true;
}

void Tls13Stream::read_direct() {
  direct_reads_ = true;
  // Bytes the reader had already taken from the connection would be lost here, as read no longer
  // asks it for records.
  auto rest = reader_.rest();
  raw_.assign(rest.begin(), rest.end());
  raw_at_ = 0;
  reader_.drop_rest();
}

asio::ip::tcp::socket* Tls13Stream::raw_read_socket() {
  // While bytes are still buffered here, a caller reading the socket itself would skip over them.
  if (!direct_reads_ || plain_at_ < plain_.size() || raw_at_ < raw_.size()) return nullptr;
  auto* s = dynamic_cast<SocketStream*>(inner_.get());
  return s ? &s->socket() : nullptr;
}

asio::ip::tcp::socket* Tls13Stream::raw_write_socket() {
  if (!direct_writes_) return nullptr;
  auto* s = dynamic_cast<SocketStream*>(inner_.get());
  return s ? &s->socket() : nullptr;
}

std::size_t Tls13Stream::pass_raw(asio::mutable_buffer buf, std::uint8_t* data, std::size_t n) {
  std::size_t k = copy_to(buf, data, n);
  // The callers keep n within record_left_ while tracking, so the subtraction can't wrap below
  // zero.
  raw_at_ += k;
  if (tracking_) record_left_ -= k;
  return k;
}

asio::awaitable<Result<std::size_t>> Tls13Stream::read_raw(asio::mutable_buffer buf) {
  if (plain_at_ < plain_.size()) {
    std::size_t n = copy_to(buf, plain_.data() + plain_at_, plain_.size() - plain_at_);
    plain_at_ += n;
    co_return n;
  }
  for (;;) {
    std::size_t avail = raw_.size() - raw_at_;
    std::uint8_t* p = raw_.data() + raw_at_;
    // Inside a record, or with tracking off, bytes go out at once. When record_left_ is 0 the next
    // byte starts a header and is held back until it can be judged.
    if (avail > 0 && (!tracking_ || record_left_ > 0)) {
      std::size_t n = tracking_ ? std::min(avail, record_left_) : avail;
      co_return pass_raw(buf, p, n);
    }
    if (avail >= 5) {
      std::size_t len = (std::size_t(p[3]) << 8) | p[4];
      if (p[0] < record_ccs || p[0] > record_data || p[1] != 3) {
        tracking_ = false;
        continue;
      }
      // 19 bytes: a sealed two-byte alert. If the outer keys open it, it is the peer's own
      // close_notify, sent after the switch; it is not part of the inner stream.
      if (p[0] == record_data && len == 19) {
        // The 19 bytes are 2 of alert, 1 of content type and a 16-byte tag; with the 5-byte header
        // that makes 24.
        if (avail < 24) {
          // wait for the whole record below
        } else {
          // Opening works on a copy: if it fails, the record belongs to the inner stream and must
          // go out unaltered.
          Bytes copy(p, p + 24);
          std::uint8_t type = 0;
          std::span<std::uint8_t> pt;
          if (read_.open(copy, type, pt) && type == record_alert) {
            raw_at_ += 24;
            continue;
          }
          record_left_ = 5 + len;
          continue;
        }
      } else {
        // The header is counted in, as it is passed on too: a length of 100 sets 105.
        record_left_ = 5 + len;
        continue;
      }
    }
    // More bytes are needed: keep the partial header in front.
    Bytes keep(p, p + avail);
    // keep is a copy because the resize may move the storage p points into. It holds at most 23
    // bytes, the case of a possible alert that lacks its last one.
    raw_.resize(64 * 1024);
    if (!keep.empty()) std::memcpy(raw_.data(), keep.data(), keep.size());
    raw_at_ = 0;
    auto n =
        co_await inner_->read(asio::buffer(raw_.data() + keep.size(), raw_.size() - keep.size()));
    if (!n) co_return n.error();
    raw_.resize(keep.size() + *n);
    if (*n == 0) {
      if (keep.empty()) co_return std::size_t{0};
      tracking_ = false;  // hand out the partial bytes as they are
    }
  }
}

asio::awaitable<Result<void>> Tls13Stream::write(asio::const_buffer buf) {
  // Held across the whole write: the receiver opens records in the order they were sealed, so a
  // second write or a key update reply must not slip in between.
  co_await lock_.lock();
  auto r = co_await write_locked(buf);
  lock_.unlock();
  co_return r;
}

asio::awaitable<Result<void>> Tls13Stream::write_locked(asio::const_buffer buf) {
  if (direct_writes_) co_return co_await inner_->write(buf);
  auto p = static_cast<const std::uint8_t*>(buf.data());
  std::size_t left = buf.size();
  while (left > 0) {
    wbuf_.clear();
    // Gathers records into one write below until 64 KiB are reached, which takes four full ones:
    // 100000 bytes go out as 65536 and then 34464.
    while (left > 0 && wbuf_.size() < 64 * 1024) {
      std::size_t n = std::min(left, max_plain);
      if (!write_.seal(record_data, View(p, n), wbuf_)) co_return Error("tls: sealing failed");
      p += n;
      left -= n;
    }
    auto w = co_await inner_->write(asio::buffer(wbuf_));
    if (!w) co_return w.error();
  }
  co_return ok();
}

asio::awaitable<Result<void>> Tls13Stream::shutdown_write() {
  co_await lock_.lock();
  Result<void> r = ok();
  // With direct writes no record layer is left to close, so the connection below is shut down
  // instead. Otherwise close_notify ends only this direction, and reads go on.
  if (direct_writes_) {
    r = co_await inner_->shutdown_write();
  } else {
    Bytes out;
    const std::uint8_t close_notify[] = {1, 0};
    if (write_.seal(record_alert, close_notify, out)) r = co_await inner_->write(asio::buffer(out));
  }
  lock_.unlock();
  co_return r;
}

}  // namespace kestrune::engine::transport::tls13
