/*
 * Wraps OpenSSL's cipher, digest, HMAC, HKDF and random calls as functions over byte spans, and
 * computes CRC-32 and FNV-1a itself. Aead::make binds a cipher and key to one context for a single
 * direction; each seal or open then sets only a nonce on that context, so callers must pick the
 * nonces and not repeat one under the same key. rekey swaps the key between messages without a new
 * context. Failed AEAD and HKDF calls are reported to the caller, while missing randomness ends
 * the process.
 */
#include "core/engine/proxy/crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <cstring>

namespace kestrune::engine::proxy::crypto {

// Ties the OpenSSL context to the unique_ptr in Aead. EVP_CIPHER_CTX_free accepts null, so a Ctx
// whose allocation failed can still be destroyed.
struct Aead::Ctx {
  EVP_CIPHER_CTX* ctx = nullptr;
  ~Ctx() { EVP_CIPHER_CTX_free(ctx); }
};

namespace {

const EVP_CIPHER* cipher_of(AeadCipher c) {
  switch (c) {
    case AeadCipher::aes_128_gcm:
      return EVP_aes_128_gcm();
    case AeadCipher::aes_256_gcm:
      return EVP_aes_256_gcm();
    case AeadCipher::chacha20_poly1305:
      return EVP_chacha20_poly1305();
  }
  return nullptr;
}

// N must be the digest length of md, since EVP_Digest writes that many bytes to out whatever N is.
template <std::size_t N>
std::array<std::uint8_t, N> digest(const EVP_MD* md, Bytes data) {
  std::array<std::uint8_t, N> out{};
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), out.data(), &n, md, nullptr);
  return out;
}

}  // namespace

std::size_t key_size(AeadCipher c) { return c == AeadCipher::aes_128_gcm ? 16 : 32; }

Aead::Aead(std::unique_ptr<Ctx> ctx, bool seal) : ctx_(std::move(ctx)), seal_(seal) {}

bool Aead::rekey(Bytes key) {
  // OpenSSL takes only a pointer and reads the cipher's full key length from it, so a shorter span
  // would be read past its end. On a mismatch the old key stays in place.
  if (int(key.size()) != EVP_CIPHER_CTX_get_key_length(ctx_->ctx)) return false;
  return seal_ ? EVP_EncryptInit_ex(ctx_->ctx, nullptr, nullptr, key.data(), nullptr) == 1
               : EVP_DecryptInit_ex(ctx_->ctx, nullptr, nullptr, key.data(), nullptr) == 1;
}
// The moves and the destructor are defaulted here because unique_ptr needs the complete Ctx. A
// moved-from Aead has a null ctx_ and must not seal, open or rekey.
Aead::Aead(Aead&&) noexcept = default;
Aead& Aead::operator=(Aead&&) noexcept = default;
Aead::~Aead() = default;

Result<Aead> Aead::make(AeadCipher cipher, Bytes key, bool seal) {
  if (key.size() != key_size(cipher)) return Error("crypto: wrong key size");
  auto ctx = std::make_unique<Ctx>();
  ctx->ctx = EVP_CIPHER_CTX_new();
  if (!ctx->ctx) return Error("crypto: out of memory");
  // The nonce is left null because every message brings its own; these ciphers default to a
  // 12-byte one, which matches nonce_size.
  int r = seal ? EVP_EncryptInit_ex(ctx->ctx, cipher_of(cipher), nullptr, key.data(), nullptr)
               : EVP_DecryptInit_ex(ctx->ctx, cipher_of(cipher), nullptr, key.data(), nullptr);
  if (r != 1) return Error("crypto: cipher setup failed");
  return Aead(std::move(ctx), seal);
}

bool Aead::seal(const std::uint8_t* nonce, Bytes in, std::uint8_t* out, Bytes aad) {
  EVP_CIPHER_CTX* c = ctx_->ctx;
  int len = 0;
  if (EVP_EncryptInit_ex(c, nullptr, nullptr, nullptr, nonce) != 1) return false;
  // A null output marks the input as associated data, which has to go in before the payload.
  if (!aad.empty() && EVP_EncryptUpdate(c, nullptr, &len, aad.data(), int(aad.size())) != 1)
    return false;
  if (EVP_EncryptUpdate(c, out, &len, in.data(), int(in.size())) != 1) return false;
  int fin = 0;
  if (EVP_EncryptFinal_ex(c, out + len, &fin) != 1) return false;
  // The tag exists only after the final call. It lands right behind the ciphertext: 100 bytes of
  // input fill out[0..99] and the tag out[100..115].
  return EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_AEAD_GET_TAG, tag_size, out + in.size()) == 1;
}

