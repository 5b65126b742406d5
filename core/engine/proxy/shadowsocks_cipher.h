#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/engine/proxy/crypto.h"

// Shadowsocks AEAD key handling: the master key from the password and a subkey per salt.
namespace kestrune::engine::proxy::shadowsocks {

struct Method {
  crypto::AeadCipher cipher;
  std::size_t key_size;
  std::size_t salt_size;
};

// An AEAD method by any of its names; nothing for methods the engine does not run.
std::optional<Method> find_method(const std::string& name);

// EVP_BytesToKey with MD5 and no salt: D1 = MD5(password), Di = MD5(Di-1 ‖ password).
std::vector<std::uint8_t> master_key(const std::string& password, std::size_t size);

// HKDF-SHA1(master key, salt, "ss-subkey").
std::vector<std::uint8_t> subkey(crypto::Bytes master, crypto::Bytes salt);

// A nonce that counts up from zero as a little-endian integer.
struct Nonce {
  std::uint8_t bytes[crypto::Aead::nonce_size] = {};
  void next() {
    for (auto& b : bytes)
      if (++b != 0) break;
  }
};

}  // namespace kestrune::engine::proxy::shadowsocks
