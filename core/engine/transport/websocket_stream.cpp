/*
 * Performs the client side of a WebSocket upgrade and then carries a plain byte stream in binary
 * frames. websocket_connect() sends the request, checks the 101 answer and passes any bytes that
 * followed the header to WebSocketStream. Its read() drops frame boundaries: next_frame() waits
 * for a header and answers control frames, while next_buffered_data_frame() continues with data
 * that is already there. Pings and closes are therefore answered only while someone is reading.
 * Those answers and write() build their frames in one shared buffer, so both take the lock before
 * send_frame().
 */
#include "core/engine/transport/websocket_stream.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "core/engine/transport/async_lock.h"

namespace kestrune::engine::transport {

namespace {

constexpr std::uint8_t op_continuation = 0x0, op_text = 0x1, op_binary = 0x2, op_close = 0x8,
                       op_ping = 0x9, op_pong = 0xA;
// Longer writes are split: 100 KiB goes out as three frames of 32 KiB and one of 4.
constexpr std::size_t max_frame_payload = 32 * 1024;
// Must hold the bytes left over from the upgrade (under 8 KiB) and the largest amount asked of
// fill(), a whole control payload of 125 bytes.
constexpr std::size_t read_capacity = 64 * 1024;
// The protocol's limit for control frames, and also the size of the local array that next_frame()
// copies them into.
constexpr std::size_t max_control = 125;

std::string base64(const unsigned char* data, std::size_t n) {
  // Four characters for every three bytes begun, plus the NUL that EVP_EncodeBlock writes and the
  // resize drops: 16 bytes need 24 + 1.
  std::string out(4 * ((n + 2) / 3) + 1, '\0');
  int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, int(n));
  out.resize(std::size_t(len));
  return out;
}

// XORs eight bytes at a time with the key written twice. Eight is a multiple of the key length, so
// the tail loop can go on with i % 4: for n = 13, one word and then bytes 8 to 12. memcpy allows
// unaligned buffers.
void mask_copy(std::uint8_t* out, const std::uint8_t* in, std::size_t n, const std::uint8_t* key) {
  std::uint64_t k8;
  std::uint8_t k[8];
  for (int i = 0; i < 8; ++i) k[i] = key[i % 4];
  std::memcpy(&k8, k, 8);
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t v;
    std::memcpy(&v, in + i, 8);
    v ^= k8;
    std::memcpy(out + i, &v, 8);
  }
  for (; i < n; ++i) out[i] = in[i] ^ key[i % 4];
}

class WebSocketStream final : public Stream {
 public:
  // leftover holds what arrived behind the upgrade response, the start of the first frames. The 14
  // extra bytes of out_ are the largest header: 2, an 8-byte length and a 4-byte key.
  WebSocketStream(StreamPtr inner, std::vector<std::uint8_t> leftover)
      : inner_(std::move(inner)), in_(read_capacity), out_(max_frame_payload + 14) {
    std::memcpy(in_.data(), leftover.data(), leftover.size());
    in_end_ = leftover.size();
  }

  asio::awaitable<Result<std::size_t>> read(asio::mutable_buffer buf) override {
    // Loops because next_frame() leaves frame_left_ at 0 after a control frame or an empty data
    // frame; returning then would look like the end of the stream.
    while (frame_left_ == 0) {
      if (closed_) co_return std::size_t{0};
      auto h = co_await next_frame();
      if (!h) co_return h.error();
    }
    // Payload is still owed but nothing is buffered, so this is the one place where read() waits
    // for payload. An end of the connection here cuts a frame short.
    if (in_begin_ == in_end_) {
      auto got = co_await fill(1);
      if (!got) co_return got.error();
      if (!*got) co_return Error("websocket: connection ended inside a frame");
    }
    std::size_t done = 0;
    auto out = static_cast<std::uint8_t*>(buf.data());
    // After the first bytes, take only what has arrived already, frame after frame: servers
    // that send small frames would otherwise cost a read per frame.
    while (done < buf.size()) {
      if (frame_left_ == 0 && !next_buffered_data_frame()) break;
      // With room for 100 bytes, 300 left in the frame and 40 buffered, this takes 40; the next
      // round gets n = 0 and read() returns 40 without waiting.
      std::size_t n = std::min({buf.size() - done, frame_left_, in_end_ - in_begin_});
      if (n == 0) break;
      std::memcpy(out + done, in_.data() + in_begin_, n);
      consume(n);
      frame_left_ -= n;
      done += n;
    }
    co_return done;
  }

