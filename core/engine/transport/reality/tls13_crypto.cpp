/*
 * Derives TLS 1.3 secrets and protects records with them, on top of OpenSSL's EVP. A Transcript
 * hashes the handshake messages, KeySchedule turns its snapshots and the X25519 secret into
 * traffic secrets, and a RecordCipher expands one such secret into a key and IV for one direction.
 * set_handshake has to run before set_application, which builds on the handshake secret it stores.
 * The HKDF helpers report failure as an empty result, which RecordCipher::install catches by
 * checking lengths.
 */
#include "core/engine/transport/reality/tls13_crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <cstring>

namespace kestrune::engine::transport::tls13 {

// The range matches the Suite enum, so a code that passes can be cast to Suite; 0x1304, for
// example, is refused.
bool known_suite(std::uint16_t code) { return code >= 0x1301 && code <= 0x1303; }

const EVP_MD* suite_hash(Suite s) {
  return s == Suite::aes_256_gcm_sha384 ? EVP_sha384() : EVP_sha256();
}

std::size_t suite_key_size(Suite s) { return s == Suite::aes_128_gcm_sha256 ? 16 : 32; }

std::size_t hash_size(const EVP_MD* md) { return std::size_t(EVP_MD_get_size(md)); }

namespace {

// Serves both HKDF steps: the salt is used only when extracting and info only when expanding. For
// extraction length must be at least the hash size, as it is the room offered for the output.
Bytes hkdf(const EVP_MD* md, int mode, View salt, View key, View info, std::size_t length) {
  Bytes out(length);
  EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
  bool good = pctx && EVP_PKEY_derive_init(pctx) == 1 && EVP_PKEY_CTX_hkdf_mode(pctx, mode) == 1 &&
              EVP_PKEY_CTX_set_hkdf_md(pctx, md) == 1 &&
              EVP_PKEY_CTX_set1_hkdf_key(pctx, key.data(), int(key.size())) == 1;
  if (good && mode == EVP_PKEY_HKDEF_MODE_EXTRACT_ONLY)
    good = EVP_PKEY_CTX_set1_hkdf_salt(pctx, salt.data(), int(salt.size())) == 1;
  if (good && mode == EVP_PKEY_HKDEF_MODE_EXPAND_ONLY && !info.empty())
    good = EVP_PKEY_CTX_add1_hkdf_info(pctx, info.data(), int(info.size())) == 1;
  std::size_t n = out.size();
  if (good) good = EVP_PKEY_derive(pctx, out.data(), &n) == 1;
  EVP_PKEY_CTX_free(pctx);
  if (!good) out.clear();
  out.resize(good ? n : 0);
  return out;
}

}  // namespace

Bytes hkdf_extract(const EVP_MD* md, View salt, View ikm) {
  Bytes zeros(hash_size(md), 0);
  // TLS 1.3 replaces a missing salt or input with zeros of the hash length. The key schedule
  // relies on this for the early secret (no PSK) and the master secret. zeros must outlive the
  // call, since the views point into it.
  if (salt.empty()) salt = zeros;
  if (ikm.empty()) ikm = zeros;
  return hkdf(md, EVP_PKEY_HKDEF_MODE_EXTRACT_ONLY, salt, ikm, {}, hash_size(md));
}

Bytes hkdf_expand(const EVP_MD* md, View prk, View info, std::size_t length) {
  return hkdf(md, EVP_PKEY_HKDEF_MODE_EXPAND_ONLY, {}, prk, info, length);
}

Bytes expand_label(const EVP_MD* md, View secret, std::string_view label, View context,
                   std::size_t length) {
  // Builds the HkdfLabel structure: a two-byte length, then label and context with one-byte
  // lengths. For "key" with length 16 that is 00 10, 09, "tls13 key", 00, where 9 is 6 for the
  // prefix plus 3. The prefixed label and the context must each fit in 255 bytes.
  Bytes info;
  info.push_back(std::uint8_t(length >> 8));
  info.push_back(std::uint8_t(length));
  info.push_back(std::uint8_t(6 + label.size()));
  for (char c : std::string_view("tls13 ")) info.push_back(std::uint8_t(c));
  for (char c : label) info.push_back(std::uint8_t(c));
  info.push_back(std::uint8_t(context.size()));
  info.insert(info.end(), context.begin(), context.end());
  return hkdf_expand(md, secret, info, length);
}

Bytes hmac(const EVP_MD* md, View key, View data) {
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int n = 0;
  HMAC(md, key.data(), int(key.size()), data.data(), data.size(), out.data(), &n);
  out.resize(n);
  return out;
}

Bytes digest(const EVP_MD* md, View data) {
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), out.data(), &n, md, nullptr);
  out.resize(n);
  return out;
}

