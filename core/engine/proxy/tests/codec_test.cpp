// Known-answer checks of the primitives and key derivations the protocols are built from.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

#include "core/engine/proxy/crypto.h"
#include "core/engine/proxy/server_settings.h"
#include "core/engine/proxy/shadowsocks_cipher.h"
#include "core/engine/proxy/shake128.h"
#include "core/engine/proxy/wire.h"

namespace kestrune::engine::proxy {
namespace {

std::string hex(crypto::Bytes b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (auto c : b) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

// Takes digits in pairs, so a trailing odd digit is dropped: "0b0" gives the single byte 0x0b.
std::vector<std::uint8_t> unhex(const std::string& h) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2)
    out.push_back(std::uint8_t(std::stoi(h.substr(i, 2), nullptr, 16)));
  return out;
}

// Cuts the 32 digits into groups of 8, 4, 4, 4 and 12. hex writes lowercase, so expected texts
// must be lowercase too.
std::string uuid_text(const Uuid& u) {
  std::string h = hex(u);
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) +
         "-" + h.substr(20);
}

TEST(Codec, ShakeStreamMatchesOpenSslOneShot) {
  // Our squeezing sponge against OpenSSL's fixed-length SHAKE128, across several blocks.
  std::vector<std::uint8_t> seed(16);
  // The last value, 15 * 17 + 3 = 258, wraps to 2, and the 16 seed bytes still all differ.
  for (int i = 0; i < 16; ++i) seed[i] = std::uint8_t(i * 17 + 3);
  std::vector<std::uint8_t> expected(1000);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_shake128(), nullptr);
  EVP_DigestUpdate(ctx, seed.data(), seed.size());
  EVP_DigestFinalXOF(ctx, expected.data(), expected.size());
  EVP_MD_CTX_free(ctx);
  crypto::Shake128 shake(seed);
  std::vector<std::uint8_t> got(1000);
  std::size_t pos = 0;
  // The first four steps add up to 168 and end exactly on a block boundary. The later 168 and 300
  // each start inside a block and cross into the next. Together they read 638 bytes and leave 362
  // for next16.
  for (std::size_t step : {2, 2, 1, 163, 2, 168, 300}) {
    shake.squeeze(got.data() + pos, step);
    pos += step;
  }
  while (pos < got.size()) {
    // next16 puts the earlier byte in the high half, so writing the high byte first restores
    // stream order.
    std::uint16_t v = shake.next16();
    got[pos++] = std::uint8_t(v >> 8);
    if (pos < got.size()) got[pos++] = std::uint8_t(v);
  }
  EXPECT_EQ(hex(got), hex(expected));
}

TEST(Codec, ChecksumsAndHashes) {
  EXPECT_EQ(crypto::crc32(crypto::bytes_of("123456789")), 0xCBF43926u);
  EXPECT_EQ(crypto::fnv1a32(crypto::bytes_of("")), 0x811C9DC5u);
  // One byte is enough to pin the order of operations: FNV-1a XORs before it multiplies, and the
  // reverse order gives another value.
  EXPECT_EQ(crypto::fnv1a32(crypto::bytes_of("a")), 0xE40C292Cu);
  EXPECT_EQ(hex(crypto::sha224(crypto::bytes_of("abc"))),
            "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7");
}

TEST(Codec, HkdfSha1MatchesRfc5869) {
  // RFC 5869, test case 4.
  auto ikm = unhex("0b0b0b0b0b0b0b0b0b0b0b");
  auto salt = unhex("000102030405060708090a0b0c");
  auto info = unhex("f0f1f2f3f4f5f6f7f8f9");
  // SHA-1 yields 20 bytes a round, so 42 bytes need three rounds with the last cut to 2.
  std::vector<std::uint8_t> okm(42);
  ASSERT_TRUE(crypto::hkdf_sha1(ikm, salt, std::string(info.begin(), info.end()), okm));
  EXPECT_EQ(hex(okm),
            "085a01ea1b10f36933068b56efa5ad81a4f14b822f5b091568a9cdd4f155fda2c22e422478d305f3f896");
}

TEST(Codec, ShadowsocksKeysMatchEvpBytesToKey) {
  // A 16-byte key needs one MD5 digest and a 32-byte key needs two, so the second size also covers
  // the chaining of digests.
  for (std::size_t size : {16u, 32u}) {
    std::string password = "feas-test-password";
    std::vector<std::uint8_t> expected(size), iv(16);
    const EVP_CIPHER* c = size == 16 ? EVP_aes_128_cbc() : EVP_aes_256_cbc();
    // The null salt and the count of 1 match what master_key computes. The cipher only sets the
    // key length here, and the IV is derived as well but not compared.
    EVP_BytesToKey(c, EVP_md5(), nullptr, reinterpret_cast<const unsigned char*>(password.data()),
                   int(password.size()), 1, expected.data(), iv.data());
    EXPECT_EQ(hex(shadowsocks::master_key(password, size)), hex(expected));
  }
  // The subkey is HKDF-SHA1 over the master key with the salt and "ss-subkey".
  auto master = shadowsocks::master_key("feas-test-password", 16);
  std::vector<std::uint8_t> salt(16, 0x42), expected(16);
  ASSERT_TRUE(crypto::hkdf_sha1(master, salt, "ss-subkey", expected));
  EXPECT_EQ(hex(shadowsocks::subkey(master, salt)), hex(expected));
  // Both sides of the check above go through hkdf_sha1, so it would still pass if that function
  // ignored the salt. This one would not.
  EXPECT_NE(hex(shadowsocks::subkey(master, std::vector<std::uint8_t>(16, 0x43))), hex(expected));
}

