/*
 * Puts the test XHTTP server behind real sockets and opens TCP connections to targets. The accept
 * loop starts one coroutine per socket; that runs the chosen handshake to get a Stream, reads
 * enough bytes to tell HTTP/2 from HTTP/1.1, and passes the stream to XhttpTestServer::serve with
 * those bytes put back in front. The plain, TLS and REALITY handshakes share one callable type, so
 * the loop does not depend on the security layer. The server and the acceptor are taken by
 * reference and must outlive the loop, and the server also the handshakes it has started.
 */
#include "core/engine/transport/tests/xhttp/xhttp_test_listener.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/ssl/stream.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <cstring>

#include "core/engine/common/socket_stream.h"
#include "core/engine/proxy/tests/reality/reality_server.h"

namespace kestrune::engine::testing {

namespace {

// Fits an asio TLS stream, with its handshake already done, to the Stream interface: errors come
// back as results and the end of the stream as a read of zero bytes.
class ServerTlsStream final : public Stream {
 public:
  explicit ServerTlsStream(asio::ssl::stream<asio::ip::tcp::socket> s) : s_(std::move(s)) {}
  asio::awaitable<Result<std::size_t>> read(asio::mutable_buffer buf) override {
    asio::error_code ec;
    std::size_t n = co_await s_.async_read_some(buf, asio::redirect_error(asio::use_awaitable, ec));
    // stream_truncated means the peer closed TCP without a TLS close message; it counts as a
    // normal end, so a client that just drops its socket does not produce a read error.
    if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated)
      co_return std::size_t{0};
    if (ec) co_return Error(ec.message());
    co_return n;
  }
  asio::awaitable<Result<void>> write(asio::const_buffer buf) override {
    asio::error_code ec;
    co_await asio::async_write(s_, buf, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return Error(ec.message());
    co_return ok();
  }
  // Reports success without sending anything, so the peer learns of the end from the HTTP framing
  // or from close().
  asio::awaitable<Result<void>> shutdown_write() override { co_return ok(); }
  // Closes the TCP socket without a TLS close message; the error code overload keeps a failed
  // close from throwing.
  void close() override {
    asio::error_code ec;
    s_.lowest_layer().close(ec);
  }

 private:
  asio::ssl::stream<asio::ip::tcp::socket> s_;
};

// Gives back the bytes read to tell the protocol before the rest of the stream.
class ReplayStream final : public Stream {
 public:
  ReplayStream(StreamPtr inner, std::string first)
      : inner_(std::move(inner)), first_(std::move(first)) {}
  asio::awaitable<Result<std::size_t>> read(asio::mutable_buffer buf) override {
    // Replayed bytes are not mixed with fresh ones in one read. With 24 bytes held and a 10-byte
    // buffer, reads give 10, 10 and 4 before the inner stream is asked.
    if (!first_.empty()) {
      std::size_t n = std::min(buf.size(), first_.size());
      std::memcpy(buf.data(), first_.data(), n);
      first_.erase(0, n);
      co_return n;
    }
    co_return co_await inner_->read(buf);
  }
  asio::awaitable<Result<void>> write(asio::const_buffer buf) override {
    co_return co_await inner_->write(buf);
  }
  asio::awaitable<Result<void>> shutdown_write() override {
    co_return co_await inner_->shutdown_write();
  }
  void close() override { inner_->close(); }

