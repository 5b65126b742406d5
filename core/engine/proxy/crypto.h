#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/common/result.h"

// Thin wrappers over OpenSSL's EVP interfaces for the proxy protocols. Contexts are created once
// per connection and direction and reused for every chunk.
namespace kestrune::engine::proxy::crypto {

using Bytes = std::span<const std::uint8_t>;

enum class AeadCipher { aes_128_gcm, aes_256_gcm, chacha20_poly1305 };

std::size_t key_size(AeadCipher cipher);

// One direction of an AEAD with a fixed key: either sealing or opening.
class Aead {
 public:
  static constexpr std::size_t tag_size = 16;
  static constexpr std::size_t nonce_size = 12;

  static Result<Aead> make(AeadCipher cipher, Bytes key, bool seal);
  Aead(Aead&&) noexcept;
  Aead& operator=(Aead&&) noexcept;
  ~Aead();

  // Replaces the key, keeping the cipher and the context.
  bool rekey(Bytes key);
  // out receives in.size() + tag_size bytes; out may equal in.data().
  bool seal(const std::uint8_t* nonce, Bytes in, std::uint8_t* out, Bytes aad = {});
  // in holds ciphertext and tag; out receives in.size() - tag_size bytes; false when forged.
  bool open(const std::uint8_t* nonce, Bytes in, std::uint8_t* out, Bytes aad = {});

 private:
  struct Ctx;
  Aead(std::unique_ptr<Ctx> ctx, bool seal);
  std::unique_ptr<Ctx> ctx_;
  bool seal_ = true;
};

std::array<std::uint8_t, 16> md5(Bytes data);
std::array<std::uint8_t, 20> sha1(Bytes data);
std::array<std::uint8_t, 28> sha224(Bytes data);
std::array<std::uint8_t, 32> sha256(Bytes data);
std::array<std::uint8_t, 32> hmac_sha256(Bytes key, Bytes data);
// HKDF with SHA-1 (extract and expand) into out.
bool hkdf_sha1(Bytes key, Bytes salt, std::string_view info, std::span<std::uint8_t> out);
// One AES-128 block in ECB mode.
void aes128_ecb(const std::uint8_t* key, const std::uint8_t* in, std::uint8_t* out, bool encrypt);
void random_bytes(std::span<std::uint8_t> out);
std::uint32_t crc32(Bytes data);
std::uint32_t fnv1a32(Bytes data);

inline Bytes bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace kestrune::engine::proxy::crypto
