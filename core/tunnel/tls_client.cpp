/*
 * Wraps an engine stream in client-side TLS and returns a stream that carries plain bytes for its
 * user. tls_connect sets up verification, hands the OpenSSL objects to a TlsStream and returns it
 * only after the handshake succeeds. OpenSSL never touches the network itself: incoming bytes go
 * from the inner stream through fill() into the read BIO, and outgoing ones wait in the write BIO
 * until flush() sends them. Whatever makes OpenSSL produce output therefore has to be followed by
 * a flush.
 */
#include "core/tunnel/tls_client.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <asio/ip/address.hpp>
#include <vector>

#include "core/tunnel/trust_store.h"

namespace kestrune::tunnel {
namespace {

// Reports the oldest queued error and drops the rest, since stale entries would mislead a later
// SSL_get_error.
std::string ssl_error(const std::string& what) {
  unsigned long e = ERR_get_error();
  char buf[256] = "unknown error";
  if (e) ERR_error_string_n(e, buf, sizeof buf);
  ERR_clear_error();
  return what + ": " + buf;
}

// The connection: OpenSSL works on two memory BIOs, and this class moves their bytes over the
// inner stream.
class TlsStream final : public engine::Stream {
 public:
  // Takes over the caller's references to ctx and ssl; the destructor releases both.
  TlsStream(engine::StreamPtr inner, SSL_CTX* ctx, SSL* ssl)
      : inner_(std::move(inner)), ctx_(ctx), ssl_(ssl) {}
  ~TlsStream() override {
    SSL_free(ssl_);
    SSL_CTX_free(ctx_);
  }

  asio::awaitable<Result<void>> handshake() {
    for (;;) {
      int rc = SSL_connect(ssl_);
      // Flush before looking at rc: the hello, the client's last message on success and an alert
      // on failure all sit in the write BIO at this point.
      if (auto f = co_await flush(); !f.ok()) co_return f;
      if (rc == 1) co_return ok();
      int err = SSL_get_error(ssl_, rc);
      if (err == SSL_ERROR_WANT_READ) {
        auto got = co_await fill();
        if (!got.ok()) co_return got.error();
        if (*got == 0) co_return Error("tls: connection closed during the handshake");
        continue;
      }
      // A failed certificate check has a more exact reason here than in the error queue, so it is
      // asked first.
      long verify = SSL_get_verify_result(ssl_);
      if (verify != X509_V_OK) {
        ERR_clear_error();
        co_return Error(std::string("tls: certificate: ") + X509_verify_cert_error_string(verify));
      }
      co_return Error(ssl_error("tls handshake"));
    }
  }

  asio::awaitable<Result<std::size_t>> read(asio::mutable_buffer buf) override {
    for (;;) {
      std::size_t n = 0;
      int rc = SSL_read_ex(ssl_, buf.data(), buf.size(), &n);
      if (rc == 1) co_return n;
      int err = SSL_get_error(ssl_, rc);
      // The peer's close_notify is a proper end and reads as 0 bytes; a bare end of the inner
      // stream is an error below, so truncated data can't pass for complete.
      if (err == SSL_ERROR_ZERO_RETURN) co_return std::size_t{0};
      if (err == SSL_ERROR_WANT_READ) {
        // Reading can also produce output, such as a reply to a key update, which must leave
        // before this side waits for the peer.
        if (auto f = co_await flush(); !f.ok()) co_return f.error();
        auto got = co_await fill();
        if (!got.ok()) co_return got.error();
        if (*got == 0) co_return Error("tls: connection closed without close_notify");
        continue;
      }
      co_return Error(ssl_error("tls read"));
    }
  }

  asio::awaitable<Result<void>> write(asio::const_buffer buf) override {
    std::size_t done = 0;
    while (done < buf.size()) {
      std::size_t n = 0;
      int rc =
          SSL_write_ex(ssl_, static_cast<const char*>(buf.data()) + done, buf.size() - done, &n);
      if (rc != 1) co_return Error(ssl_error("tls write"));
      done += n;
      if (auto f = co_await flush(); !f.ok()) co_return f;
    }
    co_return ok();
  }

  asio::awaitable<Result<void>> shutdown_write() override {
    // This only queues close_notify, so it must be flushed before the inner stream stops sending.
    // The peer's own close_notify is not awaited.
    SSL_shutdown(ssl_);
    if (auto f = co_await flush(); !f.ok()) co_return f;
    co_return co_await inner_->shutdown_write();
  }

  void close() override { inner_->close(); }

 private:
  // Sends what OpenSSL has written.
  asio::awaitable<Result<void>> flush() {
    BIO* wbio = SSL_get_wbio(ssl_);
    char chunk[16384];
    for (;;) {
      // An empty BIO gives a value below 1, which ends the loop; 40000 waiting bytes go out as
      // 16384, 16384 and 7232.
      int n = BIO_read(wbio, chunk, sizeof chunk);
      if (n <= 0) co_return ok();
      asio::const_buffer out(chunk, static_cast<std::size_t>(n));
      auto w = co_await inner_->write(out);
      if (!w.ok()) co_return w;
    }
  }

  // Hands OpenSSL what the peer sent; 0 at the peer's end.
  asio::awaitable<Result<std::size_t>> fill() {
    char chunk[16384];
    auto n = co_await inner_->read(asio::buffer(chunk));
    if (!n.ok() || *n == 0) co_return n;
    // A memory BIO grows as needed, so it takes the whole chunk.
    BIO_write(SSL_get_rbio(ssl_), chunk, static_cast<int>(*n));
    co_return n;
  }

  engine::StreamPtr inner_;
  SSL_CTX* ctx_;
  SSL* ssl_;
};

}  // namespace

asio::awaitable<Result<engine::StreamPtr>> tls_connect(engine::StreamPtr inner,
                                                       const std::string& host,
                                                       const std::string& caFile) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx) co_return Error(ssl_error("tls"));
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  addSystemRoots(ctx);
  if (!caFile.empty() && SSL_CTX_load_verify_locations(ctx, caFile.c_str(), nullptr) != 1) {
    std::string e = ssl_error("tls: CA file " + caFile);
    SSL_CTX_free(ctx);
    co_return Error(e);
  }
  SSL* ssl = SSL_new(ctx);
  if (!ssl) {
    SSL_CTX_free(ctx);
    co_return Error(ssl_error("tls"));
  }
  // The SSL object now owns both BIOs. An empty read BIO asks for a retry, which surfaces as
  // SSL_ERROR_WANT_READ and leads to fill().
  SSL_set_bio(ssl, BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
  SSL_set_connect_state(ssl);
  asio::error_code ec;
  // Parsed only to tell an address from a name; the result itself is dropped.
  asio::ip::make_address(host, ec);
  bool is_ip = !ec;
  if (is_ip) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str());
  } else {
    SSL_set_tlsext_host_name(ssl, host.c_str());
    SSL_set1_host(ssl, host.c_str());
  }
  // ALPN's wire form puts a length before each name: 8 for "http/1.1".
  static const unsigned char alpn[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
  SSL_set_alpn_protos(ssl, alpn, sizeof alpn);
  // From here the stream owns ctx and ssl, so the failure path below frees neither by hand.
  auto stream = std::make_unique<TlsStream>(std::move(inner), ctx, ssl);
  auto hs = co_await stream->handshake();
  if (!hs.ok()) {
    stream->close();
    co_return hs.error();
  }
  co_return engine::StreamPtr(std::move(stream));
}

}  // namespace kestrune::tunnel
