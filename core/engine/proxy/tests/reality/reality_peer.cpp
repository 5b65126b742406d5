#include "core/engine/proxy/tests/reality/reality_peer.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <chrono>
#include <cstring>

#include "core/engine/transport/reality/handshake_codec.h"
#include "core/engine/transport/reality/reality_auth.h"
#include "core/engine/transport/reality/tls13_stream.h"

namespace kestrune::engine::testing::reality {

namespace tls13 = transport::tls13;

namespace {

unsigned be(View v, std::size_t at, int n) {
  unsigned out = 0;
  for (int i = 0; i < n; ++i) out = (out << 8) | v[at + std::size_t(i)];
  return out;
}

// Keeps a copy of every byte read, for the fallback, until told to stop.
class RecordingStream final : public Stream {
 public:
  explicit RecordingStream(StreamPtr inner) : inner_(std::move(inner)) {}
  asio::awaitable<Result<std::size_t>> read(asio::mutable_buffer buf) override {
    auto n = co_await inner_->read(buf);
    if (n && recording) {
      auto p = static_cast<const std::uint8_t*>(buf.data());
      seen.insert(seen.end(), p, p + *n);
    }
    co_return n;
  }
  asio::awaitable<Result<void>> write(asio::const_buffer buf) override {
    co_return co_await inner_->write(buf);
  }
  asio::awaitable<Result<void>> shutdown_write() override {
    co_return co_await inner_->shutdown_write();
  }
  void close() override { inner_->close(); }
  StreamPtr release() { return std::move(inner_); }

  bool recording = true;
  Bytes seen;