Transcript::Transcript(const EVP_MD* md) : md_(md), ctx_(EVP_MD_CTX_new()) {
  EVP_DigestInit_ex(ctx_, md_, nullptr);
}
// The source's context is cleared so that its destructor, which accepts null, doesn't free what
// this object now owns.
Transcript::Transcript(Transcript&& o) noexcept : md_(o.md_), ctx_(o.ctx_) { o.ctx_ = nullptr; }
Transcript::~Transcript() { EVP_MD_CTX_free(ctx_); }

void Transcript::add(View message) { EVP_DigestUpdate(ctx_, message.data(), message.size()); }

Bytes Transcript::hash() const {
  // Finalizing ends a digest context, so a copy is finalized and ctx_ can keep taking messages.
  // That is what allows a hash after CertificateVerify and another after Finished.
  EVP_MD_CTX* copy = EVP_MD_CTX_new();
  EVP_MD_CTX_copy_ex(copy, ctx_);
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int n = 0;
  EVP_DigestFinal_ex(copy, out.data(), &n);
  EVP_MD_CTX_free(copy);
  out.resize(n);
  return out;
}

void KeySchedule::set_handshake(View shared, View hello_hash) {
  // Without a PSK the early secret comes from zeros alone. Its "derived" secret then salts the
  // extraction that mixes in the X25519 result.
  Bytes early = hkdf_extract(md, {}, {});
  Bytes empty_hash = digest(md, {});
  Bytes derived = expand_label(md, early, "derived", empty_hash, hash_size(md));
  handshake_secret = hkdf_extract(md, derived, shared);
  client_handshake = expand_label(md, handshake_secret, "c hs traffic", hello_hash, hash_size(md));
  server_handshake = expand_label(md, handshake_secret, "s hs traffic", hello_hash, hash_size(md));
}

// Continues from handshake_secret, so set_handshake must have run. No new key material enters
// here; what ties the application secrets to this connection's full handshake is finished_hash.
void KeySchedule::set_application(View finished_hash) {
  Bytes empty_hash = digest(md, {});
  Bytes derived = expand_label(md, handshake_secret, "derived", empty_hash, hash_size(md));
  Bytes master = hkdf_extract(md, derived, {});
  client_application = expand_label(md, master, "c ap traffic", finished_hash, hash_size(md));
  server_application = expand_label(md, master, "s ap traffic", finished_hash, hash_size(md));
}

// base_key picks the side: the server's handshake secret checks the server's Finished, the
// client's makes the client's own.
Bytes KeySchedule::finished(View base_key, View transcript_hash) const {
  Bytes key = expand_label(md, base_key, "finished", {}, hash_size(md));
  return hmac(md, key, transcript_hash);
}

Result<RecordCipher> RecordCipher::make(Suite suite, View traffic_secret, bool seal) {
  RecordCipher c;
  c.suite_ = suite;
  c.seal_ = seal;
  c.ctx_ = EVP_CIPHER_CTX_new();
  if (!c.ctx_ || !c.install(traffic_secret)) return Error("tls: record keys failed");
  return c;
}

