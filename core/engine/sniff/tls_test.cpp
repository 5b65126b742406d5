#include "core/engine/sniff/tls.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <vector>

namespace kestrune::engine::sniff {
namespace {

// The first flight of a real TLS client (OpenSSL's, TLS 1.3 with key shares) for a server name.
std::vector<std::uint8_t> client_hello(const char* server_name) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL* ssl = SSL_new(ctx);
  BIO* in = BIO_new(BIO_s_mem());
  BIO* out = BIO_new(BIO_s_mem());
  SSL_set_bio(ssl, in, out);
  if (server_name) SSL_set_tlsext_host_name(ssl, server_name);
  SSL_set_connect_state(ssl);
  EXPECT_EQ(SSL_do_handshake(ssl), -1);  // waits for the server
  char* data = nullptr;
  long n = BIO_get_mem_data(out, &data);
  std::vector<std::uint8_t> hello(data, data + n);
  SSL_free(ssl);
  SSL_CTX_free(ctx);
  return hello;
}

// The same handshake message cut into records of at most size bytes.
std::vector<std::uint8_t> split_records(const std::vector<std::uint8_t>& one, std::size_t size) {
  std::vector<std::uint8_t> out;
  std::size_t body = one.size() - 5;
  for (std::size_t off = 0; off < body; off += size) {
    std::size_t n = std::min(size, body - off);
    out.insert(out.end(),
               {0x16, 0x03, 0x01, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
    out.insert(out.end(), one.begin() + 5 + off, one.begin() + 5 + off + n);
  }
  return out;
}

TEST(SniffTls, ReadsTheServerNameOfARealClientHello) {
  auto hello = client_hello("WWW.Example.com");
  ASSERT_GT(hello.size(), 100u);
  Outcome o = sniff_tls(hello);
  EXPECT_EQ(o.status, Status::found);
  EXPECT_EQ(o.name, "www.example.com");
  EXPECT_EQ(o.protocol, "tls");
  // Every proper prefix asks for more; nothing reads past what it was given.
  for (std::size_t n = 0; n < hello.size(); ++n) {
    EXPECT_EQ(sniff_tls(Bytes(hello).first(n)).status, Status::need_more) << n;
  }
  // One ClientHello over several records.
  auto split = split_records(hello, 50);
  EXPECT_EQ(sniff_tls(split).name, "www.example.com");
  EXPECT_EQ(sniff_tls(Bytes(split).first(split.size() - 1)).status, Status::need_more);
}

TEST(SniffTls, RefusesWhatIsNoNamedClientHello) {
  EXPECT_EQ(sniff_tls(client_hello(nullptr)).status, Status::no_match);
  auto hello = client_hello("example.com");
  auto wrong_type = hello;
  wrong_type[5] = 2;  // a ServerHello
  EXPECT_EQ(sniff_tls(wrong_type).status, Status::no_match);
  auto alert = hello;
  alert[0] = 0x15;
  EXPECT_EQ(sniff_tls(alert).status, Status::no_match);
  // A length inside the hello that overruns the message.
  auto broken = hello;
  broken[5 + 4 + 2 + 32] = 0xff;  // session id length
  EXPECT_EQ(sniff_tls(broken).status, Status::no_match);
  const std::uint8_t http[] = {'G', 'E', 'T', ' '};
  EXPECT_EQ(sniff_tls(http).status, Status::no_match);
  // A name that is an address is no domain.
  EXPECT_EQ(sniff_tls(client_hello("203.0.113.7")).status, Status::no_match);
}

}  // namespace
}  // namespace kestrune::engine::sniff
