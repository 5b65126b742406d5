/*
 * Runs a TLS client on top of any Stream, with OpenSSL working on memory only and coroutines
 * moving the bytes. A TlsClientContext holds the settings that connections share; tls_connect()
 * makes an SSL from it, sets the name to verify, and hands out the stream only after the handshake
 * succeeds. Outgoing data passes through SSL_write into one memory BIO, which flush() empties into
 * the inner stream; incoming data is put by feed() into the other, where SSL_read finds it.
 * Reading can also produce output, so reads and writes share a lock around flushing.
 */
#include "core/engine/transport/tls_stream.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <asio/ip/address.hpp>

#include "core/common/quote.h"
#include "core/engine/transport/async_lock.h"
#include "core/engine/transport/log_note.h"
#include "core/engine/transport/tls_trust.h"

namespace kestrune::engine::transport {

namespace {

// Reports the oldest queued error and drops the rest, because the queue belongs to the thread and
// leftovers would show up in the next connection's calls. With an empty queue the result is just
// `what`.
std::string openssl_error(const char* what) {
  unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (e == 0) return what;
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return std::string(what) + ": " + buf;
}

constexpr std::size_t io_size = 32 * 1024;

// TLS over another Stream through two memory BIOs: records produced by OpenSSL are written to
// the inner stream, bytes read from it are fed back.
class TlsStream final : public Stream {
 public:
  // The BIOs must already be attached to ssl, which owns them; in_ and out_ are only borrowed for
  // direct access.
  TlsStream(StreamPtr inner, SSL* ssl, BIO* in, BIO* out)
      : inner_(std::move(inner)), ssl_(ssl), in_(in), out_(out), rbuf_(io_size), wbuf_(io_size) {}
  // SSL_free also releases both attached BIOs, so freeing in_ or out_ here would be a double free.
  ~TlsStream() override { SSL_free(ssl_); }

  asio::awaitable<Result<void>> handshake() {
    for (;;) {
      ERR_clear_error();
      int r = SSL_do_handshake(ssl_);
      // Flushed before the result is examined: a finished handshake can leave its last message in
      // out_, and a failed one an alert that the server should still get.
      auto flushed = co_await flush();
      if (!flushed) co_return flushed.error();
      if (r == 1) co_return ok();
      int err = SSL_get_error(ssl_, r);
      if (err != SSL_ERROR_WANT_READ) co_return Error(failure("tls handshake"));
      auto got = co_await feed();
      if (!got) co_return got.error();
      if (!*got) co_return Error("tls handshake: the server closed the connection");
    }
  }

  asio::awaitable<Result<std::size_t>> read(asio::mutable_buffer buf) override {
    if (buf.size() == 0) co_return std::size_t{0};
    for (;;) {
      // SSL_get_error also looks at the thread's error queue, so an old entry could turn a plain
      // "need more data" into a failure.
      ERR_clear_error();
      int n = SSL_read(ssl_, buf.data(), int(std::min<std::size_t>(buf.size(), INT32_MAX)));
      if (n > 0) co_return std::size_t(n) + read_buffered(buf + std::size_t(n));
      int err = SSL_get_error(ssl_, n);
      // The peer sent close_notify, which is the orderly end and is reported as 0 bytes.
      if (err == SSL_ERROR_ZERO_RETURN) co_return std::size_t{0};
      if (err != SSL_ERROR_WANT_READ) co_return Error(openssl_error("tls read"));
      // A post-handshake message may have produced a reply.
      if (BIO_ctrl_pending(out_) > 0) {
        // A writer may be suspended inside its own flush, using the same out_ and wbuf_; the lock
        // keeps the records in order.
        co_await lock_.lock();
        auto f = co_await flush();
        lock_.unlock();
        if (!f) co_return f.error();
      }
      auto got = co_await feed();
      if (!got) co_return got.error();
      if (!*got) co_return std::size_t{0};  // the TCP stream ended without close_notify
    }
  }

