// The VMess outbound sends the AEAD header: the first 16 bytes are an AuthID that decrypts with
// the key derived from the user id, carrying the current time and a valid CRC, and the header
// behind it opens with the derived keys. The derivation is written out again here on its own.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <chrono>
#include <cstring>
#include <functional>

#include "core/engine/proxy/crypto.h"
#include "core/engine/proxy/protocols.h"
#include "core/engine/transport/tests/memory_stream.h"

namespace kestrune::engine::proxy {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// HMAC reports the length through n, which goes unused because SHA-256 gives 32 bytes whatever the
// input.
Bytes hmac256(const Bytes& key, const Bytes& msg) {
  Bytes out(32);
  unsigned int n = 0;
  HMAC(EVP_sha256(), key.data(), int(key.size()), msg.data(), msg.size(), out.data(), &n);
  return out;
}

// HMAC over an arbitrary hash function with a 64-byte block.
Bytes hmac_over(const std::function<Bytes(const Bytes&)>& h, Bytes key, const Bytes& msg) {
  // HMAC fills a short key up to the block with zeros. A key above 64 bytes would be cut here
  // instead of hashed first, so path elements have to stay within 64 bytes; the labels, AuthID and
  // nonce used below do.
  key.resize(64, 0);
  Bytes inner, outer;
  for (auto b : key) inner.push_back(b ^ 0x36);
  for (auto b : key) outer.push_back(b ^ 0x5c);
  inner.insert(inner.end(), msg.begin(), msg.end());
  Bytes ih = h(inner);
  outer.insert(outer.end(), ih.begin(), ih.end());
  return h(outer);
}

// Starts from an HMAC keyed with a fixed label and wraps it once for each path element, so the
// last element keys the outermost layer. A layer calls the one below it twice: a path of three
// elements runs the base HMAC 2 * 2 * 2 = 8 times.
Bytes vmess_kdf(const Bytes& key, const std::vector<Bytes>& path) {
  std::function<Bytes(const Bytes&)> h = [](const Bytes& m) {
    return hmac256(text("VMess AEAD KDF"), m);
  };
  for (const auto& p : path) {
    // The lambda needs its own copy of the layer below. Capturing h by reference would make it
    // call itself without end.
    auto prev = h;
    h = [prev, p](const Bytes& m) { return hmac_over(prev, p, m); };
  }
  return h(key);
}

Bytes md5(const Bytes& in) {
  Bytes out(16);
  unsigned int n = 0;
  EVP_Digest(in.data(), in.size(), out.data(), &n, EVP_md5(), nullptr);
  return out;
}

// Expects the ciphertext with its 16-byte tag at the end, so n must be at least 16 or n - 16 wraps
// around. The plaintext is already in out before the tag is checked, so out counts only when the
// result is true.
bool aes_gcm_open(const Bytes& key, const Bytes& nonce, const Bytes& aad, const std::uint8_t* in,
                  std::size_t n, Bytes& out) {
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  out.resize(n - 16);
  int len = 0;
  // The additional data goes in with a null output, before the ciphertext, and the tag must be set
  // before the final call, which compares it. No IV length is set because GCM's default of 12
  // bytes is what the callers derive.
  bool ok = EVP_DecryptInit_ex(c, EVP_aes_128_gcm(), nullptr, key.data(), nonce.data()) == 1 &&
            EVP_DecryptUpdate(c, nullptr, &len, aad.data(), int(aad.size())) == 1 &&
            EVP_DecryptUpdate(c, out.data(), &len, in, int(n - 16)) == 1 &&
            EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_AEAD_SET_TAG, 16,
                                const_cast<std::uint8_t*>(in + n - 16)) == 1 &&
            EVP_DecryptFinal_ex(c, out.data() + len, &len) == 1;
  EVP_CIPHER_CTX_free(c);
  return ok;
}

// Gives the outbound one end of an in-memory pipe and hands the other end to the test, which can
// then read the exact bytes a server would receive.
class CapturingDialer final : public SystemDialer {
 public:
  CapturingDialer(asio::any_io_executor ex, std::unique_ptr<testing::MemoryStream>* server_end)
      : ex_(ex), server_end_(server_end) {}
  asio::awaitable<Result<StreamPtr>> connect(const Address&, std::uint16_t) override {
    auto [client, server] = testing::memory_pipe(ex_);
    *server_end_ = std::move(server);
    co_return StreamPtr(std::move(client));
  }
  asio::awaitable<Result<PacketConnPtr>> open_udp() override { co_return Error("no udp"); }

 private:
  asio::any_io_executor ex_;
  std::unique_ptr<testing::MemoryStream>* server_end_;
};

