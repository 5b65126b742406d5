/*
 * Derives keys from the user's command key and seals the VMess request header with them. A nested
 * HMAC turns a secret plus a path of labels into separate keys and nonces. seal_header() first
 * makes the encrypted auth id and a random nonce, then feeds both into the derivation, so the
 * length and the header are sealed under keys of their own on each connection. response_keys()
 * uses the same derivation for the answer. The functions share no state.
 */
#include "core/engine/proxy/vmess_aead.h"

#include <cstring>
#include <string_view>

namespace kestrune::engine::proxy::vmess {

namespace {

using crypto::Bytes;
using crypto::bytes_of;

// The block size of SHA-256, to which HMAC pads its key.
constexpr std::size_t block = 64;

// The HMAC at a given nesting level over msg: level 0 is HMAC-SHA256 keyed with the root text,
// level i is HMAC keyed with path[i-1] over the hash of level i-1.
std::array<std::uint8_t, 32> nested(const std::vector<Bytes>& path, std::size_t level, Bytes msg) {
  if (level == 0) return crypto::hmac_sha256(bytes_of("VMess AEAD KDF"), msg);
  // The last path element is the outermost key. Each level calls the one below twice, so a path of
  // three short elements runs the root HMAC 8 times.
  Bytes key = path[level - 1];
  std::array<std::uint8_t, block> k{};
  // HMAC replaces a key longer than a block by its hash, here the hash of the level below. Shorter
  // keys are filled up with the zeros already in k.
  if (key.size() > block) {
    auto h = nested(path, level - 1, key);
    std::memcpy(k.data(), h.data(), h.size());
  } else {
    std::memcpy(k.data(), key.data(), key.size());
  }
  std::vector<std::uint8_t> inner(block + msg.size());
  for (std::size_t i = 0; i < block; ++i) inner[i] = k[i] ^ 0x36;
  std::memcpy(inner.data() + block, msg.data(), msg.size());
  auto ih = nested(path, level - 1, inner);
  std::vector<std::uint8_t> outer(block + ih.size());
  for (std::size_t i = 0; i < block; ++i) outer[i] = k[i] ^ 0x5C;
  std::memcpy(outer.data() + block, ih.data(), ih.size());
  return nested(path, level - 1, outer);
}

Bytes view(const Key16& k) { return {k.data(), k.size()}; }

}  // namespace

Key16 cmd_key(const Uuid& id) {
  std::vector<std::uint8_t> in(id.begin(), id.end());
  constexpr std::string_view salt = "c48619fe-8f02-49e0-b9e9-edf763e17e21";
  in.insert(in.end(), salt.begin(), salt.end());
  return crypto::md5(in);
}

std::array<std::uint8_t, 32> kdf(Bytes key, std::initializer_list<Bytes> path) {
  std::vector<Bytes> p(path);
  // The secret is the message of the HMAC and the path elements are its keys, not the other way
  // round.
  return nested(p, p.size(), key);
}

Key16 kdf16(Bytes key, std::initializer_list<Bytes> path) {
  auto full = kdf(key, path);
  Key16 out;
  std::memcpy(out.data(), full.data(), 16);
  return out;
}

Key16 auth_id(const Key16& cmd, std::int64_t t) {
  std::uint8_t plain[16];
  for (int i = 0; i < 8; ++i) plain[i] = std::uint8_t(std::uint64_t(t) >> (56 - 8 * i));
  crypto::random_bytes({plain + 8, 4});
  // The checksum covers the time and the random bytes, so both must be in place first.
  std::uint32_t crc = crypto::crc32({plain, 12});
  for (int i = 0; i < 4; ++i) plain[12 + i] = std::uint8_t(crc >> (24 - 8 * i));
  Key16 key = kdf16(view(cmd), {bytes_of("AES Auth ID Encryption")});
  Key16 out;
  crypto::aes128_ecb(key.data(), plain, out.data(), true);
  return out;
}

std::vector<std::uint8_t> seal_header(const Key16& cmd, Bytes header, std::int64_t t) {
  Key16 id = auth_id(cmd, t);
  std::uint8_t nonce[8];
  crypto::random_bytes(nonce);
  Bytes idb = view(id), nb{nonce, 8}, ck = view(cmd);
  // Offsets: auth id at 0, sealed length at 16, nonce at 34, sealed header at 42. A 40-byte header
  // gives 98 bytes.
  std::vector<std::uint8_t> out(16 + 2 + 16 + 8 + header.size() + 16);
  std::memcpy(out.data(), id.data(), 16);

  // Big-endian and 16 bits wide, so the header must stay below 65536 bytes.
  std::uint8_t len[2] = {std::uint8_t(header.size() >> 8), std::uint8_t(header.size())};
  auto len_key = kdf16(ck, {bytes_of("VMess Header AEAD Key_Length"), idb, nb});
  auto len_nonce = kdf(ck, {bytes_of("VMess Header AEAD Nonce_Length"), idb, nb});
  auto a = crypto::Aead::make(crypto::AeadCipher::aes_128_gcm, view(len_key), true);
  a->seal(len_nonce.data(), {len, 2}, out.data() + 16, idb);

  std::memcpy(out.data() + 34, nonce, 8);
  auto key = kdf16(ck, {bytes_of("VMess Header AEAD Key"), idb, nb});
  auto iv = kdf(ck, {bytes_of("VMess Header AEAD Nonce"), idb, nb});
  auto b = crypto::Aead::make(crypto::AeadCipher::aes_128_gcm, view(key), true);
  b->seal(iv.data(), header, out.data() + 42, idb);
  return out;
}

// Expects the response key and IV, which are already hashed from the request's. Keys come from the
// first and nonces from the second, cut to 12 bytes.
ResponseKeys response_keys(const Key16& body_key, const Key16& body_iv) {
  ResponseKeys k;
  k.length_key = kdf16(view(body_key), {bytes_of("AEAD Resp Header Len Key")});
  auto ln = kdf(view(body_iv), {bytes_of("AEAD Resp Header Len IV")});
  std::memcpy(k.length_nonce.data(), ln.data(), 12);
  k.payload_key = kdf16(view(body_key), {bytes_of("AEAD Resp Header Key")});
  auto pn = kdf(view(body_iv), {bytes_of("AEAD Resp Header IV")});
  std::memcpy(k.payload_nonce.data(), pn.data(), 12);
  return k;
}

}  // namespace kestrune::engine::proxy::vmess