  asio::awaitable<Result<void>> write(asio::const_buffer buf) override {
    co_await lock_.lock();
    auto p = static_cast<const std::uint8_t*>(buf.data());
    std::size_t left = buf.size();
    Result<void> r;
    // Stops at the first failed frame. The lock is held across all frames, so a pong has to wait
    // until the whole buffer is sent.
    while (left > 0 && r) {
      std::size_t n = std::min(left, max_frame_payload);
      r = co_await send_frame(op_binary, p, n);
      p += n;
      left -= n;
    }
    lock_.unlock();
    co_return r;
  }

  // A WebSocket cannot half-close: the protocol above marks its own end or closes.
  asio::awaitable<Result<void>> shutdown_write() override { co_return ok(); }

  // Sends no close frame; it only closes the inner stream.
  void close() override { inner_->close(); }

 private:
  // The caller must hold lock_, as the frame is built in out_ and stays there during the write,
  // and n must not exceed max_frame_payload.
  asio::awaitable<Result<void>> send_frame(std::uint8_t opcode, const std::uint8_t* p,
                                           std::size_t n) {
    std::uint8_t* o = out_.data();
    std::size_t h = 0;
    // The high bit marks a final fragment, so each frame is a complete message.
    o[h++] = std::uint8_t(0x80 | opcode);
    // Lengths up to 125 fit in the second byte. 300 is sent as the marker 126 followed by 0x01
    // 0x2C. The high bit of that byte says that the payload is masked.
    if (n < 126) {
      o[h++] = std::uint8_t(0x80 | n);
    } else if (n <= 0xFFFF) {
      o[h++] = 0x80 | 126;
      o[h++] = std::uint8_t(n >> 8);
      o[h++] = std::uint8_t(n);
    } else {
      o[h++] = 0x80 | 127;
      for (int i = 7; i >= 0; --i) o[h++] = std::uint8_t(std::uint64_t(n) >> (8 * i));
    }
    // The protocol requires clients to mask what they send. The key is written in place, as the
    // last part of the header, and then used from there.
    std::uint8_t* key = o + h;
    RAND_bytes(key, 4);
    h += 4;
    mask_copy(o + h, p, n, key);
    co_return co_await inner_->write(asio::buffer(o, h + n));
  }

  // Makes at least n unread bytes available, where n must not exceed the size of in_. False means
  // that the connection ended with nothing buffered; an end after some bytes is an error. Unread
  // bytes may move to the front, so pointers into in_ must be taken again afterwards.
  asio::awaitable<Result<bool>> fill(std::size_t n) {
    if (in_end_ - in_begin_ >= n) co_return true;
    if (in_begin_ > 0) {
      std::memmove(in_.data(), in_.data() + in_begin_, in_end_ - in_begin_);
      in_end_ -= in_begin_;
      in_begin_ = 0;
    }
    bool any = in_end_ > in_begin_;
    while (in_end_ - in_begin_ < n) {
      auto r = co_await inner_->read(asio::buffer(in_.data() + in_end_, in_.size() - in_end_));
      if (!r) co_return r.error();
      if (*r == 0) {
        if (any) co_return Error("websocket: connection ended inside a frame");
        co_return false;
      }
      in_end_ += *r;
      any = true;
    }
    co_return true;
  }

  void consume(std::size_t n) {
    in_begin_ += n;
    // Going back to the start once everything is used gives the next read the full buffer and
    // saves fill() a memmove.
    if (in_begin_ == in_end_) in_begin_ = in_end_ = 0;
  }

