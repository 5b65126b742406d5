#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "core/common/result.h"
#include "core/engine/transport/reality/tls13_crypto.h"

// REALITY's additions to a TLS 1.3 handshake: the client hides a sealed, authenticated token in
// the ClientHello's session_id, and the server proves it shares the key with a throwaway ed25519
// certificate whose signature field is an HMAC over its own public key.
namespace kestrune::engine::transport::reality {

using tls13::Bytes;
using tls13::View;

// auth key = HKDF-SHA256(X25519 secret, salt ClientHello.random[0:20], info "REALITY"), 32 bytes.
Bytes auth_key(View shared_secret, View client_random);

// The 16 plaintext bytes: client version x.y.z, a zero, big-endian Unix time, shortId.
std::array<std::uint8_t, 16> session_plaintext(const std::array<std::uint8_t, 3>& version,
                                               std::uint32_t unix_time,
                                               const std::array<std::uint8_t, 8>& short_id);

// Seals the plaintext into the 32 session_id bytes of hello (a whole ClientHello handshake
// message with its 4-byte header and a zeroed session_id at sid_offset): AES-256-GCM with the
// auth key, nonce random[20:32], AAD = that message.
bool seal_session_id(View key, View plaintext16, Bytes& hello, std::size_t sid_offset);
// The server's side: opens the session_id of hello (which stays unchanged); false when it does
// not authenticate.
bool open_session_id(View key, View hello, std::size_t sid_offset,
                     std::array<std::uint8_t, 16>& plaintext);

// The server certificate's ed25519 key when the certificate is REALITY's temporary one for this
// auth key (signature field = HMAC-SHA512(auth key, public key)); nothing for any other.
std::optional<std::array<std::uint8_t, 32>> temporary_certificate_key(View der, View key);

// Decodes a key as REALITY configurations write it: base64 URL-safe without padding (standard
// base64 and padding are accepted too).
Result<Bytes> decode_key(const std::string& text);
// The other way: base64 URL-safe without padding.
std::string encode_key(View key);

}  // namespace kestrune::engine::transport::reality
