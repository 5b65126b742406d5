// The TLS client against an OpenSSL server over an in-memory pipe: the name it presents (SNI),
// the protocols it offers (ALPN), verification of the certificate's name or address, and data
// both ways with close_notify as the end of the client's direction.
#include "core/engine/transport/tls_stream.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "core/engine/testing/test_certificate.h"
#include "core/engine/transport/tests/memory_stream.h"

namespace kestrune::engine::transport {
namespace {

using engine::testing::TestCertificate;

// What the server saw of the client.
struct Seen {
  std::string sni;
  std::vector<std::string> alpn;
  std::string data;
  // Set once the client's close_notify has arrived, not when the pipe merely ends.
  bool end = false;
};

// OpenSSL calls this only when the client sends the ALPN extension, so without one seen->alpn
// stays empty. The server accepts the client's first protocol; out points into the client's own
// list, just past the length byte.
int on_alpn(SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in,
            unsigned int inlen, void* arg) {
  auto* seen = static_cast<Seen*>(arg);
  // Each name follows a byte with its length: "h2" and "http/1.1" take 3 and 9 bytes, so i goes 0,
  // 3, 12 and stops at inlen 12.
  for (unsigned i = 0; i < inlen; i += 1 + in[i])
    seen->alpn.emplace_back(reinterpret_cast<const char*>(in + i + 1), in[i]);
  *out = in + 1;
  *outlen = in[0];
  return SSL_TLSEXT_ERR_OK;
}

// An OpenSSL server on one end of the pipe: handshake, read until close_notify, answer.
asio::awaitable<void> serve(Stream& s, const TestCertificate& id, Seen& seen) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate(ctx, id.cert());
  SSL_CTX_use_PrivateKey(ctx, id.key());
  SSL_CTX_set_alpn_select_cb(ctx, on_alpn, &seen);
  SSL* ssl = SSL_new(ctx);
  BIO* in = BIO_new(BIO_s_mem());
  BIO* out = BIO_new(BIO_s_mem());
  // OpenSSL works on the two memory BIOs and never sees the stream; the loop below carries the
  // bytes between them. The SSL object now owns both BIOs, and SSL_free releases them.
  SSL_set_bio(ssl, in, out);
  SSL_set_accept_state(ssl);
  char buf[16384];
  // Sends all that OpenSSL has queued. It reuses buf, so decrypted data has to be copied out
  // before this is called.
  auto flush = [&]() -> asio::awaitable<bool> {
    while (BIO_ctrl_pending(out) > 0) {
      int n = BIO_read(out, buf, sizeof buf);
      if (!co_await s.write(asio::buffer(buf, std::size_t(n)))) co_return false;
    }
    co_return true;
  };
  bool answered = false;
  for (;;) {
    if (!SSL_is_init_finished(ssl)) {
      SSL_do_handshake(ssl);
      if (const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name)) seen.sni = name;
      // Records behind the client's Finished may be waiting in the BIO already.
      if (SSL_is_init_finished(ssl)) {
        if (!co_await flush()) break;
        continue;
      }
    } else {
      int n = SSL_read(ssl, buf, sizeof buf);
      if (n > 0) {
        seen.data.append(buf, std::size_t(n));
        continue;
      }
      // A zero return means close_notify. Other results, such as needing more input, fall through
      // to the flush and the next read from the pipe.
      if (SSL_get_error(ssl, n) == SSL_ERROR_ZERO_RETURN) {
        seen.end = true;
        std::string reply = "reply:" + seen.data;
        SSL_write(ssl, reply.data(), int(reply.size()));
        // Queues the server's own close_notify behind the reply, which lets the client's read loop
        // end.
        SSL_shutdown(ssl);
        answered = true;
      }
    }
    // The flush is evaluated first, so the reply and close_notify are sent before answered ends
    // the loop.
    if (!co_await flush() || answered) break;
    // Reached only when OpenSSL has used up its input and its output is sent; waiting any earlier
    // could leave both sides waiting for each other.
    auto r = co_await s.read(asio::buffer(buf));
    if (!r || *r == 0) break;
    BIO_write(in, buf, int(*r));
  }
  (void)co_await s.shutdown_write();
  SSL_free(ssl);
  SSL_CTX_free(ctx);
}