// The member defaults apply first, so ctx_ is null when the assignment frees the old context.
RecordCipher::RecordCipher(RecordCipher&& o) noexcept { *this = std::move(o); }
RecordCipher& RecordCipher::operator=(RecordCipher&& o) noexcept {
  if (this != &o) {
    EVP_CIPHER_CTX_free(ctx_);
    suite_ = o.suite_;
    seal_ = o.seal_;
    secret_ = std::move(o.secret_);
    iv_ = o.iv_;
    seq_ = o.seq_;
    ctx_ = o.ctx_;
    o.ctx_ = nullptr;
  }
  return *this;
}
RecordCipher::~RecordCipher() { EVP_CIPHER_CTX_free(ctx_); }

// Installs a new generation of keys, for make and for update alike. The sequence number returns to
// 0, which doesn't repeat a nonce under one key because the key changes too.
bool RecordCipher::install(View secret) {
  const EVP_MD* md = suite_hash(suite_);
  // Kept because update derives the next secret from it.
  secret_.assign(secret.begin(), secret.end());
  Bytes key = expand_label(md, secret, "key", {}, suite_key_size(suite_));
  Bytes iv = expand_label(md, secret, "iv", {}, 12);
  if (key.size() != suite_key_size(suite_) || iv.size() != 12) return false;
  std::memcpy(iv_.data(), iv.data(), 12);
  seq_ = 0;
  const EVP_CIPHER* cipher = suite_ == Suite::aes_128_gcm_sha256   ? EVP_aes_128_gcm()
                             : suite_ == Suite::aes_256_gcm_sha384 ? EVP_aes_256_gcm()
                                                                   : EVP_chacha20_poly1305();
  // Sets the key without a nonce; seal and open supply one per record and keep this key.
  return seal_ ? EVP_EncryptInit_ex(ctx_, cipher, nullptr, key.data(), nullptr) == 1
               : EVP_DecryptInit_ex(ctx_, cipher, nullptr, key.data(), nullptr) == 1;
}

bool RecordCipher::update() {
  // next is a separate buffer, so install can overwrite secret_ while reading from it.
  Bytes next = expand_label(suite_hash(suite_), secret_, "traffic upd", {}, secret_.size());
  return install(next);
}

bool RecordCipher::seal(std::uint8_t content_type, View plaintext, Bytes& out) {
  std::array<std::uint8_t, 12> nonce = iv_;
  // XORs the sequence number, big-endian, into the last 8 IV bytes. For record 258 (0x0102), byte
  // 11 is XORed with 2 and byte 10 with 1.
  for (int i = 0; i < 8; ++i) nonce[11 - i] ^= std::uint8_t(seq_ >> (8 * i));
  // One byte is added for the content type and 16 for the tag. A 36-byte Finished gives inner 37,
  // length 53 and a record of 58 bytes.
  std::size_t inner = plaintext.size() + 1;
  std::size_t length = inner + 16;
  std::size_t at = out.size();
  out.resize(at + 5 + length);
  // Taken after the resize, which can move out's storage.
  std::uint8_t* h = out.data() + at;
  h[0] = 23;
  h[1] = 3;
  h[2] = 3;
  h[3] = std::uint8_t(length >> 8);
  h[4] = std::uint8_t(length);
  std::uint8_t* body = h + 5;
  if (!plaintext.empty()) std::memmove(body, plaintext.data(), plaintext.size());
  body[plaintext.size()] = content_type;
  int len = 0, fin = 0;
  // The 5 header bytes are authenticated but not encrypted, so the length in them must be final by
  // now. The body is encrypted in place and the tag lands right behind it.
  bool good = EVP_EncryptInit_ex(ctx_, nullptr, nullptr, nullptr, nonce.data()) == 1 &&
              EVP_EncryptUpdate(ctx_, nullptr, &len, h, 5) == 1 &&
              EVP_EncryptUpdate(ctx_, body, &len, body, int(inner)) == 1 &&
              EVP_EncryptFinal_ex(ctx_, body + len, &fin) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_AEAD_GET_TAG, 16, body + inner) == 1;
  // Removes the half-built record, so out is as it was and the sequence number is unchanged.
  if (!good) {
    out.resize(at);
    return false;
  }
  ++seq_;
  return true;
}