  asio::awaitable<Result<void>> write(asio::const_buffer buf) override {
    // Held for the whole buffer, so the slices of two concurrent writes can't mix.
    co_await lock_.lock();
    auto r = co_await write_locked(buf);
    lock_.unlock();
    co_return r;
  }

  asio::awaitable<Result<void>> shutdown_write() override {
    co_await lock_.lock();
    ERR_clear_error();
    SSL_shutdown(ssl_);  // sends close_notify; reading goes on
    auto r = co_await flush();
    lock_.unlock();
    co_return r;
  }

  // Closes the inner stream directly, without sending close_notify.
  void close() override { inner_->close(); }

 private:
  asio::awaitable<Result<void>> write_locked(asio::const_buffer buf) {
    auto p = static_cast<const std::uint8_t*>(buf.data());
    std::size_t left = buf.size();
    while (left > 0) {
      // 16 KiB is the most plaintext one TLS record carries. Flushing after each slice keeps out_
      // from growing with the caller's buffer: 40 KiB goes out as 16, 16 and 8.
      int slice = int(std::min<std::size_t>(left, 16 * 1024));
      ERR_clear_error();
      int n = SSL_write(ssl_, p, slice);
      if (n <= 0) co_return Error(openssl_error("tls write"));
      p += n;
      left -= std::size_t(n);
      auto f = co_await flush();
      if (!f) co_return f.error();
    }
    co_return ok();
  }

  // Takes the records that have fully arrived already, without waiting: servers that send
  // small records would otherwise cost a read per record.
  std::size_t read_buffered(asio::mutable_buffer buf) {
    std::size_t done = 0;
    // One SSL_read returns data from a single record at most. With three 3 KiB records waiting and
    // 10 KiB of room, three calls take 9 KiB and the fourth finds nothing and ends the loop.
    while (done < buf.size()) {
      auto p = static_cast<char*>(buf.data()) + done;
      int n = SSL_read(ssl_, p, int(std::min<std::size_t>(buf.size() - done, INT32_MAX)));
      if (n <= 0) {
        ERR_clear_error();  // an error or the end shows again at the next read
        break;
      }
      done += std::size_t(n);
    }
    return done;
  }

  // Writes every pending record to the inner stream.
  asio::awaitable<Result<void>> flush() {
    while (BIO_ctrl_pending(out_) > 0) {
      int n = BIO_read(out_, wbuf_.data(), int(wbuf_.size()));
      if (n <= 0) break;
      // These bytes have already left out_, so after a failed write they can't be sent again.
      auto w = co_await inner_->write(asio::buffer(wbuf_.data(), std::size_t(n)));
      if (!w) co_return w.error();
    }
    co_return ok();
  }

  // Reads some bytes from the inner stream into OpenSSL; false at its end.
  asio::awaitable<Result<bool>> feed() {
    auto r = co_await inner_->read(asio::buffer(rbuf_));
    if (!r) co_return r.error();
    if (*r == 0) co_return false;
    // The memory BIO copies the bytes and grows as needed, so rbuf_ is free for the next read.
    BIO_write(in_, rbuf_.data(), int(*r));
    co_return true;
  }

  // Prefers the verification result, which names the cause (an expired certificate, say), over the
  // general error in the queue.
  std::string failure(const char* what) {
    long v = SSL_get_verify_result(ssl_);
    if (v != X509_V_OK) {
      ERR_clear_error();
      return std::string(what) + ": certificate verify failed: " + X509_verify_cert_error_string(v);
    }
    return openssl_error(what);
  }

