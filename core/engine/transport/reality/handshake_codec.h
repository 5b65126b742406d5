#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/common/result.h"
#include "core/engine/transport/reality/tls13_crypto.h"

// The TLS 1.3 handshake messages the REALITY client writes and reads: a browser-shaped
// ClientHello, the ServerHello, and the server's encrypted flight.
namespace kestrune::engine::transport::tls13 {

constexpr std::uint8_t msg_client_hello = 1, msg_server_hello = 2, msg_new_session_ticket = 4,
                       msg_encrypted_extensions = 8, msg_certificate = 11,
                       msg_certificate_request = 13, msg_certificate_verify = 15, msg_finished = 20,
                       msg_key_update = 24, msg_compressed_certificate = 25;

constexpr std::uint16_t group_x25519 = 0x001d, group_x25519_mlkem768 = 0x11ec;
constexpr std::size_t mlkem768_share_size = 1184 + 32;

// What goes into a ClientHello besides the shape.
struct ClientHelloInput {
  std::array<std::uint8_t, 32> random{};
  std::array<std::uint8_t, 32> session_id{};
  std::string server_name;  // empty or an IP literal: no server_name extension
  std::vector<std::string> alpn;
  std::array<std::uint8_t, 32> x25519_share{};
  Bytes hybrid_share;  // X25519MLKEM768 share (1216 bytes); empty: not offered
};

// A ClientHello handshake message (with its 4-byte header) shaped like a current Chrome's:
// GREASE values, extension set and order (shuffled the way Chrome shuffles them), ECH GREASE,
// ALPS, certificate compression, padding.
struct ClientHello {
  Bytes message;
  std::size_t session_id_offset = 0;  // where the 32 session_id bytes sit in message
};
ClientHello build_chrome_hello(const ClientHelloInput& in);

// A syntactically valid X25519MLKEM768 share: an ML-KEM-768 encapsulation key of reduced
// coefficients and a fresh X25519 public key. Its private parts are never kept: a server that
// picks this group is refused.
Bytes placeholder_hybrid_share();

struct ServerHello {
  std::array<std::uint8_t, 32> random{};
  Bytes session_id;
  std::uint16_t suite = 0;
  std::uint16_t version = 0;  // supported_versions; 0 when absent (TLS 1.2 and older)
  std::uint16_t group = 0;
  Bytes key_share;
  bool retry_request = false;  // a HelloRetryRequest
};
// body: the ServerHello handshake message without its 4-byte header.
Result<ServerHello> parse_server_hello(View body);

// Splits a byte stream into handshake messages.
class HandshakeReader {
 public:
  void add(View bytes);
  // The next whole message (header included), if one has arrived; an error for an oversized one.
  Result<std::optional<Bytes>> next();
  bool empty() const { return buf_.empty(); }

 private:
  Bytes buf_;
};

// TLS 1.3 Certificate body: the certificates in order (DER).
Result<std::vector<Bytes>> parse_certificate(View body);

struct CertificateVerify {
  std::uint16_t scheme = 0;
  Bytes signature;
};
Result<CertificateVerify> parse_certificate_verify(View body);

// The text a CertificateVerify signs (RFC 8446 4.4.3), for the server side.
Bytes certificate_verify_input(View transcript_hash);

// A handshake message with its header.
Bytes handshake_message(std::uint8_t type, View body);

}  // namespace kestrune::engine::transport::tls13