TEST(VmessHeader, IsTheAeadHeader) {
  const std::string id = "a3482e88-686a-4a58-8126-99c9df64b7bf";
  // Declared first, so it is destroyed last, after the streams and the outbound that hold its
  // executor.
  asio::io_context io;
  std::unique_ptr<testing::MemoryStream> server;
  OutboundEnv env;
  env.executor = io.get_executor();
  env.dialer = [&](const SockOpt&) {
    return std::make_unique<CapturingDialer>(io.get_executor(), &server);
  };
  OutboundConfig cfg;
  cfg.tag = "proxy";
  cfg.protocol = "vmess";
  cfg.settings = nlohmann::json::parse(R"({"vnext":[{"address":"192.0.2.1","port":443,
      "users":[{"id":")" + id + R"(","alterId":0,"security":"aes-128-gcm"}]}]})");
  auto out = make_vmess_outbound(cfg, env);
  ASSERT_TRUE(out) << out.error().text();

  StreamPtr stream;
  // The closure is kept in a variable because the coroutine reaches its captures through it until
  // io.run() returns. Failures use EXPECT inside, since ASSERT expands to a plain return, which a
  // coroutine can't contain.
  auto dial = [&]() -> asio::awaitable<void> {
    Destination to{Network::tcp, Address::of_domain("example.com"), 8443};
    auto s = co_await (*out)->dial(to);
    EXPECT_TRUE(s) << s.error().text();
    if (s) stream = std::move(*s);
  };
  asio::co_spawn(io, dial(), asio::detached);
  io.run();
  ASSERT_TRUE(stream && server);
  const std::string& wire = server->pending_in();
  // The fixed parts: 16 bytes of AuthID, 18 of sealed length (2 and a 16-byte tag), 8 of nonce and
  // the 16-byte tag of the header.
  ASSERT_GT(wire.size(), 16u + 18 + 8 + 16);
  auto p = reinterpret_cast<const std::uint8_t*>(wire.data());

  // cmdKey = MD5(id bytes ‖ the VMess salt); AuthID key = KDF16(cmdKey, "AES Auth ID Encryption").
  Bytes uuid = {0xa3, 0x48, 0x2e, 0x88, 0x68, 0x6a, 0x4a, 0x58,
                0x81, 0x26, 0x99, 0xc9, 0xdf, 0x64, 0xb7, 0xbf};
  Bytes salted = uuid;
  for (char c : std::string("c48619fe-8f02-49e0-b9e9-edf763e17e21"))
    salted.push_back(std::uint8_t(c));
  Bytes cmd = md5(salted);
  Bytes auth_key = vmess_kdf(cmd, {text("AES Auth ID Encryption")});
  // The derivation gives 32 bytes, of which AES-128 takes the first 16.
  auth_key.resize(16);

  std::uint8_t plain[16];
  int len = 0;
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  EVP_DecryptInit_ex(c, EVP_aes_128_ecb(), nullptr, auth_key.data(), nullptr);
  // With padding on, OpenSSL would hold back the only block as a possible last one and plain would
  // stay unfilled.
  EVP_CIPHER_CTX_set_padding(c, 0);
  EVP_DecryptUpdate(c, plain, &len, p, 16);
  EVP_CIPHER_CTX_free(c);

  std::int64_t t = 0;
  // The time is the first 8 bytes in big-endian order.
  for (int i = 0; i < 8; ++i) t = (t << 8) | plain[i];
  std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  EXPECT_LE(std::llabs(now - t), 5) << "AuthID time " << t << ", now " << now;
  std::uint32_t crc =
      (std::uint32_t(plain[12]) << 24) | (plain[13] << 16) | (plain[14] << 8) | plain[15];
  EXPECT_EQ(crc, crypto::crc32({plain, 12})) << "the AuthID's CRC does not match";

  // The sealed length and header open with keys derived over (cmdKey, AuthID, nonce).
  Bytes auth_id(p, p + 16), nonce(p + 34, p + 42);
  auto derive = [&](const char* label, std::size_t n) {
    Bytes k = vmess_kdf(cmd, {text(label), auth_id, nonce});
    k.resize(n);
    return k;
  };
  Bytes length;
  ASSERT_TRUE(aes_gcm_open(derive("VMess Header AEAD Key_Length", 16),
                           derive("VMess Header AEAD Nonce_Length", 12), auth_id, p + 16, 18,
                           length));
  // This counts the plaintext only; the tag adds another 16 bytes on the wire.
  std::size_t header_size = (length[0] << 8) | length[1];
  ASSERT_EQ(wire.size(), 42 + header_size + 16) << "the header should go out alone, before data";
  Bytes header;
  ASSERT_TRUE(aes_gcm_open(derive("VMess Header AEAD Key", 16),
                           derive("VMess Header AEAD Nonce", 12), auth_id, p + 42, header_size + 16,
                           header));
  EXPECT_EQ(header[0], 1);             // version
  EXPECT_EQ(header[34] & 0x01, 0x01);  // chunk stream
  EXPECT_EQ(header[35] & 0x0F, 3);     // AES-128-GCM
  EXPECT_EQ(header[37], 1);            // TCP
  // The port is big-endian: 0x20 0xFB is 32 * 256 + 251 = 8443.
  EXPECT_EQ((header[38] << 8) | header[39], 8443);
  EXPECT_EQ(header[40], 2);  // a domain
  EXPECT_EQ(std::string(header.begin() + 42, header.begin() + 42 + header[41]), "example.com");
  std::size_t padding = header[35] >> 4;
  // 42 bytes come before the name, 11 are "example.com", the high four bits of byte 35 give 0 to
  // 15 bytes of padding, and a 4-byte checksum over all of it ends the header.
  ASSERT_EQ(header.size(), 42 + 11 + padding + 4);
  std::uint32_t fnv = 0;
  for (int i = 0; i < 4; ++i) fnv = (fnv << 8) | header[header.size() - 4 + i];
  EXPECT_EQ(fnv, crypto::fnv1a32({header.data(), header.size() - 4}));
}

}  // namespace
}  // namespace kestrune::engine::proxy