TEST(Codec, ShadowsocksMethodNames) {
  // The uppercase spelling covers the lowercasing in find_method.
  for (const char* name : {"aes-128-gcm", "AES-128-GCM", "aead_aes_128_gcm"})
    EXPECT_EQ(shadowsocks::find_method(name)->salt_size, 16u) << name;
  for (const char* name : {"aes-256-gcm", "chacha20-poly1305", "chacha20-ietf-poly1305"})
    EXPECT_EQ(shadowsocks::find_method(name)->salt_size, 32u) << name;
  // Names are compared whole, so "xchacha20-poly1305" is refused although it contains a supported
  // name.
  for (const char* name : {"2022-blake3-aes-128-gcm", "rc4-md5", "none", "xchacha20-poly1305"})
    EXPECT_FALSE(shadowsocks::find_method(name)) << name;
}

TEST(Codec, ShadowsocksNonceCountsLittleEndian) {
  shadowsocks::Nonce n;
  // 258 is 1 * 256 + 2: byte 0 wraps to zero on the 256th step and carries into byte 1, then two
  // more steps bring it to 2.
  for (int i = 0; i < 256 + 2; ++i) n.next();
  EXPECT_EQ(n.bytes[0], 2);
  EXPECT_EQ(n.bytes[1], 1);
  EXPECT_EQ(n.bytes[2], 0);
}

TEST(Codec, UserIdsAndTheirVersion5Mapping) {
  struct Row {
    const char* id;
    const char* uuid;
  };
  // Expected values computed with Python's uuid.uuid5(uuid.UUID(int=0), text).
  const Row rows[] = {
      {"a3482e88-686a-4a58-8126-99c9df64b7bf", "a3482e88-686a-4a58-8126-99c9df64b7bf"},
      {"A3482E88686A4A58812699C9DF64B7BF", "a3482e88-686a-4a58-8126-99c9df64b7bf"},
      {"example", "feb54431-301b-52bb-a6dd-e1e93e81bb9e"},
      {"feas-test-password", "a17f9bdf-13c4-520e-864f-637935f79358"},
      {"a", "35b65f33-a679-5e76-af3c-273ea349ede4"},
      {"\xe4\xbd\xa0\xe5\xa5\xbd", "1f2e43f0-4964-517d-88f6-83d6c116af11"},
  };
  // The first two rows must give the same UUID, so neither case nor dashes may matter. The other
  // ids are not UUIDs and must map to version 5 values, the last one from UTF-8 bytes outside
  // ASCII.
  for (const auto& row : rows) {
    auto u = parse_user_id(row.id, "vless");
    ASSERT_TRUE(u) << row.id;
    EXPECT_EQ(uuid_text(*u), row.uuid) << row.id;
  }
  EXPECT_FALSE(parse_user_id("", "vless"));
  EXPECT_FALSE(parse_user_id(std::string(31, 'x'), "vless"));
  // One bad digit in an id of UUID length must be an error, not a reason to map it as plain text.
  EXPECT_FALSE(parse_user_id("a3482e88-686a-4a58-8126-99c9df64b7bz", "vless"));
}

TEST(Codec, AddressForms) {
  std::vector<std::uint8_t> out;
  ASSERT_TRUE(write_socks_address(out, Address::of_domain("example.com"), 443));
  // 03 marks a domain, 0b is its length of 11, and port 443 follows as 01bb.
  EXPECT_EQ(hex(out), "030b" + hex(crypto::bytes_of("example.com")) + "01bb");
  out.clear();
  ASSERT_TRUE(write_port_address(out, Address::of_ip(asio::ip::make_address("10.1.2.3")), 80));
  // This form puts the port first: 0050 is 80, then type 01 and the four IPv4 bytes.
  EXPECT_EQ(hex(out), "0050010a010203");
  out.clear();
  ASSERT_TRUE(write_port_address(out, Address::of_ip(asio::ip::make_address("::1")), 53));
  // IPv6 has type 03 in this form but 04 in the SOCKS form parsed below, so the two type codes
  // can't be swapped.
  EXPECT_EQ(hex(out), "003503" + std::string(30, '0') + "01");
  // The length has a single byte, so 255 is the longest domain that fits.
  EXPECT_FALSE(write_socks_address(out, Address::of_domain(std::string(256, 'a')), 1));

  std::vector<std::uint8_t> in = unhex(
      "04"
      "20010db8000000000000000000000001"
      "1f90"
      "ff");
  Destination d;
  auto n = parse_socks_address(in.data(), in.size(), d);
  ASSERT_TRUE(n);
  // One type byte, 16 address bytes and 2 port bytes make 19. The trailing ff must stay uncounted,
  // since it belongs to whatever follows the address.
  EXPECT_EQ(*n, 19u);
  EXPECT_EQ(d.address.ip.to_string(), "2001:db8::1");
  EXPECT_EQ(d.port, 8080);
  // Short input asks for more; an unknown type is an error.
  EXPECT_EQ(*parse_socks_address(in.data(), 10, d), 0u);
  in = unhex("030461626364");
  // The domain "abcd" is complete here but its port hasn't arrived, so this too counts as short
  // input.
  EXPECT_EQ(*parse_socks_address(in.data(), in.size(), d), 0u);
  in = unhex("07000000");
  EXPECT_FALSE(parse_socks_address(in.data(), in.size(), d));
}

}  // namespace
}  // namespace kestrune::engine::proxy