 private:
  StreamPtr inner_;
};

Bytes record(std::uint8_t type, View body) {
  Bytes out = {type, 3, 3, std::uint8_t(body.size() >> 8), std::uint8_t(body.size())};
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace

const Bytes* ParsedHello::extension(std::uint16_t type) const {
  for (const auto& [t, data] : extensions)
    if (t == type) return &data;
  return nullptr;
}

Result<ParsedHello> parse_client_hello(View m) {
  const Error bad("malformed client hello");
  ParsedHello h;
  h.message.assign(m.begin(), m.end());
  if (m.size() < 4 + 2 + 32 + 1 || m[0] != 1 || be(m, 1, 3) + 4 != m.size()) return bad;
  std::size_t p = 6;
  std::memcpy(h.random.data(), m.data() + p, 32);
  p += 32;
  std::size_t sid = m[p++];
  if (sid > 32 || p + sid + 2 > m.size()) return bad;
  h.session_id_offset = p;
  h.session_id.assign(m.begin() + std::ptrdiff_t(p), m.begin() + std::ptrdiff_t(p + sid));
  p += sid;
  std::size_t cs = be(m, p, 2);
  p += 2;
  if (p + cs + 1 > m.size() || cs % 2) return bad;
  for (std::size_t i = 0; i < cs; i += 2) h.cipher_suites.push_back(std::uint16_t(be(m, p + i, 2)));
  p += cs;
  std::size_t comp = m[p++];
  p += comp;
  if (p + 2 > m.size()) return bad;
  std::size_t ext_end = p + 2 + be(m, p, 2);
  p += 2;
  if (ext_end != m.size()) return bad;
  while (p < ext_end) {
    if (p + 4 > ext_end) return bad;
    std::uint16_t type = std::uint16_t(be(m, p, 2));
    std::size_t len = be(m, p + 2, 2);
    p += 4;
    if (p + len > ext_end) return bad;
    View data = m.subspan(p, len);
    h.extensions.emplace_back(type, Bytes(data.begin(), data.end()));
    if (type == 0x0033 && len >= 2) {
      std::size_t q = 2;
      while (q + 4 <= len) {
        std::uint16_t g = std::uint16_t(be(data, q, 2));
        std::size_t kl = be(data, q + 2, 2);
        if (q + 4 + kl > len) return bad;
        h.key_shares.emplace_back(g, Bytes(data.begin() + std::ptrdiff_t(q + 4),
                                           data.begin() + std::ptrdiff_t(q + 4 + kl)));
        q += 4 + kl;
      }
    }
    if (type == 0x0000 && len >= 5) {
      std::size_t nl = be(data, 3, 2);
      if (5 + nl <= len)
        h.server_name.assign(data.begin() + 5, data.begin() + std::ptrdiff_t(5 + nl));
    }
    p += len;
  }
  return h;
}

Result<Authenticated> authenticate(const ServerConfig& config, const ParsedHello& hello) {
  if (hello.session_id.size() != 32) return Error("no 32-byte session id");
  const Bytes* share = nullptr;
  for (const auto& [g, key] : hello.key_shares)
    if (g == tls13::group_x25519 && key.size() == 32) share = &key;
  if (!share) return Error("no x25519 share");
  auto shared = tls13::x25519(config.private_key, *share);
  if (!shared) return shared.error();
  Authenticated a;
  a.auth_key = transport::reality::auth_key(*shared, hello.random);
  if (!transport::reality::open_session_id(a.auth_key, hello.message, hello.session_id_offset,
                                           a.plaintext))
    return Error("session id doesn't authenticate");
  if (std::memcmp(a.plaintext.data(), config.min_client_version.data(), 3) < 0)
    return Error("client version too old");
  std::array<std::uint8_t, 8> sid{};
  std::memcpy(sid.data(), a.plaintext.data() + 8, 8);
  bool known = false;
  for (const auto& s : config.short_ids) known = known || s == sid;
  if (!known) return Error("unknown shortId");
  if (!config.server_names.empty()) {
    bool named = false;
    for (const auto& n : config.server_names) named = named || n == hello.server_name;
    if (!named) return Error("unknown server name");
  }
  return a;
}

TemporaryCertificate make_temporary_certificate(View auth_key) {
  TemporaryCertificate out;
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  X509* x = X509_new();
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), 0);
  ASN1_TIME* t = ASN1_TIME_new();
  ASN1_TIME_set_string(t, "00010101000000Z");
  X509_set1_notBefore(x, t);
  X509_set1_notAfter(x, t);
  ASN1_TIME_free(t);
  X509_set_pubkey(x, key);
  X509_sign(x, key, nullptr);
  unsigned char* der = nullptr;
  int n = i2d_X509(x, &der);
  out.der.assign(der, der + n);
  OPENSSL_free(der);
  std::array<std::uint8_t, 32> pub{};
  std::size_t pl = 32;
  EVP_PKEY_get_raw_public_key(key, pub.data(), &pl);
  out.private_key.resize(32);
  std::size_t sl = 32;
  EVP_PKEY_get_raw_private_key(key, out.private_key.data(), &sl);
  // The signature is the last 64 bytes of an ed25519 certificate; REALITY puts its HMAC there.
  Bytes mac = tls13::hmac(EVP_sha512(), auth_key, pub);
  std::memcpy(out.der.data() + out.der.size() - 64, mac.data(), 64);
  X509_free(x);
  EVP_PKEY_free(key);
  return out;
}

asio::awaitable<Result<Served>> accept(StreamPtr client, const ServerConfig& config) {
  auto recording = std::make_unique<RecordingStream>(std::move(client));
  RecordingStream& rec = *recording;
  Served served;
  auto fall_back = [&](std::string why) {
    served.raw = recording->release();
    served.consumed = std::move(rec.seen);
    served.why_fallback = std::move(why);
    return std::move(served);
  };
  tls13::RecordReader reader;
  tls13::HandshakeReader messages;
  std::optional<Bytes> hello_msg;
  while (!hello_msg) {
    auto r = co_await reader.next(rec);
    if (!r) co_return r.error();
    if (!*r) co_return Error("client left before its hello");
    if ((**r)[0] != 22) co_return fall_back("not a handshake");
    messages.add((**r).subspan(5));
    auto m = messages.next();
    if (!m) co_return fall_back("oversized hello");
    if (*m) hello_msg = std::move(**m);
  }
  auto hello = parse_client_hello(*hello_msg);
  if (!hello) co_return fall_back(hello.error().text());
  if (config.always_fall_back) co_return fall_back("configured to");
  auto auth = authenticate(config, *hello);
  if (!auth) co_return fall_back(auth.error().text());
  Bytes client_share;
  for (const auto& [g, key] : hello->key_shares)
    if (g == tls13::group_x25519) client_share = key;

  auto key = tls13::X25519Key::generate();
  auto shared = tls13::x25519(key.priv, client_share);
  if (!shared) co_return shared.error();
  Bytes sh;
  std::array<std::uint8_t, 32> random{};
  tls13::random_fill(random);
  sh = {3, 3};
  sh.insert(sh.end(), random.begin(), random.end());
  sh.push_back(32);
  sh.insert(sh.end(), hello->session_id.begin(), hello->session_id.end());
  Bytes tail = {0x13, 0x01, 0, 0, 46, 0, 0x2b, 0, 2, 3, 4, 0, 0x33, 0, 36, 0, 0x1d, 0, 32};
  sh.insert(sh.end(), tail.begin(), tail.end());
  sh.insert(sh.end(), key.pub.begin(), key.pub.end());
  Bytes sh_msg = tls13::handshake_message(tls13::msg_server_hello, sh);

  const auto suite = tls13::Suite::aes_128_gcm_sha256;
  tls13::Transcript transcript(tls13::suite_hash(suite));
  transcript.add(hello->message);
  transcript.add(sh_msg);
  tls13::KeySchedule ks;
  ks.md = tls13::suite_hash(suite);
  ks.set_handshake(*shared, transcript.hash());
  Bytes out = record(22, sh_msg);
  Bytes ccs = record(20, Bytes{1});
  out.insert(out.end(), ccs.begin(), ccs.end());

  Bytes flight;
  auto add = [&](std::uint8_t type, View body) {
    Bytes m = tls13::handshake_message(type, body);
    transcript.add(m);
    flight.insert(flight.end(), m.begin(), m.end());
  };
  add(tls13::msg_encrypted_extensions, Bytes{0, 0});
  auto cert = make_temporary_certificate(auth->auth_key);
  Bytes cert_body = {0};
  std::size_t list = cert.der.size() + 5;
  cert_body.push_back(std::uint8_t(list >> 16));
  cert_body.push_back(std::uint8_t(list >> 8));
  cert_body.push_back(std::uint8_t(list));
  cert_body.push_back(std::uint8_t(cert.der.size() >> 16));
  cert_body.push_back(std::uint8_t(cert.der.size() >> 8));
  cert_body.push_back(std::uint8_t(cert.der.size()));
  cert_body.insert(cert_body.end(), cert.der.begin(), cert.der.end());
  cert_body.push_back(0);
  cert_body.push_back(0);
  add(tls13::msg_certificate, cert_body);
  Bytes tbs = tls13::certificate_verify_input(transcript.hash());
  EVP_PKEY* sk =
      EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, cert.private_key.data(), 32);
  EVP_MD_CTX* mctx = EVP_MD_CTX_new();
  Bytes sig(64);
  std::size_t sig_len = 64;
  EVP_DigestSignInit(mctx, nullptr, nullptr, nullptr, sk);
  EVP_DigestSign(mctx, sig.data(), &sig_len, tbs.data(), tbs.size());
  EVP_MD_CTX_free(mctx);
  EVP_PKEY_free(sk);
  Bytes cv = {0x08, 0x07, 0, 64};
  cv.insert(cv.end(), sig.begin(), sig.end());
  add(tls13::msg_certificate_verify, cv);
  add(tls13::msg_finished, ks.finished(ks.server_handshake, transcript.hash()));
  ks.set_application(transcript.hash());
  Bytes client_finished = ks.finished(ks.client_handshake, transcript.hash());