bool Aead::open(const std::uint8_t* nonce, Bytes in, std::uint8_t* out, Bytes aad) {
  // Keeps the subtraction below from wrapping; exactly 16 bytes is a tag over an empty message.
  if (in.size() < tag_size) return false;
  EVP_CIPHER_CTX* c = ctx_->ctx;
  std::size_t n = in.size() - tag_size;
  int len = 0;
  if (EVP_DecryptInit_ex(c, nullptr, nullptr, nullptr, nonce) != 1) return false;
  if (!aad.empty() && EVP_DecryptUpdate(c, nullptr, &len, aad.data(), int(aad.size())) != 1)
    return false;
  // Plaintext is written before the tag is checked in the final call, so out must be discarded
  // when this method returns false.
  if (EVP_DecryptUpdate(c, out, &len, in.data(), int(n)) != 1) return false;
  if (EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_AEAD_SET_TAG, tag_size,
                          const_cast<std::uint8_t*>(in.data() + n)) != 1)
    return false;
  int fin = 0;
  return EVP_DecryptFinal_ex(c, out + len, &fin) == 1;
}

std::array<std::uint8_t, 16> md5(Bytes d) { return digest<16>(EVP_md5(), d); }
std::array<std::uint8_t, 20> sha1(Bytes d) { return digest<20>(EVP_sha1(), d); }
std::array<std::uint8_t, 28> sha224(Bytes d) { return digest<28>(EVP_sha224(), d); }
std::array<std::uint8_t, 32> sha256(Bytes d) { return digest<32>(EVP_sha256(), d); }

std::array<std::uint8_t, 32> hmac_sha256(Bytes key, Bytes data) {
  std::array<std::uint8_t, 32> out{};
  unsigned int n = 0;
  HMAC(EVP_sha256(), key.data(), int(key.size()), data.data(), data.size(), out.data(), &n);
  return out;
}

bool hkdf_sha1(Bytes key, Bytes salt, std::string_view info, std::span<std::uint8_t> out) {
  EVP_PKEY_CTX* p = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
  if (!p) return false;
  // Passes the wanted length in and gets the written length back. HKDF yields at most 255 hash
  // blocks, here 255 * 20 = 5100 bytes, and derive fails beyond that.
  std::size_t n = out.size();
  bool ok = EVP_PKEY_derive_init(p) == 1 && EVP_PKEY_CTX_set_hkdf_md(p, EVP_sha1()) == 1 &&
            EVP_PKEY_CTX_set1_hkdf_salt(p, salt.data(), int(salt.size())) == 1 &&
            EVP_PKEY_CTX_set1_hkdf_key(p, key.data(), int(key.size())) == 1 &&
            EVP_PKEY_CTX_add1_hkdf_info(p, reinterpret_cast<const unsigned char*>(info.data()),
                                        int(info.size())) == 1 &&
            EVP_PKEY_derive(p, out.data(), &n) == 1 && n == out.size();
  EVP_PKEY_CTX_free(p);
  return ok;
}

void aes128_ecb(const std::uint8_t* key, const std::uint8_t* in, std::uint8_t* out, bool encrypt) {
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  int len = 0;
  EVP_CipherInit_ex(c, EVP_aes_128_ecb(), nullptr, key, nullptr, encrypt ? 1 : 0);
  // With padding on, decryption would hold the block back for a final call, which isn't made here.
  EVP_CIPHER_CTX_set_padding(c, 0);
  EVP_CipherUpdate(c, out, &len, in, 16);
  EVP_CIPHER_CTX_free(c);
}

void random_bytes(std::span<std::uint8_t> out) {
  if (RAND_bytes(out.data(), int(out.size())) != 1)
    std::abort();  // nothing is safe without randomness
}

// Uses the reflected polynomial with one table lookup per byte; the table is built on the first
// call. Empty input gives 0, as the start value and the final XOR cancel out.
std::uint32_t crc32(Bytes data) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::uint8_t b : data) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// The XOR comes before the multiplication, which is what sets 1a apart from plain FNV-1. The
// product wraps modulo 2^32, and empty input returns the start value.
std::uint32_t fnv1a32(Bytes data) {
  std::uint32_t h = 0x811C9DC5u;
  for (std::uint8_t b : data) {
    h ^= b;
    h *= 0x01000193u;
  }
  return h;
}

}  // namespace kestrune::engine::proxy::crypto
