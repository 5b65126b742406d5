#pragma once

#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>

#include "core/engine/proxy/tests/reality/reality_peer.h"
#include "core/engine/transport/tests/xhttp/xhttp_test_server.h"

namespace kestrune::engine::testing {

// A server TLS context with the certificate chain and key of PEM files; it picks "h2" by ALPN
// when the client offers it, else "http/1.1".
std::shared_ptr<asio::ssl::context> xhttp_server_tls(const std::string& cert_pem,
                                                     const std::string& key_pem);
std::shared_ptr<asio::ssl::context> xhttp_server_tls(X509* cert, EVP_PKEY* key);

// The server's side of the security layer under XHTTP, run on each accepted connection.
using ServerHandshake =
    std::function<asio::awaitable<Result<StreamPtr>>(asio::ip::tcp::socket socket)>;
ServerHandshake plain_handshake();
ServerHandshake tls_handshake(std::shared_ptr<asio::ssl::context> context);
// The REALITY server's handshake: an authenticated client gets the TLS 1.3 stream (no ALPN:
// the client speaks HTTP/2 by prior knowledge); any other is relayed to dest, the borrowed site.
ServerHandshake reality_handshake(reality::ServerConfig config, asio::ip::tcp::endpoint dest,
                                  std::function<void(const std::string&)> log = {});

// Accepts connections until the acceptor closes and serves each after the handshake: HTTP/2
// when the client's first bytes are the HTTP/2 preface (with ALPN "h2", or prior knowledge as
// over REALITY), HTTP/1.1 otherwise.
asio::awaitable<void> xhttp_accept_loop(XhttpTestServer& server, asio::ip::tcp::acceptor& acceptor,
                                        ServerHandshake handshake);

// Opens a TCP connection to a destination (an IP address).
asio::awaitable<Result<StreamPtr>> xhttp_connect_tcp(const Destination& to);

}  // namespace kestrune::engine::testing