struct Outcome {
  bool connected = false;
  std::string error;
  std::string reply;
};

// Runs one client and one server to the end on a single io_context and reports what the client
// got; what the server got is left in seen.
Outcome run(const TestCertificate& id, TlsSettings settings, const std::string& host, Seen& seen) {
  asio::io_context io;
  auto [client_end, server_end] = testing::memory_pipe(io.get_executor());
  Outcome out;
  auto ctx = TlsClientContext::create(settings, id.pem_path());
  EXPECT_TRUE(ctx) << ctx.error().text();
  // ASSERT_TRUE can't be used in a function that returns a value, so the failure is recorded above
  // and the return is written out.
  if (!ctx) return out;
  // The coroutine uses ctx, host and out by reference; they and the lambda itself live until
  // io.run() returns.
  auto client = [&](StreamPtr raw) -> asio::awaitable<void> {
    auto tls = co_await tls_connect(std::move(raw), *ctx, host);
    if (!tls) {
      out.error = tls.error().text();
      co_return;
    }
    out.connected = true;
    std::string msg = "hello";
    (void)co_await (*tls)->write(asio::buffer(msg));
    (void)co_await (*tls)->shutdown_write();
    char buf[256];
    for (;;) {
      auto r = co_await (*tls)->read(asio::buffer(buf));
      if (!r || *r == 0) break;
      out.reply.append(buf, *r);
    }
  };
  asio::co_spawn(io, serve(*server_end, id, seen), asio::detached);
  asio::co_spawn(io, client(std::move(client_end)), asio::detached);
  // Returns only when both coroutines have finished, since a read asleep on the pipe keeps a timer
  // pending.
  io.run();
  return out;
}

TEST(TlsStream, PresentsTheNameAndOffersTheProtocols) {
  TestCertificate id("DNS:sni.example");
  Seen seen;
  TlsSettings s;
  s.alpn = {"h2", "http/1.1"};
  auto out = run(id, s, "sni.example", seen);
  ASSERT_TRUE(out.connected) << out.error;
  EXPECT_EQ(seen.sni, "sni.example");
  EXPECT_EQ(seen.alpn, (std::vector<std::string>{"h2", "http/1.1"}));
  EXPECT_EQ(seen.data, "hello");
  EXPECT_TRUE(seen.end) << "close_notify did not end the client's direction";
  EXPECT_EQ(out.reply, "reply:hello");
}

// SNI carries host names only, so an address must be left out of it and still be checked against
// the certificate's IP entry.
TEST(TlsStream, VerifiesAnAddressWithoutSendingItAsName) {
  TestCertificate id("IP:127.0.0.1");
  Seen seen;
  auto out = run(id, TlsSettings{}, "127.0.0.1", seen);
  ASSERT_TRUE(out.connected) << out.error;
  EXPECT_EQ(seen.sni, "");
  // With no protocols configured the client sends no ALPN extension at all.
  EXPECT_TRUE(seen.alpn.empty());
  EXPECT_EQ(out.reply, "reply:hello");
}

TEST(TlsStream, RefusesAnotherNameUnlessInsecureIsAllowed) {
  TestCertificate id("DNS:sni.example");
  Seen seen;
  // The certificate is issued for sni.example, so the handshake must fail on the name.
  auto out = run(id, TlsSettings{}, "other.example", seen);
  EXPECT_FALSE(out.connected);
  EXPECT_NE(out.error.find("certificate verify failed"), std::string::npos) << out.error;

  // A fresh record, so that nothing the server saw in the refused attempt can satisfy the checks
  // below.
  Seen insecure_seen;
  TlsSettings insecure;
  insecure.allowInsecure = true;
  out = run(id, insecure, "other.example", insecure_seen);
  ASSERT_TRUE(out.connected) << out.error;
  // Allowing insecure drops the verification, not the name sent to the server.
  EXPECT_EQ(insecure_seen.sni, "other.example");
  EXPECT_EQ(out.reply, "reply:hello");
}

}  // namespace
}  // namespace kestrune::engine::transport
