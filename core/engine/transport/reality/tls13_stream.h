#pragma once

#include <optional>

#include "core/engine/common/stream.h"
#include "core/engine/transport/async_lock.h"
#include "core/engine/transport/direct_copy.h"
#include "core/engine/transport/reality/tls13_crypto.h"

namespace kestrune::engine::transport {

// A stream protected by an outer layer that a protocol above may switch off per direction:
// from then on bytes pass between the connection below and the protocol above unchanged
// (Vision's direct copy of an inner TLS 1.3 session).
class DirectSwitch {
 public:
  virtual ~DirectSwitch() = default;
  // Writes after this call go to the connection below as they are.
  virtual void write_direct() = 0;
  // Reads after this call take the connection's bytes as they are, starting with the first
  // byte after the last record this stream opened.
  virtual void read_direct() = 0;
};

namespace tls13 {

// Reads whole TLS records from a stream.
class RecordReader {
 public:
  static constexpr std::size_t max_record = 5 + (1 << 14) + 256;
  // The next record (header included); nullopt at a clean end of the stream before a record.
  asio::awaitable<Result<std::optional<std::span<std::uint8_t>>>> next(Stream& in);
  // Bytes that arrived beyond the records taken so far.
  std::span<std::uint8_t> rest() { return {buf_.data() + begin_, end_ - begin_}; }
  void drop_rest() { begin_ = end_ = 0; }

 private:
  Bytes buf_;
  std::size_t begin_ = 0, end_ = 0;
};

// The application-data phase of a TLS 1.3 connection whose handshake ran elsewhere (the REALITY
// client here, the test server in the tests): records sealed and opened with the traffic keys,
// post-handshake messages handled, alerts turned into an end or an error.
class Tls13Stream final : public Stream, public DirectSwitch, public PassThrough {
 public:
  Tls13Stream(StreamPtr inner, RecordReader reader, RecordCipher read, RecordCipher write);

  asio::awaitable<Result<std::size_t>> read(asio::mutable_buffer buf) override;
  asio::awaitable<Result<void>> write(asio::const_buffer buf) override;
  asio::awaitable<Result<void>> shutdown_write() override;
  void close() override { inner_->close(); }

  void write_direct() override { direct_writes_ = true; }
  void read_direct() override;
  // The socket below once a direction is direct and nothing of it is buffered. The peer's
  // stray outer close_notify then passes on unseen, as the reference servers pass it.
  asio::ip::tcp::socket* raw_read_socket() override;
  asio::ip::tcp::socket* raw_write_socket() override;

 private:
  asio::awaitable<Result<void>> write_locked(asio::const_buffer buf);
  asio::awaitable<Result<bool>> handle_post_handshake(View bytes);
  asio::awaitable<Result<std::size_t>> read_raw(asio::mutable_buffer buf);
  std::size_t pass_raw(asio::mutable_buffer buf, std::uint8_t* data, std::size_t n);

  StreamPtr inner_;
  RecordReader reader_;
  RecordCipher read_, write_;
  AsyncLock lock_;
  Bytes plain_;  // opened but not yet read
  std::size_t plain_at_ = 0;
  Bytes handshake_;  // a post-handshake message split over records
  Bytes wbuf_;
  bool ended_ = false;
  bool direct_writes_ = false, direct_reads_ = false;
  // Direct reads: the raw bytes are still cut into records to drop the peer's one stray outer
  // close_notify; tracking stops at anything that is not a record.
  Bytes raw_;
  std::size_t raw_at_ = 0;
  std::size_t record_left_ = 0;
  bool tracking_ = true;
};

}  // namespace tls13
}  // namespace kestrune::engine::transport