  StreamPtr inner_;
  SSL* ssl_;
  BIO* in_;
  BIO* out_;
  std::vector<std::uint8_t> rbuf_;
  std::vector<std::uint8_t> wbuf_;
  // Guards SSL_write, out_ and wbuf_ once the handshake is over. SSL_read runs without it.
  AsyncLock lock_;
};

// Builds the ALPN wire format, one length byte before each name: {"h2", "http/1.1"} becomes 2,
// "h2", 8, "http/1.1", 12 bytes in all.
std::vector<unsigned char> alpn_wire(const std::vector<std::string>& protos) {
  std::vector<unsigned char> out;
  for (const auto& p : protos) {
    out.push_back(static_cast<unsigned char>(p.size()));
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

}  // namespace

Result<std::shared_ptr<TlsClientContext>> TlsClientContext::create(
    const TlsSettings& settings, const std::string& caFile,
    const std::vector<std::string>& alpn_override) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx) return Error(openssl_error("tls"));
  // From here the shared pointer owns ctx, so each early return below frees it.
  std::shared_ptr<TlsClientContext> out(new TlsClientContext(ctx, settings));
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  if (!settings.allowInsecure) {
    bool system = load_system_trust(ctx);
    // The CA file adds to the system roots. If it is set it has to load, but it also makes up for
    // a system store that didn't.
    if (!caFile.empty() && SSL_CTX_load_verify_locations(ctx, caFile.c_str(), nullptr) != 1)
      return Error(openssl_error(("tls: CA file " + quote(caFile)).c_str()));
    if (!system && caFile.empty()) return Error("tls: no trusted certificates");
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  } else {
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
  }
  const auto& alpn = alpn_override.empty() ? settings.alpn : alpn_override;
  if (!alpn.empty()) {
    auto wire = alpn_wire(alpn);
    // Unlike most OpenSSL calls, this one returns 0 on success.
    if (SSL_CTX_set_alpn_protos(ctx, wire.data(), unsigned(wire.size())) != 0)
      return Error(openssl_error("tls: alpn"));
  }
  if (!settings.fingerprint.empty()) {
    log_once("tls-fingerprint:" + settings.fingerprint,
             "tls: fingerprint " + quote(settings.fingerprint) +
                 " can't be imitated; using the engine's own client hello");
  }
  return out;
}

TlsClientContext::~TlsClientContext() { SSL_CTX_free(ctx_); }

asio::awaitable<Result<StreamPtr>> tls_connect(StreamPtr inner,
                                               std::shared_ptr<TlsClientContext> context,
                                               const std::string& host) {
  // The SSL takes its own reference to the SSL_CTX, so the stream may outlive context.
  SSL* ssl = SSL_new(context->native());
  if (!ssl) co_return Error(openssl_error("tls"));
  BIO* in = BIO_new(BIO_s_mem());
  BIO* out = BIO_new(BIO_s_mem());
  // Makes an empty BIO mean "more to come" rather than the end, so OpenSSL reports
  // SSL_ERROR_WANT_READ, on which the loops call feed().
  BIO_set_mem_eof_return(in, -1);
  SSL_set_bio(ssl, in, out);
  SSL_set_connect_state(ssl);
  std::string name = host;
  // "example.com." becomes "example.com": neither SNI nor certificate names carry the final dot.
  if (!name.empty() && name.back() == '.') name.pop_back();
  asio::error_code ec;
  auto ip = asio::ip::make_address(name, ec);
  // Wrapped before the checks below, so that their early returns free ssl.
  auto tls = std::make_unique<TlsStream>(std::move(inner), ssl, in, out);
  // An error here means that name is not an IP literal. Only host names may go into SNI; an
  // address is instead matched against the IP entries of the certificate.
  if (ec) {
    SSL_set_tlsext_host_name(ssl, name.c_str());
    if (!context->settings().allowInsecure && SSL_set1_host(ssl, name.c_str()) != 1)
      co_return Error("tls: server name " + quote(name) + " can't be verified");
  } else if (!context->settings().allowInsecure) {
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    if (X509_VERIFY_PARAM_set1_ip_asc(param, ip.to_string().c_str()) != 1)
      co_return Error("tls: address " + ip.to_string() + " can't be verified");
  }
  auto h = co_await tls->handshake();
  if (!h) {
    tls->close();
    co_return h.error();
  }
  co_return StreamPtr(std::move(tls));
}

}  // namespace kestrune::engine::transport
