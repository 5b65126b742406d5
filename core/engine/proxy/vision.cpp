/*
 * Wraps the first packets of a stream in padded frames and unwraps those of the peer, until each
 * direction on its own leaves the framing. Writes pass through write_locked, which looks at the
 * packet, picks the command, encodes the frames and changes the write mode once they are sent.
 * Reads go from the inner stream to in_, through the decoder to content_, and then to the caller.
 * Both directions feed one TrafficState, so a ServerHello seen while reading decides how a later
 * write ends its framing. The lock orders writes, the idle header and shutdown; reads don't take
 * it.
 */
#include "core/engine/proxy/vision.h"

#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <chrono>
#include <cstring>

#include "core/engine/proxy/crypto.h"

namespace kestrune::engine::proxy::vision {

namespace {

// 21 is the user id (16) and the frame header (5), so even a first frame stays within 8192 bytes.
constexpr std::size_t max_frame = 8192 - 21;  // content and padding of one frame

bool starts_with(const std::uint8_t* p, std::size_t n, std::initializer_list<std::uint8_t> s) {
  if (n < s.size()) return false;
  return std::equal(s.begin(), s.end(), p);
}

bool contains(const std::uint8_t* p, std::size_t n, const std::uint8_t* needle, std::size_t k) {
  for (std::size_t i = 0; i + k <= n; ++i)
    if (std::memcmp(p + i, needle, k) == 0) return true;
  return false;
}

// Gives 0 to bound - 1; bound must not be zero.
std::uint32_t random_below(std::uint32_t bound) {
  std::array<std::uint8_t, 4> r{};
  crypto::random_bytes(r);
  std::uint32_t v =
      (std::uint32_t(r[0]) << 24) | (std::uint32_t(r[1]) << 16) | (std::uint32_t(r[2]) << 8) | r[3];
  return v % bound;
}

}  // namespace

// Each non-empty packet, from either direction, uses up one of the 8 looks.
void TrafficState::observe(const std::uint8_t* d, std::size_t n) {
  if (left_ <= 0 || n == 0) return;
  --left_;
  if (n >= 6 && d[0] == 0x16 && d[1] == 0x03 && d[5] == 0x01) {
    tls_ = true;  // a ClientHello
  } else if (n >= 79 && d[0] == 0x16 && d[1] == 0x03 && d[2] == 0x03 && d[5] == 0x02) {
    tls_ = true;  // a ServerHello: TLS 1.3 names itself in supported_versions
    static constexpr std::uint8_t tls13_version[] = {0x00, 0x2b, 0x00, 0x02, 0x03, 0x04};
    tls13_ = contains(d, n, tls13_version, sizeof tls13_version);
    // The version is settled, so later packets no longer change it.
    left_ = 0;
  }
}

// Any field may be split between calls; the counters remember how far it got. Fewer than n bytes
// are taken only when a frame ended the framing, and the rest then belongs to the unframed stream.
Result<std::size_t> Decoder::decode(const std::uint8_t* data, std::size_t n,
                                    std::vector<std::uint8_t>& out) {
  std::size_t i = 0;
  while (i < n && mode_ == Mode::framed) {
    if (uuid_left_ > 0) {
      std::size_t k = std::min(uuid_left_, n - i);
      // With 10 bytes matched earlier, uuid_left_ is 6 and the comparison goes on at id_[10].
      if (std::memcmp(data + i, id_.data() + (16 - uuid_left_), k) != 0)
        return Error("vision: the first frame doesn't start with the user id");
      uuid_left_ -= k;
      i += k;
      continue;
    }
    if (header_have_ < 5) {
      std::size_t k = std::min(5 - header_have_, n - i);
      std::memcpy(header_.data() + header_have_, data + i, k);
      header_have_ += k;
      i += k;
      if (header_have_ < 5) break;
      if (header_[0] > cmd_direct) return Error("vision: unknown frame command");
      content_left_ = (std::size_t(header_[1]) << 8) | header_[2];
      padding_left_ = (std::size_t(header_[3]) << 8) | header_[4];
    } else if (content_left_ > 0) {
      std::size_t k = std::min(content_left_, n - i);
      out.insert(out.end(), data + i, data + i + k);
      content_left_ -= k;
      i += k;
    } else {
      std::size_t k = std::min(padding_left_, n - i);
      padding_left_ -= k;
      i += k;
    }
    // Checked after each step, so a frame without content and padding is finished as soon as its
    // header is complete, even if the input ends there.
    if (header_have_ == 5 && content_left_ == 0 && padding_left_ == 0) {
      header_have_ = 0;
      if (header_[0] == cmd_end) mode_ = Mode::plain;
      if (header_[0] == cmd_direct) mode_ = Mode::direct;
    }
  }
  return i;
}

void encode_frame(std::vector<std::uint8_t>& out, const Uuid* id, std::uint8_t command,
                  const std::uint8_t* content, std::size_t n, bool long_padding) {
  // For 300 bytes with long padding this gives 600 to 1099, a total of 900 to 1399. Otherwise it
  // is 0 to 255.
  std::size_t padding = long_padding && n < 900 ? random_below(500) + 900 - n : random_below(256);
  // 8000 bytes with 200 of padding would pass the limit of 8171, so the padding drops to 171.
  if (n + padding > max_frame) padding = max_frame > n ? max_frame - n : 0;
  if (id) out.insert(out.end(), id->begin(), id->end());
  out.push_back(command);
  out.push_back(std::uint8_t(n >> 8));
  out.push_back(std::uint8_t(n));
  out.push_back(std::uint8_t(padding >> 8));
  out.push_back(std::uint8_t(padding));
  if (n) out.insert(out.end(), content, content + n);
  std::size_t at = out.size();
  out.resize(at + padding);
  crypto::random_bytes(std::span<std::uint8_t>(out.data() + at, padding));
}

// switch_ points into inner_ and is null when that stream can't change to direct copy. The members
// are initialized in declaration order, which has inner_ before switch_ and opt_ before decoder_.
VisionStream::VisionStream(StreamPtr inner, Options options)
    : inner_(std::move(inner)),
      switch_(dynamic_cast<transport::DirectSwitch*>(inner_.get())),
      opt_(std::move(options)),
      decoder_(opt_.id) {
  in_ = std::move(opt_.pending);
  response_read_ = !opt_.read_response_header;
}

asio::awaitable<void> VisionStream::wait_for_first_write() {
  if (!opt_.send_header_when_idle || first_frame_written_) co_return;
  // Most protocols speak first from the client; the header then leaves with that data. For the
  // others it goes alone after a moment, with an empty frame that ends the framing (what the
  // client waited for was no TLS client hello).
  if (!idle_) idle_.emplace(co_await asio::this_coro::executor);
  idle_->expires_after(std::chrono::milliseconds(500));
  asio::error_code ec;
  co_await idle_->async_wait(asio::redirect_error(asio::use_awaitable, ec));
  // A write cancels the timer, and another may hold the lock when it runs out, so the flag is
  // tested both here and again under the lock. Otherwise the header could go out twice.
  if (first_frame_written_) co_return;
  co_await lock_.lock();
  if (!first_frame_written_) (void)co_await write_locked(nullptr, 0, true);
  lock_.unlock();
}

// Needs version, length and as many addon bytes as the length says: 3 means 5 bytes in all. What
// arrives beyond them stays in in_ for the decoder.
asio::awaitable<Result<void>> VisionStream::read_response() {
  std::vector<std::uint8_t> buf(4096);
  while (in_.size() - in_at_ < 2 || in_.size() - in_at_ < 2 + std::size_t(in_[in_at_ + 1])) {
    auto n = co_await inner_->read(asio::buffer(buf));
    if (!n) co_return n.error();
    if (*n == 0) co_return Error("vless: the server closed the connection");
    in_.insert(in_.end(), buf.begin(), buf.begin() + std::ptrdiff_t(*n));
  }
  if (in_[in_at_] != 0) co_return Error("vless: unexpected response version");
  in_at_ += 2 + in_[in_at_ + 1];
  response_read_ = true;
  co_return ok();
}

asio::awaitable<Result<std::size_t>> VisionStream::read(asio::mutable_buffer buf) {
  if (buf.size() == 0) co_return std::size_t{0};
  if (!response_read_) {
    co_await wait_for_first_write();
    auto r = co_await read_response();
    if (!r) co_return r.error();
  }
  for (;;) {
    if (content_at_ < content_.size()) {
      std::size_t n = std::min(buf.size(), content_.size() - content_at_);
      std::memcpy(buf.data(), content_.data() + content_at_, n);
      content_at_ += n;
      if (content_at_ == content_.size()) content_.clear(), content_at_ = 0;
      co_return n;
    }
    if (in_at_ < in_.size()) {
      std::size_t avail = in_.size() - in_at_;
      // Bytes that came in behind the last frame are already unframed and must reach the caller
      // before anything newer from inner_.
      if (decoder_.mode() != Mode::framed) {
        std::size_t n = std::min(buf.size(), avail);
        std::memcpy(buf.data(), in_.data() + in_at_, n);
        in_at_ += n;
        co_return n;
      }
      std::size_t before = content_.size();
      auto used = decoder_.decode(in_.data() + in_at_, avail, content_);
      if (!used) co_return used.error();
      in_at_ += *used;
      if (content_.size() > before)
        state_.observe(content_.data() + before, content_.size() - before);
      if (decoder_.mode() == Mode::direct) {
        if (!switch_)
          co_return Error("vision: the server switched to direct copy over a transport that can't");
        // This has to happen before the next read from inner_, because the bytes that follow no
        // longer pass its outer layer.
        switch_->read_direct();
      }
      if (in_at_ == in_.size()) in_.clear(), in_at_ = 0;
      // A frame may hold only padding. Returning 0 for it would look like the end of the stream,
      // so the loop goes on.
      continue;
    }
    if (decoder_.mode() != Mode::framed) co_return co_await inner_->read(buf);
    in_.resize(32 * 1024);
    in_at_ = 0;
    auto n = co_await inner_->read(asio::buffer(in_));
    if (!n) {
      // in_ was just grown to 32 KiB of zeros, which the next read would otherwise decode as
      // received bytes.
      in_.clear();
      co_return n.error();
    }
    in_.resize(*n);
    if (*n == 0) {
      if (decoder_.inside()) co_return Error("vision: the stream ended inside a frame");
      co_return std::size_t{0};
    }
  }
}

asio::awaitable<Result<void>> VisionStream::write(asio::const_buffer buf) {
  if (buf.size() == 0) co_return ok();
  co_await lock_.lock();
  auto r = co_await write_locked(static_cast<const std::uint8_t*>(buf.data()), buf.size());
  lock_.unlock();
  co_return r;
}

// The caller must hold lock_, as this uses out_, the mode and the first-frame flag.
asio::awaitable<Result<void>> VisionStream::write_locked(const std::uint8_t* p, std::size_t n,
                                                         bool end) {
  out_.clear();
  if (!first_frame_written_) {
    out_.insert(out_.end(), opt_.header.begin(), opt_.header.end());
  }
  if (write_mode_ != Mode::framed) {
    if (out_.empty()) co_return co_await inner_->write(asio::buffer(p, n));
    out_.insert(out_.end(), p, p + n);
    first_frame_written_ = true;
    if (idle_) idle_->cancel();
    co_return co_await inner_->write(asio::buffer(out_));
  }
  state_.observe(p, n);
  std::uint8_t command = cmd_continue;
  // A record of TLS application data means the inner handshake is over, so the framing can end.
  // Without TLS it ends once the 8 looks are used up.
  if (state_.is_tls() && starts_with(p, n, {0x17, 0x03, 0x03}))
    command = state_.is_tls13() && switch_ ? cmd_direct : cmd_end;
  else if (end || (!state_.is_tls() && !state_.filtering()))
    command = cmd_end;
  bool long_padding = state_.is_tls();
  std::size_t at = 0;
  // Runs at least once, so an empty write still sends the header and a frame. 20000 bytes become
  // frames of 8171, 8171 and 3658, and only the last carries the command.
  do {
    std::size_t k = std::min(n - at, max_frame);
    bool last = at + k == n;
    encode_frame(out_, first_frame_written_ ? nullptr : &opt_.id, last ? command : cmd_continue,
                 p + at, k, long_padding);
    first_frame_written_ = true;
    at += k;
  } while (at < n);
  if (idle_) idle_->cancel();
  auto w = co_await inner_->write(asio::buffer(out_));
  if (!w) co_return w.error();
  if (command == cmd_direct) {
    // The frame announcing the switch must itself still pass the outer layer, so this follows the
    // write. switch_ can't be null here, as the command is chosen only when it is set.
    switch_->write_direct();
    write_mode_ = Mode::direct;
  } else if (command == cmd_end) {
    write_mode_ = Mode::plain;
  }
  co_return ok();
}

asio::ip::tcp::socket* VisionStream::raw_read_socket() {
  // Reading the socket directly would skip whatever is still buffered here, so both buffers must
  // be empty first.
  if (decoder_.mode() != Mode::direct || in_at_ < in_.size() || content_at_ < content_.size())
    return nullptr;
  auto* p = dynamic_cast<transport::PassThrough*>(inner_.get());
  return p ? p->raw_read_socket() : nullptr;
}

asio::ip::tcp::socket* VisionStream::raw_write_socket() {
  if (write_mode_ != Mode::direct) return nullptr;
  auto* p = dynamic_cast<transport::PassThrough*>(inner_.get());
  return p ? p->raw_write_socket() : nullptr;
}

asio::awaitable<Result<void>> VisionStream::shutdown_write() {
  co_await lock_.lock();
  Result<void> r = ok();
  // If nothing was written yet, the header has to leave before the stream is closed for writing,
  // or the peer would never see it.
  if (!first_frame_written_) r = co_await write_locked(nullptr, 0);
  if (r) r = co_await inner_->shutdown_write();
  lock_.unlock();
  co_return r;
}

}  // namespace kestrune::engine::proxy::vision
