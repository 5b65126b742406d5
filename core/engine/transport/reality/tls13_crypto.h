#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/common/result.h"

typedef struct evp_md_ctx_st EVP_MD_CTX;
typedef struct evp_md_st EVP_MD;
typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

// The primitives of a TLS 1.3 connection that the engine runs itself (OpenSSL's TLS stack does
// not let a client choose its session_id): the key schedule, the transcript and the record
// protection. Everything is OpenSSL's EVP underneath.
namespace kestrune::engine::transport::tls13 {

using Bytes = std::vector<std::uint8_t>;
using View = std::span<const std::uint8_t>;

// The three TLS 1.3 suites (RFC 8446 B.4).
enum class Suite : std::uint16_t {
  aes_128_gcm_sha256 = 0x1301,
  aes_256_gcm_sha384 = 0x1302,
  chacha20_poly1305_sha256 = 0x1303,
};
bool known_suite(std::uint16_t code);
const EVP_MD* suite_hash(Suite s);
std::size_t suite_key_size(Suite s);
std::size_t hash_size(const EVP_MD* md);

// HKDF-Extract and HKDF-Expand-Label / Derive-Secret of RFC 8446 section 7.1.
Bytes hkdf_extract(const EVP_MD* md, View salt, View ikm);
Bytes hkdf_expand(const EVP_MD* md, View prk, View info, std::size_t length);
Bytes expand_label(const EVP_MD* md, View secret, std::string_view label, View context,
                   std::size_t length);
Bytes hmac(const EVP_MD* md, View key, View data);
Bytes digest(const EVP_MD* md, View data);

// A running hash over the handshake messages; snapshots do not end it.
class Transcript {
 public:
  explicit Transcript(const EVP_MD* md);
  Transcript(Transcript&&) noexcept;
  ~Transcript();
  void add(View message);
  Bytes hash() const;
  const EVP_MD* md() const { return md_; }

 private:
  const EVP_MD* md_;
  EVP_MD_CTX* ctx_;
};

// The secrets of one connection as the handshake goes on.
struct KeySchedule {
  const EVP_MD* md = nullptr;
  Bytes handshake_secret;
  Bytes client_handshake, server_handshake;
  Bytes client_application, server_application;

  // After ServerHello: shared is the (EC)DHE secret, transcript covers ClientHello..ServerHello.
  void set_handshake(View shared, View hello_hash);
  // After the server's Finished: transcript covers ClientHello..server Finished.
  void set_application(View finished_hash);
  // The Finished verify_data for base_key (a handshake traffic secret) over transcript_hash.
  Bytes finished(View base_key, View transcript_hash) const;
};

// One direction's record protection: key and IV from a traffic secret, a sequence number.
class RecordCipher {
 public:
  static Result<RecordCipher> make(Suite suite, View traffic_secret, bool seal);
  RecordCipher(RecordCipher&&) noexcept;
  RecordCipher& operator=(RecordCipher&&) noexcept;
  ~RecordCipher();

  // Wraps plaintext of the given inner content type into one record (header included),
  // appended to out.
  bool seal(std::uint8_t content_type, View plaintext, Bytes& out);
  // Opens a whole record (header included) in place; gives the inner content type and
  // plaintext, or false when it does not authenticate. On failure the sequence number stays.
  bool open(std::span<std::uint8_t> record, std::uint8_t& content_type,
            std::span<std::uint8_t>& plaintext);
  // The next generation of keys (KeyUpdate).
  bool update();
  Suite suite() const { return suite_; }

 private:
  RecordCipher() = default;
  bool install(View secret);
  Suite suite_ = Suite::aes_128_gcm_sha256;
  bool seal_ = true;
  Bytes secret_;
  std::array<std::uint8_t, 12> iv_{};
  std::uint64_t seq_ = 0;
  EVP_CIPHER_CTX* ctx_ = nullptr;
};

// X25519 key pairs and agreement.
struct X25519Key {
  std::array<std::uint8_t, 32> priv{};
  std::array<std::uint8_t, 32> pub{};
  static X25519Key generate();
  static Result<X25519Key> from_private(View priv);
};
Result<std::array<std::uint8_t, 32>> x25519(View priv, View peer_pub);

void random_fill(std::span<std::uint8_t> out);

}  // namespace kestrune::engine::transport::tls13
