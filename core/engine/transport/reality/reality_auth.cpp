/*
 * Holds the cryptography that REALITY adds to a TLS handshake, and the text form of its keys.
 * auth_key derives a 32-byte key from the shared secret and the client random. With it the client
 * seals a 16-byte plaintext into the session id of its hello, and the other side opens it. The
 * same kind of key authenticates a temporary Ed25519 certificate, whose signature field carries an
 * HMAC.
 */
#include "core/engine/transport/reality/reality_auth.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cctype>
#include <cstring>
#include <optional>

namespace kestrune::engine::transport::reality {

// Bytes 0 to 19 of the client random are the HKDF salt; the other 12 serve as the GCM nonce in
// seal_session_id. client_random must therefore have at least 20 bytes.
Bytes auth_key(View shared_secret, View client_random) {
  const EVP_MD* md = EVP_sha256();
  Bytes prk = tls13::hkdf_extract(md, client_random.subspan(0, 20), shared_secret);
  const char* info = "REALITY";
  return tls13::hkdf_expand(md, prk, View(reinterpret_cast<const std::uint8_t*>(info), 7), 32);
}

std::array<std::uint8_t, 16> session_plaintext(const std::array<std::uint8_t, 3>& version,
                                               std::uint32_t unix_time,
                                               const std::array<std::uint8_t, 8>& short_id) {
  std::array<std::uint8_t, 16> p{};
  std::memcpy(p.data(), version.data(), 3);
  p[3] = 0;
  // Writes the time big-endian into bytes 4 to 7, so 0x01020304 becomes 01 02 03 04. Byte 3 stays
  // zero and the short id fills bytes 8 to 15.
  for (int i = 0; i < 4; ++i) p[4 + i] = std::uint8_t(unix_time >> (24 - 8 * i));
  std::memcpy(p.data() + 8, short_id.data(), 8);
  return p;
}

namespace {

constexpr std::size_t random_offset = 4 + 2;  // handshake header, legacy_version

// Handles exactly 16 bytes of data and a 16-byte tag, which together fill the 32-byte session id.
// nonce must point at 12 bytes, the GCM default.
bool gcm(bool seal, View key, const std::uint8_t* nonce, View aad, const std::uint8_t* in,
         std::uint8_t* out, std::uint8_t* tag) {
  if (key.size() != 32) return false;
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  int len = 0, fin = 0;
  bool good = c != nullptr;
  if (seal) {
    good = good && EVP_EncryptInit_ex(c, EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1 &&
           EVP_EncryptUpdate(c, nullptr, &len, aad.data(), int(aad.size())) == 1 &&
           EVP_EncryptUpdate(c, out, &len, in, 16) == 1 &&
           EVP_EncryptFinal_ex(c, out + len, &fin) == 1 &&
           EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_AEAD_GET_TAG, 16, tag) == 1;
  } else {
    // The expected tag must be set before the final call, which is where it is compared. out is
    // already written by then, so it may be used only when the result is true.
    good = good && EVP_DecryptInit_ex(c, EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1 &&
           EVP_DecryptUpdate(c, nullptr, &len, aad.data(), int(aad.size())) == 1 &&
           EVP_DecryptUpdate(c, out, &len, in, 16) == 1 &&
           EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_AEAD_SET_TAG, 16, tag) == 1 &&
           EVP_DecryptFinal_ex(c, out + len, &fin) == 1;
  }
  EVP_CIPHER_CTX_free(c);
  return good;
}

}  // namespace

bool seal_session_id(View key, View plaintext16, Bytes& hello, std::size_t sid_offset) {
  // The session id must lie wholly inside the hello and after the random; otherwise zeroing it
  // would overwrite the nonce.
  if (plaintext16.size() != 16 || hello.size() < sid_offset + 32 || sid_offset < random_offset + 32)
    return false;
  // The whole hello is the additional data, with the session id as zeros because it can't contain
  // its own ciphertext. A later change to any other byte of the hello makes opening fail, so
  // sealing must be the last step.
  std::memset(hello.data() + sid_offset, 0, 32);
  std::array<std::uint8_t, 12> nonce{};
  std::memcpy(nonce.data(), hello.data() + random_offset + 20, 12);
  std::array<std::uint8_t, 32> sealed{};
  if (!gcm(true, key, nonce.data(), hello, plaintext16.data(), sealed.data(), sealed.data() + 16))
    return false;
  std::memcpy(hello.data() + sid_offset, sealed.data(), 32);
  return true;
}

bool open_session_id(View key, View hello, std::size_t sid_offset,
                     std::array<std::uint8_t, 16>& plaintext) {
  if (hello.size() < sid_offset + 32 || sid_offset < random_offset + 32) return false;
  // The view is read-only, so the zeroed form that was used for sealing is rebuilt in a copy.
  Bytes aad(hello.begin(), hello.end());
  std::memset(aad.data() + sid_offset, 0, 32);
  std::array<std::uint8_t, 32> sealed{};
  std::memcpy(sealed.data(), hello.data() + sid_offset, 32);
  return gcm(false, key, hello.data() + random_offset + 20, aad, sealed.data(), plaintext.data(),
             sealed.data() + 16);
}

// Returns the certificate's public key only if its signature bytes equal HMAC-SHA512 of that raw
// key under key. Both are 64 bytes, so the MAC fits where an Ed25519 signature would be. Parse
// errors, other key types and a mismatch all give nullopt.
std::optional<std::array<std::uint8_t, 32>> temporary_certificate_key(View der, View key) {
  const unsigned char* p = der.data();
  X509* cert = d2i_X509(nullptr, &p, long(der.size()));
  if (!cert) return std::nullopt;
  std::optional<std::array<std::uint8_t, 32>> out;
  EVP_PKEY* pub = X509_get0_pubkey(cert);
  const ASN1_BIT_STRING* sig = nullptr;
  X509_get0_signature(&sig, nullptr, cert);
  std::array<std::uint8_t, 32> raw{};
  std::size_t n = raw.size();
  if (pub && EVP_PKEY_get_id(pub) == EVP_PKEY_ED25519 &&
      EVP_PKEY_get_raw_public_key(pub, raw.data(), &n) == 1 && n == 32 && sig &&
      ASN1_STRING_length(sig) == 64) {
    Bytes mac = tls13::hmac(EVP_sha512(), key, raw);
    if (mac.size() == 64 && CRYPTO_memcmp(mac.data(), ASN1_STRING_get0_data(sig), 64) == 0)
      out = raw;
  }
  X509_free(cert);
  return out;
}

// Accepts the standard and the URL alphabet, with or without padding, by bringing the text to
// standard padded form first.
Result<Bytes> decode_key(const std::string& text) {
  std::string s = text;
  for (char& c : s) {
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  while (!s.empty() && s.back() == '=') s.pop_back();
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/')
      return Error("not base64");
  while (s.size() % 4) s.push_back('=');
  Bytes out(s.size() / 4 * 3 + 3);
  int n =
      EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(s.data()), int(s.size()));
  if (n < 0) return Error("not base64");
  std::size_t pads = 0;
  // EVP_DecodeBlock counts padding as decoded zero bytes. A 43-character key gets one pad, decodes
  // to 33 bytes and is cut to 32.
  for (auto it = s.rbegin(); it != s.rend() && *it == '='; ++it) ++pads;
  out.resize(std::size_t(n) - pads);
  return out;
}

std::string encode_key(View key) {
  // The extra byte is for the NUL that EVP_EncodeBlock appends. A 32-byte key needs 45 bytes here,
  // n is 44, and 43 characters remain without the padding.
  std::string out(4 * ((key.size() + 2) / 3) + 1, '\0');
  int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), key.data(), int(key.size()));
  out.resize(std::size_t(n));
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return out;
}

}  // namespace kestrune::engine::transport::reality
