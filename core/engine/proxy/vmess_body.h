#pragma once

#include <optional>
#include <span>
#include <vector>

#include "core/engine/common/stream.h"
#include "core/engine/proxy/crypto.h"
#include "core/engine/proxy/shake128.h"
#include "core/engine/proxy/vmess_aead.h"
#include "core/engine/proxy/wire.h"

// The VMess body: chunks [2-byte length][sealed payload][padding] with the length masked by a
// SHAKE128 stream of the IV, or the bare bytes for security "zero".
namespace kestrune::engine::proxy::vmess {

enum class Security : std::uint8_t { aes_128_gcm = 3, chacha20_poly1305 = 4, none = 5, zero = 6 };

struct BodyOptions {
  Security security = Security::aes_128_gcm;
  bool chunked = true;  // option 0x01
  bool masking = true;  // option 0x04
  bool padding = true;  // option 0x08

  std::uint8_t option_byte() const {
    return std::uint8_t((chunked ? 0x01 : 0) | (masking ? 0x04 : 0) | (padding ? 0x08 : 0));
  }
  static BodyOptions for_security(Security s);
};

constexpr std::size_t max_chunk_payload = 8192 - 2 - 16 - 64;

class BodyWriter {
 public:
  BodyWriter(BodyOptions options, const Key16& key, const Key16& iv);
  // Writes data as chunks (a datagram as exactly one chunk when one_chunk is set).
  asio::awaitable<Result<void>> write(Stream& out, const std::uint8_t* data, std::size_t n,
                                      bool one_chunk = false);
  // The empty chunk that ends the body.
  asio::awaitable<Result<void>> write_end(Stream& out);

 private:
  std::size_t seal(const std::uint8_t* p, std::size_t n, std::uint8_t* out);
  BodyOptions options_;
  std::optional<crypto::Aead> aead_;
  crypto::Shake128 shake_;
  Key16 iv_;
  std::uint16_t count_ = 0;
  OutputBuffer out_;
  std::uint64_t filler_;  // state of the generator for padding bytes
};

class BodyReader {
 public:
  BodyReader(BodyOptions options, const Key16& key, const Key16& iv);
  enum class Got { chunk, end, not_ready };
  struct Chunk {
    Got got = Got::end;
    std::span<std::uint8_t> data;  // in the reader's buffer, valid until the next call
  };
  // The next chunk's payload, or the end of the body. Without may_read it only takes a chunk
  // that has fully arrived already, and says not_ready otherwise. A sealed payload that fits
  // into `into` is opened there, and data then points into it.
  asio::awaitable<Result<Chunk>> next(Stream& in, bool may_read = true,
                                      std::span<std::uint8_t> into = {});
  // The same without waiting: from the bytes that have arrived only.
  Result<Chunk> take(std::span<std::uint8_t> into = {});
  InputBuffer& buffer() { return in_; }

 private:
  Chunk not_ready(std::size_t need);
  BodyOptions options_;
  std::optional<crypto::Aead> aead_;
  crypto::Shake128 shake_;
  Key16 iv_;
  std::uint16_t count_ = 0;
  InputBuffer in_;
  std::size_t pending_consume_ = 0;
  // The decoded length and padding of the chunk whose bytes are still arriving.
  std::optional<std::pair<std::uint16_t, std::size_t>> size_;
  std::size_t need_ = 0;  // bytes the chunk's next part takes
};

// The chunk nonce: 2-byte big-endian counter ‖ IV[2:12].
void chunk_nonce(const Key16& iv, std::uint16_t count, std::uint8_t* nonce);
// The AEAD key for the body: the key itself, or MD5(k) ‖ MD5(MD5(k)) for ChaCha20-Poly1305.
std::vector<std::uint8_t> body_cipher_key(Security s, const Key16& key);

}  // namespace kestrune::engine::proxy::vmess