 private:
  StreamPtr inner_;
  std::string first_;
};

int select_alpn(SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in,
                unsigned int inlen, void*) {
  // The outer loop is the server's order of preference, so "h2" wins even if the client lists it
  // last. The client's list is made of entries with a length byte in front: for "h2" then
  // "http/1.1", i goes 0, 3, 12 and stops at inlen 12. The result points into that list, not to a
  // copy.
  for (const char* want : {"h2", "http/1.1"}) {
    for (unsigned i = 0; i < inlen; i += 1 + in[i]) {
      if (in[i] == std::strlen(want) && std::memcmp(in + i + 1, want, in[i]) == 0) {
        *out = in + i + 1;
        *outlen = in[i];
        return SSL_TLSEXT_ERR_OK;
      }
    }
  }
  // NOACK lets the handshake go on without an agreed protocol instead of failing it.
  return SSL_TLSEXT_ERR_NOACK;
}

// The handshake is taken by value because its coroutine uses the lambda's captures while
// suspended; the copy in this coroutine's frame keeps them alive.
asio::awaitable<void> serve_one(XhttpTestServer& server, asio::ip::tcp::socket socket,
                                ServerHandshake handshake) {
  auto secured = co_await handshake(std::move(socket));
  if (!secured) co_return;
  StreamPtr conn = std::move(*secured);
  static const std::string preface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
  std::string first;
  char buf[64];
  // Reads until the 24 preface bytes are complete or a byte differs; "POST" already differs at its
  // second byte. Each read asks for no more than is missing, so first can't grow past the preface
  // and the comparison below is exact.
  while (first.size() < preface.size() && preface.compare(0, first.size(), first) == 0) {
    auto n =
        co_await conn->read(asio::buffer(buf, std::min(sizeof buf, preface.size() - first.size())));
    if (!n || *n == 0) co_return;
    first.append(buf, *n);
  }
  bool h2 = first == preface;
  co_await server.serve(std::make_unique<ReplayStream>(std::move(conn), std::move(first)), h2);
}

std::shared_ptr<asio::ssl::context> base_context() {
  auto ctx = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
  SSL_CTX_set_alpn_select_cb(ctx->native_handle(), &select_alpn, nullptr);
  return ctx;
}

}  // namespace

// These asio loaders are the overloads without an error code, so an unreadable file or a bad key
// throws.
std::shared_ptr<asio::ssl::context> xhttp_server_tls(const std::string& cert_pem,
                                                     const std::string& key_pem) {
  auto ctx = base_context();
  ctx->use_certificate_chain_file(cert_pem);
  ctx->use_private_key_file(key_pem, asio::ssl::context::pem);
  return ctx;
}

// OpenSSL takes its own references to the certificate and key, so the caller still owns and frees
// its own.
std::shared_ptr<asio::ssl::context> xhttp_server_tls(X509* cert, EVP_PKEY* key) {
  auto ctx = base_context();
  SSL_CTX_use_certificate(ctx->native_handle(), cert);
  SSL_CTX_use_PrivateKey(ctx->native_handle(), key);
  return ctx;
}

ServerHandshake plain_handshake() {
  return [](asio::ip::tcp::socket socket) -> asio::awaitable<Result<StreamPtr>> {
    co_return StreamPtr(std::make_unique<SocketStream>(std::move(socket)));
  };
}

ServerHandshake tls_handshake(std::shared_ptr<asio::ssl::context> context) {
  return [context](asio::ip::tcp::socket socket) -> asio::awaitable<Result<StreamPtr>> {
    asio::ssl::stream<asio::ip::tcp::socket> s(std::move(socket), *context);
    asio::error_code ec;
    co_await s.async_handshake(asio::ssl::stream_base::server,
                               asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return Error(ec.message());
    co_return StreamPtr(std::make_unique<ServerTlsStream>(std::move(s)));
  };
}

ServerHandshake reality_handshake(reality::ServerConfig config, asio::ip::tcp::endpoint dest,
                                  std::function<void(const std::string&)> log) {
  // The handshake is copied for each connection; sharing one const config keeps those copies cheap
  // and the config alive as long as one of them exists.
  auto shared = std::make_shared<const reality::ServerConfig>(std::move(config));
  return [shared, dest, log](asio::ip::tcp::socket socket) -> asio::awaitable<Result<StreamPtr>> {
    asio::error_code ec;
    socket.set_option(asio::ip::tcp::no_delay(true), ec);
    auto served =
        co_await reality::accept(std::make_unique<SocketStream>(std::move(socket)), *shared);
    if (!served) co_return served.error();
    if (!served->tls) {
      // The reason is copied out first because the next line moves the whole result away. The
      // error after the relay makes serve_one drop the connection instead of serving HTTP on it.
      std::string why = served->why_fallback;
      co_await reality::fall_back(std::move(*served), dest, log);
      co_return Error("reality: fell back: " + why);
    }
    co_return std::move(served->tls);
  };
}

asio::awaitable<void> xhttp_accept_loop(XhttpTestServer& server, asio::ip::tcp::acceptor& acceptor,
                                        ServerHandshake handshake) {
  auto ex = co_await asio::this_coro::executor;
  for (;;) {
    asio::error_code ec;
    auto socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    // An accept error ends the loop, which is how closing the acceptor stops it. Connections
    // already started run on.
    if (ec) co_return;
    asio::co_spawn(ex, serve_one(server, std::move(socket), handshake), asio::detached);
  }
}

asio::awaitable<Result<StreamPtr>> xhttp_connect_tcp(const Destination& to) {
  asio::ip::tcp::socket s(co_await asio::this_coro::executor);
  asio::error_code ec;
  // A domain is refused without a lookup, so tests must name targets by IP address.
  if (to.address.is_domain()) co_return Error("names aren't served");
  co_await s.async_connect({to.address.ip, to.port}, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return Error(ec.message());
  s.set_option(asio::ip::tcp::no_delay(true));
  co_return StreamPtr(std::make_unique<SocketStream>(std::move(s)));
}

}  // namespace kestrune::engine::testing
