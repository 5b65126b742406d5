#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "core/engine/proxy/crypto.h"
#include "core/engine/proxy/server_settings.h"

// The VMess AEAD request header: authenticated id, sealed length and sealed header, with keys
// derived from the user's command key.
namespace kestrune::engine::proxy::vmess {

using Key16 = std::array<std::uint8_t, 16>;

// MD5(user id ‖ "c48619fe-8f02-49e0-b9e9-edf763e17e21").
Key16 cmd_key(const Uuid& id);

// Nested HMAC-SHA256 rooted at "VMess AEAD KDF", one level per path element.
std::array<std::uint8_t, 32> kdf(crypto::Bytes key, std::initializer_list<crypto::Bytes> path);
Key16 kdf16(crypto::Bytes key, std::initializer_list<crypto::Bytes> path);

// AES-128(KDF16(cmd key, "AES Auth ID Encryption"), time ‖ 4 random bytes ‖ CRC32 of those 12).
Key16 auth_id(const Key16& cmd_key, std::int64_t unix_time);

// authID ‖ sealed length ‖ connection nonce ‖ sealed header.
std::vector<std::uint8_t> seal_header(const Key16& cmd_key, crypto::Bytes header,
                                      std::int64_t unix_time);

// The response header keys derived from the response body key and IV.
struct ResponseKeys {
  Key16 length_key, payload_key;
  std::array<std::uint8_t, 12> length_nonce, payload_nonce;
};
ResponseKeys response_keys(const Key16& body_key, const Key16& body_iv);

}  // namespace kestrune::engine::proxy::vmess
