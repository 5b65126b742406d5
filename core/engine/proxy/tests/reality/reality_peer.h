#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/common/result.h"
#include "core/engine/common/stream.h"
#include "core/engine/transport/reality/tls13_crypto.h"

// The server side of REALITY for tests: reads a ClientHello, authenticates its session_id and
// answers with the temporary certificate; a hello that does not authenticate goes on, byte for
// byte, to the site the server borrows ("dest"), as a real REALITY server does.
namespace kestrune::engine::testing::reality {

using transport::tls13::Bytes;
using transport::tls13::View;

struct ParsedHello {
  Bytes message;  // with the 4-byte header
  std::array<std::uint8_t, 32> random{};
  Bytes session_id;
  std::size_t session_id_offset = 0;
  std::vector<std::uint16_t> cipher_suites;
  std::vector<std::pair<std::uint16_t, Bytes>> extensions;  // in order
  std::vector<std::pair<std::uint16_t, Bytes>> key_shares;
  std::string server_name;
  const Bytes* extension(std::uint16_t type) const;
};
Result<ParsedHello> parse_client_hello(View message);

struct ServerConfig {
  std::array<std::uint8_t, 32> private_key{};
  std::vector<std::array<std::uint8_t, 8>> short_ids;
  std::array<std::uint8_t, 3> min_client_version{0, 0, 0};
  std::vector<std::string> server_names;  // empty: any
  bool always_fall_back = false;          // behave as the site itself
};

struct Authenticated {
  Bytes auth_key;
  std::array<std::uint8_t, 16> plaintext{};
};
// Checks the hello's session_id against the server's key and shortIds.
Result<Authenticated> authenticate(const ServerConfig& config, const ParsedHello& hello);

// The temporary certificate for one connection: an ed25519 certificate with an empty name,
// zero serial and dates, whose signature field is HMAC-SHA512(auth key, public key).
struct TemporaryCertificate {
  Bytes der;
  Bytes private_key;  // raw ed25519 seed
};
TemporaryCertificate make_temporary_certificate(View auth_key);

// What a served connection became.
struct Served {
  StreamPtr tls;   // the authenticated TLS 1.3 stream (a DirectSwitch); null on fallback
  StreamPtr raw;   // on fallback: the client's connection
  Bytes consumed;  // on fallback: the bytes read from it so far
  std::string why_fallback;
};
// Reads the ClientHello from client and either completes the REALITY handshake or hands the
// connection back for the fallback.
asio::awaitable<Result<Served>> accept(StreamPtr client, const ServerConfig& config);

}  // namespace kestrune::engine::testing::reality
