/*
 * Turns a Shadowsocks method name and a password into AEAD key material. The sizes found by
 * find_method feed the other two steps: key_size goes to master_key, and subkey then mixes that
 * result with a salt of salt_size bytes.
 */
#include "core/engine/proxy/shadowsocks_cipher.h"

#include <algorithm>
#include <cctype>

namespace kestrune::engine::proxy::shadowsocks {

std::optional<Method> find_method(const std::string& name) {
  std::string n;
  // The cast matters because std::tolower is undefined for negative char values.
  for (char c : name) n += char(std::tolower(static_cast<unsigned char>(c)));
  if (n == "aes-128-gcm" || n == "aead_aes_128_gcm")
    return Method{crypto::AeadCipher::aes_128_gcm, 16, 16};
  if (n == "aes-256-gcm" || n == "aead_aes_256_gcm")
    return Method{crypto::AeadCipher::aes_256_gcm, 32, 32};
  if (n == "chacha20-poly1305" || n == "chacha20-ietf-poly1305" || n == "aead_chacha20_poly1305")
    return Method{crypto::AeadCipher::chacha20_poly1305, 32, 32};
  return std::nullopt;
}

std::vector<std::uint8_t> master_key(const std::string& password, std::size_t size) {
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> input;
  std::array<std::uint8_t, 16> prev{};
  bool first = true;
  while (out.size() < size) {
    input.clear();
    if (!first) input.insert(input.end(), prev.begin(), prev.end());
    input.insert(input.end(), password.begin(), password.end());
    prev = crypto::md5(input);
    out.insert(out.end(), prev.begin(), prev.end());
    first = false;
  }
  // Each round adds a whole 16-byte digest, so a size of 20 yields 32 bytes and is cut here.
  out.resize(size);
  return out;
}

std::vector<std::uint8_t> subkey(crypto::Bytes master, crypto::Bytes salt) {
  std::vector<std::uint8_t> out(master.size());
  crypto::hkdf_sha1(master, salt, "ss-subkey", out);
  return out;
}

}  // namespace kestrune::engine::proxy::shadowsocks