  auto write_hs = tls13::RecordCipher::make(suite, ks.server_handshake, true);
  auto read_hs = tls13::RecordCipher::make(suite, ks.client_handshake, false);
  if (!write_hs || !read_hs) co_return Error("keys failed");
  write_hs->seal(22, flight, out);
  auto w = co_await rec.write(asio::buffer(out));
  if (!w) co_return w.error();
  for (;;) {
    auto r = co_await reader.next(rec);
    if (!r) co_return r.error();
    if (!*r) co_return Error("client left during the handshake");
    if ((**r)[0] == 20) continue;
    std::uint8_t type = 0;
    std::span<std::uint8_t> pt;
    if ((**r)[0] != 23 || !read_hs->open(**r, type, pt) || type != 22)
      co_return Error("bad client flight");
    Bytes want = tls13::handshake_message(tls13::msg_finished, client_finished);
    if (pt.size() != want.size() || std::memcmp(pt.data(), want.data(), want.size()) != 0)
      co_return Error("client finished doesn't verify");
    break;
  }
  auto read_app = tls13::RecordCipher::make(suite, ks.client_application, false);
  auto write_app = tls13::RecordCipher::make(suite, ks.server_application, true);
  if (!read_app || !write_app) co_return Error("keys failed");
  served.tls = std::make_unique<tls13::Tls13Stream>(recording->release(), std::move(reader),
                                                    std::move(*read_app), std::move(*write_app));
  co_return std::move(served);
}

}  // namespace kestrune::engine::testing::reality
