#pragma once

#include <array>
#include <asio/steady_timer.hpp>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/common/result.h"
#include "core/engine/common/stream.h"
#include "core/engine/transport/async_lock.h"
#include "core/engine/transport/direct_copy.h"
#include "core/engine/transport/reality/tls13_stream.h"

// The VLESS flow "xtls-rprx-vision": the first packets of a connection travel in padded frames
// [user id, first frame only][command][content length][padding length][content][padding];
// command 0 continues, 1 ends the framing (the rest flows unframed), 2 ends it and switches that
// direction to direct copy: an inner TLS 1.3 session's records then pass the outer TLS as they
// are.
namespace kestrune::engine::proxy::vision {

using Uuid = std::array<std::uint8_t, 16>;

constexpr std::uint8_t cmd_continue = 0, cmd_end = 1, cmd_direct = 2;

// What both directions learn about the inner traffic from its first packets.
class TrafficState {
 public:
  // Looks at one packet while packets are still being looked at.
  void observe(const std::uint8_t* data, std::size_t n);
  bool is_tls() const { return tls_; }
  bool is_tls13() const { return tls13_; }
  bool filtering() const { return left_ > 0; }

 private:
  int left_ = 8;
  bool tls_ = false, tls13_ = false;
};

enum class Mode { framed, plain, direct };

// Reads frames from the bytes of one direction.
class Decoder {
 public:
  explicit Decoder(const Uuid& id) : id_(id) {}
  // Takes bytes from data while the direction is framed, appending frame contents to out; stops
  // right after a frame that ends the framing. Gives the number of bytes taken.
  Result<std::size_t> decode(const std::uint8_t* data, std::size_t n,
                             std::vector<std::uint8_t>& out);
  Mode mode() const { return mode_; }
  // True inside a frame (an end of stream there cuts it).
  bool inside() const { return (uuid_left_ > 0 && uuid_left_ < 16) || header_have_ > 0; }

 private:
  Uuid id_;
  Mode mode_ = Mode::framed;
  std::size_t uuid_left_ = 16;
  std::array<std::uint8_t, 5> header_{};
  std::size_t header_have_ = 0;
  std::size_t content_left_ = 0, padding_left_ = 0;
};

// Appends one frame: the user id when given, the command, lengths, content and padding. Long
// padding (content below 900 bytes filled up to 900..1399) hides the sizes of a TLS handshake.
void encode_frame(std::vector<std::uint8_t>& out, const Uuid* id, std::uint8_t command,
                  const std::uint8_t* content, std::size_t n, bool long_padding);

struct Options {
  Uuid id{};
  std::vector<std::uint8_t> header;  // written in front of the first frame (VLESS request/response)
  bool read_response_header = false;   // the client reads the VLESS response first
  std::vector<std::uint8_t> pending;   // bytes of this direction already read from inner
  bool send_header_when_idle = false;  // send the header alone when nothing is written soon
};

// Vision over a stream whose outer layer may be switched off (REALITY's TLS 1.3 stream).
class VisionStream final : public Stream, public transport::PassThrough {
 public:
  VisionStream(StreamPtr inner, Options options);

  asio::awaitable<Result<std::size_t>> read(asio::mutable_buffer buf) override;
  asio::awaitable<Result<void>> write(asio::const_buffer buf) override;
  asio::awaitable<Result<void>> shutdown_write() override;
  void close() override { inner_->close(); }

  asio::ip::tcp::socket* raw_read_socket() override;
  asio::ip::tcp::socket* raw_write_socket() override;

  Mode read_mode() const { return decoder_.mode(); }
  Mode write_mode() const { return write_mode_; }

 private:
  asio::awaitable<Result<void>> write_locked(const std::uint8_t* p, std::size_t n,
                                             bool end = false);
  asio::awaitable<Result<void>> read_response();
  asio::awaitable<void> wait_for_first_write();

  StreamPtr inner_;
  transport::DirectSwitch* switch_;
  Options opt_;
  TrafficState state_;
  Decoder decoder_;
  std::vector<std::uint8_t> in_;  // bytes read from inner, not yet decoded
  std::size_t in_at_ = 0;
  std::vector<std::uint8_t> content_;  // decoded, not yet read
  std::size_t content_at_ = 0;
  bool response_read_ = false;
  bool first_frame_written_ = false;
  Mode write_mode_ = Mode::framed;
  transport::AsyncLock lock_;
  std::vector<std::uint8_t> out_;
  std::optional<asio::steady_timer> idle_;
};

}  // namespace kestrune::engine::proxy::vision
