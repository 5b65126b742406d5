// The TLS client against an OpenSSL server over an in-memory pipe: the name it presents (SNI),
// the protocols it offers (ALPN), verification of the certificate's name or address, and data
// both ways with close_notify as the end of the client's direction.
#include "core/engine/transport/tls_stream.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <filesystem>
#include <fstream>

#include "core/engine/transport/tests/memory_stream.h"

namespace kestrune::engine::transport {
namespace {

// A self-signed server certificate for the given subjectAltName, and its key.
struct Identity {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  std::string pem_path;
  explicit Identity(const std::string& san) {
    key = EVP_EC_gen("P-256");
    cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 7);
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("kestrune test"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, san},
                              std::pair{NID_basic_constraints, std::string("critical,CA:TRUE")}}) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
      X509_add_ext(cert, ext, -1);
      X509_EXTENSION_free(ext);
    }
    X509_sign(cert, key, EVP_sha256());
    pem_path =
        (std::filesystem::temp_directory_path() /
         ("kestrune-tls-test-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".pem"))
            .string();
    FILE* f = std::fopen(pem_path.c_str(), "wb");
    PEM_write_X509(f, cert);
    std::fclose(f);
  }
  ~Identity() {
    X509_free(cert);
    EVP_PKEY_free(key);
    std::filesystem::remove(pem_path);
  }
};

// What the server saw of the client.
struct Seen {
  std::string sni;
  std::vector<std::string> alpn;
  std::string data;
  bool end = false;
};

int on_alpn(SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in,
            unsigned int inlen, void* arg) {
  auto* seen = static_cast<Seen*>(arg);
  for (unsigned i = 0; i < inlen; i += 1 + in[i])
    seen->alpn.emplace_back(reinterpret_cast<const char*>(in + i + 1), in[i]);
  *out = in + 1;
  *outlen = in[0];
  return SSL_TLSEXT_ERR_OK;
}

// An OpenSSL server on one end of the pipe: handshake, read until close_notify, answer.
asio::awaitable<void> serve(Stream& s, const Identity& id, Seen& seen) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate(ctx, id.cert);
  SSL_CTX_use_PrivateKey(ctx, id.key);
  SSL_CTX_set_alpn_select_cb(ctx, on_alpn, &seen);
  SSL* ssl = SSL_new(ctx);
  BIO* in = BIO_new(BIO_s_mem());
  BIO* out = BIO_new(BIO_s_mem());
  SSL_set_bio(ssl, in, out);
  SSL_set_accept_state(ssl);
  char buf[16384];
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
      if (SSL_get_error(ssl, n) == SSL_ERROR_ZERO_RETURN) {
        seen.end = true;
        std::string reply = "reply:" + seen.data;
        SSL_write(ssl, reply.data(), int(reply.size()));
        SSL_shutdown(ssl);
        answered = true;
      }
    }
    if (!co_await flush() || answered) break;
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

Outcome run(const Identity& id, TlsSettings settings, const std::string& host, Seen& seen) {
  asio::io_context io;
  auto [client_end, server_end] = testing::memory_pipe(io.get_executor());
  Outcome out;
  auto ctx = TlsClientContext::create(settings, id.pem_path);
  EXPECT_TRUE(ctx) << ctx.error().text();
  if (!ctx) return out;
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
  io.run();
  return out;
}

TEST(TlsStream, PresentsTheNameAndOffersTheProtocols) {
  Identity id("DNS:sni.example");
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

TEST(TlsStream, VerifiesAnAddressWithoutSendingItAsName) {
  Identity id("IP:127.0.0.1");
  Seen seen;
  auto out = run(id, TlsSettings{}, "127.0.0.1", seen);
  ASSERT_TRUE(out.connected) << out.error;
  EXPECT_EQ(seen.sni, "");
  EXPECT_TRUE(seen.alpn.empty());
  EXPECT_EQ(out.reply, "reply:hello");
}

TEST(TlsStream, RefusesAnotherNameUnlessInsecureIsAllowed) {
  Identity id("DNS:sni.example");
  Seen seen;
  auto out = run(id, TlsSettings{}, "other.example", seen);
  EXPECT_FALSE(out.connected);
  EXPECT_NE(out.error.find("certificate verify failed"), std::string::npos) << out.error;

  Seen insecure_seen;
  TlsSettings insecure;
  insecure.allowInsecure = true;
  out = run(id, insecure, "other.example", insecure_seen);
  ASSERT_TRUE(out.connected) << out.error;
  EXPECT_EQ(insecure_seen.sni, "other.example");
  EXPECT_EQ(out.reply, "reply:hello");
}

}  // namespace
}  // namespace kestrune::engine::transport