  // Takes the header of a data frame that is already in the buffer; false (and nothing taken)
  // when the header is incomplete or belongs to a control frame.
  bool next_buffered_data_frame() {
    std::size_t have = in_end_ - in_begin_;
    if (have < 2) return false;
    const std::uint8_t* p = in_.data() + in_begin_;
    std::uint8_t opcode = p[0] & 0x0F;
    // Control frames need an answer, which means waiting, so they are left for next_frame().
    if (opcode != op_binary && opcode != op_text && opcode != op_continuation) return false;
    if (p[1] & 0x80) return false;  // masked: next_frame() reports it
    std::uint64_t len = p[1] & 0x7F;
    // The extended length takes 2 more bytes after 126 and 8 after 127, giving headers of 2, 4 or
    // 10 bytes.
    std::size_t header = 2 + (len == 126 ? 2 : len == 127 ? 8 : 0);
    if (have < header) return false;
    if (len == 126) {
      len = (std::uint64_t(p[2]) << 8) | p[3];
    } else if (len == 127) {
      len = 0;
      for (int i = 0; i < 8; ++i) len = (len << 8) | p[2 + i];
    }
    consume(header);
    frame_left_ = std::size_t(len);
    return true;
  }

  // Reads one frame header; data frames leave their payload to read(), control frames are
  // answered here.
  asio::awaitable<Result<void>> next_frame() {
    auto got = co_await fill(2);
    if (!got) co_return got.error();
    if (!*got) {
      closed_ = true;  // the TCP stream ended without a close frame
      co_return ok();
    }
    const std::uint8_t* p = in_.data() + in_begin_;
    std::uint8_t opcode = p[0] & 0x0F;
    bool masked = p[1] & 0x80;
    std::uint64_t len = p[1] & 0x7F;
    std::size_t header = 2 + (len == 126 ? 2 : len == 127 ? 8 : 0) + (masked ? 4 : 0);
    got = co_await fill(header);
    if (!got) co_return got.error();
    if (!*got) co_return Error("websocket: connection ended inside a frame");
    // fill() may have moved the bytes, so the earlier p is no longer valid.
    p = in_.data() + in_begin_;
    if (len == 126) {
      len = (std::uint64_t(p[2]) << 8) | p[3];
    } else if (len == 127) {
      len = 0;
      for (int i = 0; i < 8; ++i) len = (len << 8) | p[2 + i];
    }
    if (masked) co_return Error("websocket: the server sent a masked frame");
    consume(header);
    switch (opcode) {
      case op_binary:
      // Text and continuation frames count as binary ones, since the stream carries bytes and
      // ignores message boundaries.
      case op_text:
      case op_continuation:
        frame_left_ = std::size_t(len);
        co_return ok();
      case op_ping:
      case op_pong:
      case op_close: {
        // Must come before the copy into payload, which has room for max_control bytes.
        if (len > max_control) co_return Error("websocket: control frame too long");
        got = co_await fill(std::size_t(len));
        if (!got) co_return got.error();
        if (!*got && len > 0) co_return Error("websocket: connection ended inside a frame");
        std::uint8_t payload[max_control];
        std::memcpy(payload, in_.data() + in_begin_, std::size_t(len));
        consume(std::size_t(len));
        if (opcode == op_pong) co_return ok();
        // A write may be suspended while its frame is still in out_; building the answer now would
        // overwrite it.
        co_await lock_.lock();
        Result<void> r;
        if (opcode == op_ping) {
          r = co_await send_frame(op_pong, payload, std::size_t(len));
        } else if (!close_sent_) {
          close_sent_ = true;
          // Returns only the 2-byte status code, without the reason text; a close with no payload
          // is answered by an empty one. close_sent_ keeps it to a single close frame.
          r = co_await send_frame(op_close, payload, std::min<std::size_t>(len, 2));
        }
        lock_.unlock();
        // Set even when the answer couldn't be sent, so that later reads report the end instead of
        // waiting for more frames.
        if (opcode == op_close) closed_ = true;
        co_return r;
      }
      default:
        co_return Error("websocket: unknown frame type " + std::to_string(opcode));
    }
  }