bool RecordCipher::open(std::span<std::uint8_t> record, std::uint8_t& content_type,
                        std::span<std::uint8_t>& plaintext) {
  // The smallest record has a 5-byte header, one content type byte and a 16-byte tag, 22 bytes in
  // total.
  if (record.size() < 5 + 17) return false;
  std::array<std::uint8_t, 12> nonce = iv_;
  for (int i = 0; i < 8; ++i) nonce[11 - i] ^= std::uint8_t(seq_ >> (8 * i));
  std::uint8_t* body = record.data() + 5;
  std::size_t n = record.size() - 5 - 16;
  int len = 0, fin = 0;
  // The body is decrypted in place before the tag is checked, so after a failure the record's
  // bytes may already be overwritten and it can't be opened again.
  bool good = EVP_DecryptInit_ex(ctx_, nullptr, nullptr, nullptr, nonce.data()) == 1 &&
              EVP_DecryptUpdate(ctx_, nullptr, &len, record.data(), 5) == 1 &&
              EVP_DecryptUpdate(ctx_, body, &len, body, int(n)) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_AEAD_SET_TAG, 16, body + n) == 1 &&
              EVP_DecryptFinal_ex(ctx_, body + len, &fin) == 1;
  if (!good) return false;
  while (n > 0 && body[n - 1] == 0) --n;
  if (n == 0) return false;  // no content type: a record of padding only
  // Zero padding follows the content type, so the last nonzero byte is the type. For 68 69 17 00
  // 00, n drops from 5 to 3, the type is 0x17 (23) and the plaintext is the first 2 bytes.
  content_type = body[n - 1];
  plaintext = std::span<std::uint8_t>(body, n - 1);
  ++seq_;
  return true;
}

X25519Key X25519Key::generate() {
  X25519Key k;
  random_fill(k.priv);
  auto made = from_private(k.priv);
  return made ? *made : k;
}

Result<X25519Key> X25519Key::from_private(View priv) {
  if (priv.size() != 32) return Error("x25519: a private key has 32 bytes");
  EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, priv.data(), 32);
  if (!key) return Error("x25519: bad private key");
  X25519Key k;
  // The private bytes are stored as given; X25519 clamps them when it uses them.
  std::memcpy(k.priv.data(), priv.data(), 32);
  std::size_t n = 32;
  bool good = EVP_PKEY_get_raw_public_key(key, k.pub.data(), &n) == 1 && n == 32;
  EVP_PKEY_free(key);
  if (!good) return Error("x25519: no public key");
  return k;
}

Result<std::array<std::uint8_t, 32>> x25519(View priv, View peer_pub) {
  if (priv.size() != 32 || peer_pub.size() != 32) return Error("x25519: keys have 32 bytes");
  EVP_PKEY* mine = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, priv.data(), 32);
  EVP_PKEY* peer = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peer_pub.data(), 32);
  EVP_PKEY_CTX* ctx = mine ? EVP_PKEY_CTX_new(mine, nullptr) : nullptr;
  std::array<std::uint8_t, 32> out{};
  std::size_t n = out.size();
  bool good = ctx && peer && EVP_PKEY_derive_init(ctx) == 1 &&
              EVP_PKEY_derive_set_peer(ctx, peer) == 1 &&
              EVP_PKEY_derive(ctx, out.data(), &n) == 1 && n == 32;
  // The free functions accept null, so this one cleanup path serves success and each kind of
  // failure.
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(peer);
  EVP_PKEY_free(mine);
  if (!good) return Error("x25519: key agreement failed");
  // An all-zero result means a low-order peer key (RFC 7748 section 6.1).
  std::uint8_t any = 0;
  // ORs the whole output instead of stopping at the first nonzero byte, so the loop's length
  // doesn't depend on the secret.
  for (auto b : out) any |= b;
  if (!any) return Error("x25519: low-order public key");
  return out;
}

void random_fill(std::span<std::uint8_t> out) {
  if (!out.empty()) RAND_bytes(out.data(), int(out.size()));
}

}  // namespace kestrune::engine::transport::tls13