  StreamPtr inner_;
  std::vector<std::uint8_t> in_;
  // The unread bytes are those from in_begin_ up to, but not including, in_end_.
  std::size_t in_begin_ = 0, in_end_ = 0;
  std::vector<std::uint8_t> out_;
  // Payload bytes of the current data frame not yet given to the reader. The next header may be
  // parsed only at 0, since until then the buffered bytes are payload.
  std::size_t frame_left_ = 0;
  bool closed_ = false;
  bool close_sent_ = false;
  AsyncLock lock_;
};

std::string lower(std::string s) {
  for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// Computes the answer a WebSocket server owes for key: the standard's fixed string is appended,
// and the 20-byte SHA-1 digest becomes 28 base64 characters.
std::string websocket_accept(const std::string& key) {
  std::string text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  return base64(digest, sizeof digest);
}

asio::awaitable<Result<StreamPtr>> websocket_connect(StreamPtr inner, WsRequest req) {
  unsigned char raw_key[16];
  RAND_bytes(raw_key, sizeof raw_key);
  std::string key = base64(raw_key, sizeof raw_key);
  std::string head = "GET " + req.path + " HTTP/1.1\r\nHost: " + req.host +
                     "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                     "\r\nSec-WebSocket-Version: 13\r\n";
  for (const auto& [name, value] : req.headers) head += name + ": " + value + "\r\n";
  head += "\r\n";
  auto w = co_await inner->write(asio::buffer(head));
  if (!w) co_return Error::wrap("websocket: ", w.error());

  std::vector<std::uint8_t> buf(8192);
  std::size_t have = 0;
  std::size_t end = std::string::npos;
  while (end == std::string::npos) {
    // The response header has to fit into the 8192 bytes of buf, which bounds what a server can
    // make the client collect.
    if (have == buf.size()) co_return Error("websocket: response header too long");
    auto r = co_await inner->read(asio::buffer(buf.data() + have, buf.size() - have));
    if (!r) co_return Error::wrap("websocket: ", r.error());
    if (*r == 0) co_return Error("websocket: the server closed the connection");
    have += *r;
    std::string_view view(reinterpret_cast<const char*>(buf.data()), have);
    end = view.find("\r\n\r\n");
  }
  std::string response(reinterpret_cast<const char*>(buf.data()), end);
  std::size_t line_end = response.find("\r\n");
  std::string status = response.substr(0, line_end);
  // "HTTP/1.1 101" is 12 characters long. The code is read after the first space; with no space,
  // npos + 1 wraps to 0 and the comparison with "101" fails.
  if (status.size() < 12 || status.compare(0, 5, "HTTP/") != 0 ||
      status.substr(status.find(' ') + 1, 3) != "101")
    co_return Error("websocket: the server answered " + status.substr(0, 64));
  std::string accept;
  std::size_t pos = line_end;
  // pos stands on the line break before each header line, hence the + 2. The blank line was cut
  // off with end, so the last header finds no further break and ends the loop. A repeated header
  // replaces the earlier value.
  while (pos != std::string::npos && pos < response.size()) {
    std::size_t next = response.find("\r\n", pos + 2);
    std::string line =
        response.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
    auto colon = line.find(':');
    if (colon != std::string::npos && lower(line.substr(0, colon)) == "sec-websocket-accept") {
      accept = line.substr(colon + 1);
      accept.erase(0, accept.find_first_not_of(" \t"));
      accept.erase(accept.find_last_not_of(" \t") + 1);
    }
    pos = next;
  }
  // Shows that the server processed this very key. A missing header leaves accept empty and fails
  // here too.
  if (accept != websocket_accept(key)) co_return Error("websocket: wrong Sec-WebSocket-Accept");
  // Skips the 4 bytes of the blank line: with end = 150 and have = 160, the last 6 bytes already
  // belong to frames and would be lost if not passed on.
  std::vector<std::uint8_t> leftover(buf.begin() + std::ptrdiff_t(end + 4),
                                     buf.begin() + std::ptrdiff_t(have));
  co_return StreamPtr(std::make_unique<WebSocketStream>(std::move(inner), std::move(leftover)));
}

}  // namespace kestrune::engine::transport
