/*
 * Runs the client side of a REALITY handshake over an existing stream and hands back a TLS 1.3
 * stream. reality_connect settles the server name and drives a Handshake, which sends the hello
 * from make_hello and then reads the server's answer through next_message. The order is fixed: the
 * ServerHello yields the suite, the transcript and the handshake keys, those keys open the
 * encrypted flight, and the hash over that flight yields the application keys. A server that
 * proves the shared auth key gives a tunnel; one that completes as an ordinary site gives an error
 * once the handshake is finished.
 */
#include "core/engine/transport/reality/reality_client.h"

#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <chrono>
#include <cstring>

#include "core/common/quote.h"
#include "core/engine/transport/log_note.h"
#include "core/engine/transport/reality/certificate_check.h"
#include "core/engine/transport/reality/reality_auth.h"
#include "core/engine/transport/reality/tls13_stream.h"
#include "core/engine/transport/tls_trust.h"

namespace kestrune::engine::transport {

using tls13::Bytes;
using tls13::View;

Result<std::shared_ptr<RealityClientContext>> RealityClientContext::create(
    const RealitySettings& settings, const std::string& caFile) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx) return Error("reality: out of memory");
  // The context object owns ctx from here on, so the error return below frees it through the
  // destructor.
  std::shared_ptr<RealityClientContext> out(new RealityClientContext(settings, ctx));
  bool system = load_system_trust(ctx);
  // The CA file adds to the system roots already loaded into the same store and does not replace
  // them. An unreadable file fails creation, while an empty path skips this step.
  if (!caFile.empty() && SSL_CTX_load_verify_locations(ctx, caFile.c_str(), nullptr) != 1)
    return Error("reality: CA file " + quote(caFile) + " can't be read");
  (void)system;  // without any trust a real certificate just fails to verify, as it should
  const std::string& fp = settings.fingerprint;
  // An unlisted fingerprint is not an error. It is logged under a key that contains its name, so
  // two different names are reported separately, and an empty one passes silently.
  if (!fp.empty() && fp != "chrome" && fp != "edge" && fp != "random" && fp != "randomized")
    log_once("reality-fingerprint:" + fp, "reality: fingerprint " + quote(fp) +
                                              " isn't imitated; the hello is shaped like chrome's");
  return out;
}

RealityClientContext::~RealityClientContext() { SSL_CTX_free(trust_); }

namespace reality {

// Builds the hello first and seals the token into it afterwards, because the seal authenticates
// the whole message. A change to hello.message after this returns would make the server's check
// fail.
Result<SealedHello> make_hello(const RealitySettings& settings, const std::string& server_name,
                               std::uint32_t unix_time) {
  SealedHello out;
  // This one key pair serves two agreements: with the configured publicKey for the auth key here,
  // and with the server's key share for the TLS secrets in read_server_hello.
  out.key = tls13::X25519Key::generate();
  tls13::ClientHelloInput in;
  tls13::random_fill(in.random);
  in.server_name = server_name;
  in.alpn = {"h2", "http/1.1"};
  in.x25519_share = out.key.pub;
  // No private half is kept for this share, so read_server_hello has to refuse a server that
  // selects the hybrid group.
  in.hybrid_share = tls13::placeholder_hybrid_share();
  out.hello = tls13::build_chrome_hello(in);
  auto shared = tls13::x25519(out.key.priv, settings.publicKey);
  if (!shared) return Error("reality: the publicKey isn't usable: " + shared.error().text());
  // Must be the same random that went into the hello: its first 20 bytes salt the auth key and its
  // last 12 are the seal's nonce, and the server reads both from the message.
  out.auth_key = auth_key(*shared, in.random);
  auto plain = session_plaintext(settings.clientVersion, unix_time, settings.shortId);
  if (!seal_session_id(out.auth_key, plain, out.hello.message, out.hello.session_id_offset))
    return Error("reality: sealing the session id failed");
  return out;
}

}  // namespace reality

namespace {

// TLS record content types. 23 is also the outer type of an encrypted record, whose real type
// comes out of RecordCipher::open.
constexpr std::uint8_t record_ccs = 20, record_alert = 21, record_handshake = 22, record_data = 23;

const char* alert_text(unsigned code) {
  switch (code) {
    case 40:
      return "handshake failure";
    case 42:
      return "bad certificate";
    case 47:
      return "illegal parameter";
    case 70:
      return "protocol version";
    case 80:
      return "internal error";
    case 112:
      return "unrecognized name";
    default:
      return "alert";
  }
}

class Handshake {
 public:
  Handshake(Stream& inner, const RealityClientContext& ctx, std::string name)
      : inner_(inner), ctx_(ctx), name_(std::move(name)) {}

  // Takes owned by reference and moves from it only on success, so after a failure the caller
  // still holds the stream and can close it.
  asio::awaitable<Result<StreamPtr>> run(StreamPtr& owned) {
    auto now = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch());
    auto sealed = reality::make_hello(ctx_.settings(), name_, std::uint32_t(now.count()));
    if (!sealed) co_return sealed.error();
    hello_ = std::move(*sealed);
    // The record header is type, version 3.1 and a big-endian length. A message of 1800 bytes
    // (0x0708) gives the length bytes 7 and 8.
    Bytes record = {record_handshake, 3, 1, std::uint8_t(hello_.hello.message.size() >> 8),
                    std::uint8_t(hello_.hello.message.size())};
    record.insert(record.end(), hello_.hello.message.begin(), hello_.hello.message.end());
    auto w = co_await inner_.write(asio::buffer(record));
    if (!w) co_return Error::wrap("reality: ", w.error());

    auto sh = co_await read_server_hello();
    if (!sh) co_return sh.error();
    auto flight = co_await read_server_flight();
    if (!flight) co_return flight.error();

    // The client's flight: a compatibility ChangeCipherSpec and Finished.
    Bytes th = transcript_->hash();
    // The transcript now ends with the server's Finished, which is what the client's Finished must
    // cover. The key comes from the client's handshake secret, not the server's.
    Bytes verify = schedule_.finished(schedule_.client_handshake, th);
    Bytes out = {record_ccs, 3, 3, 0, 1, 1};
    auto write_hs = tls13::RecordCipher::make(suite_, schedule_.client_handshake, true);
    if (!write_hs) co_return write_hs.error();
    // seal appends to out, so the ChangeCipherSpec and the encrypted Finished leave in a single
    // write, in that order.
    if (!write_hs->seal(record_handshake, tls13::handshake_message(tls13::msg_finished, verify),
                        out))
      co_return Error("reality: sealing failed");
    w = co_await inner_.write(asio::buffer(out));
    if (!w) co_return Error::wrap("reality: ", w.error());
    // The application secrets were set at the end of read_server_flight. These ciphers start at
    // sequence number 0, separate from the handshake ones.
    auto read_app = tls13::RecordCipher::make(suite_, schedule_.server_application, false);
    auto write_app = tls13::RecordCipher::make(suite_, schedule_.client_application, true);
    if (!read_app || !write_app) co_return Error("reality: traffic keys failed");
    if (refusal_) {
      // A real site's handshake completes as a browser's would, and closes politely; it never
      // becomes a tunnel.
      Bytes bye;
      const std::uint8_t close_notify[] = {1, 0};
      if (write_app->seal(record_alert, close_notify, bye))
        (void)co_await inner_.write(asio::buffer(bye));
      co_return *refusal_;
    }
    // The reader moves into the stream instead of being made anew, so bytes it may already hold
    // past the handshake are not lost.
    co_return StreamPtr(std::make_unique<tls13::Tls13Stream>(
        std::move(owned), std::move(reader_), std::move(*read_app), std::move(*write_app)));
  }

 private:
  // The next handshake message of the unencrypted (false) or encrypted (true) phase.
  asio::awaitable<Result<Bytes>> next_message(bool encrypted) {
    // One record can carry several messages and one message can span several records, so messages_
    // is drained before another record is read. With encrypted set, read_hs_ must already exist.
    for (;;) {
      auto m = messages_.next();
      if (!m) co_return Error::wrap("reality: ", m.error());
      if (*m) co_return std::move(**m);
      auto rec = co_await reader_.next(inner_);
      if (!rec) co_return Error::wrap("reality: ", rec.error());
      if (!*rec) co_return Error("reality: the server closed the connection during the handshake");
      std::span<std::uint8_t> r = **rec;
      // A plaintext alert is recognized in both phases. Its 5-byte header is followed by the level
      // at index 5 and the description at index 6, hence the minimum of 7 bytes.
      if (r[0] == record_alert && r.size() >= 7)
        co_return Error(std::string("reality: the server refused the handshake (") +
                        alert_text(r[6]) + ")");
      // A compatibility ChangeCipherSpec carries nothing and is skipped, but only after the
      // ServerHello; before that it ends the handshake as an unexpected record.
      if (r[0] == record_ccs && encrypted) continue;
      if (!encrypted && r[0] == record_handshake) {
        messages_.add(r.subspan(5));
        continue;
      }
      if (!encrypted || r[0] != record_data)
        co_return Error("reality: unexpected record type " + std::to_string(r[0]) +
                        " during the handshake");
      std::uint8_t type = 0;
      std::span<std::uint8_t> pt;
      // Decrypts inside the reader's buffer, so pt points into r and is handed to messages_ before
      // the next record is read.
      if (!read_hs_->open(r, type, pt))
        co_return Error("reality: the server's handshake failed to authenticate");
      if (type == record_alert && pt.size() >= 2)
        co_return Error(std::string("reality: the server refused the handshake (") +
                        alert_text(pt[1]) + ")");
      if (type != record_handshake)
        co_return Error("reality: unexpected data during the handshake");
      messages_.add(pt);
    }
  }

  asio::awaitable<Result<void>> read_server_hello() {
    auto msg = co_await next_message(false);
    if (!msg) co_return msg.error();
    if ((*msg)[0] != tls13::msg_server_hello) co_return Error("reality: expected a server hello");
    auto sh = tls13::parse_server_hello(View(*msg).subspan(4));
    if (!sh) co_return Error::wrap("reality: ", sh.error());
    if (sh->retry_request)
      co_return Error("reality: the server asked for another key share; a REALITY server doesn't");
    if (sh->version != 0x0304) co_return Error("reality: the server doesn't speak TLS 1.3");
    const auto& sid = hello_.hello.message;
    // The comparison uses the sealed bytes, since make_hello has overwritten the zeroed session_id
    // in the message.
    if (sh->session_id.size() != 32 ||
        std::memcmp(sh->session_id.data(), sid.data() + hello_.hello.session_id_offset, 32) != 0)
      co_return Error("reality: the server didn't echo the session id");
    if (!tls13::known_suite(sh->suite))
      co_return Error("reality: the server chose an unknown cipher");
    if (sh->group == tls13::group_x25519_mlkem768)
      co_return Error(
          "reality: the server chose X25519MLKEM768, which this client offers for its shape only");
    if (sh->group != tls13::group_x25519 || sh->key_share.size() != 32)
      co_return Error("reality: the server chose an unsupported key exchange");
    suite_ = tls13::Suite(sh->suite);
    // The transcript can't start earlier because its hash depends on the chosen suite. Both hellos
    // are added whole, with their 4-byte headers, as TLS hashes them.
    transcript_.emplace(tls13::suite_hash(suite_));
    transcript_->add(hello_.hello.message);
    transcript_->add(*msg);
    auto shared = tls13::x25519(hello_.key.priv, sh->key_share);
    if (!shared) co_return Error::wrap("reality: ", shared.error());
    // md must be set before set_handshake, which uses it for each derivation. The hash taken here
    // covers exactly the ClientHello and ServerHello.
    schedule_.md = tls13::suite_hash(suite_);
    schedule_.set_handshake(*shared, transcript_->hash());
    auto rh = tls13::RecordCipher::make(suite_, schedule_.server_handshake, false);
    if (!rh) co_return rh.error();
    read_hs_.emplace(std::move(*rh));
    co_return ok();
  }

  asio::awaitable<Result<void>> read_server_flight() {
    auto ee = co_await next_message(true);
    if (!ee) co_return ee.error();
    if ((*ee)[0] != tls13::msg_encrypted_extensions)
      co_return Error("reality: expected encrypted extensions");
    transcript_->add(*ee);
    auto cert = co_await next_message(true);
    if (!cert) co_return cert.error();
    if ((*cert)[0] == tls13::msg_certificate_request)
      co_return Error("reality: the server asked for a client certificate: not a REALITY server");
    if ((*cert)[0] == tls13::msg_compressed_certificate)
      co_return Error("reality: the server sent a compressed certificate: " + quote(name_) +
                      " answered as a real TLS server, not REALITY");
    if ((*cert)[0] != tls13::msg_certificate) co_return Error("reality: expected a certificate");
    auto chain = tls13::parse_certificate(View(*cert).subspan(4));
    if (!chain) co_return Error::wrap("reality: ", chain.error());
    transcript_->add(*cert);
    // Only notes which kind of certificate this is. The verdict waits until the Finished has been
    // read, so that a real site's handshake can still be completed.
    auto temporary = reality::temporary_certificate_key((*chain)[0], hello_.auth_key);

    auto cv_msg = co_await next_message(true);
    if (!cv_msg) co_return cv_msg.error();
    if ((*cv_msg)[0] != tls13::msg_certificate_verify)
      co_return Error("reality: expected a certificate verify");
    auto cv = tls13::parse_certificate_verify(View(*cv_msg).subspan(4));
    if (!cv) co_return Error::wrap("reality: ", cv.error());
    // The signature covers the transcript up to and including Certificate, so the hash is taken
    // before the CertificateVerify itself is added.
    Bytes signed_input = tls13::certificate_verify_input(transcript_->hash());
    bool signature_good =
        tls13::verify_signature((*chain)[0], cv->scheme, cv->signature, signed_input);
    transcript_->add(*cv_msg);

    auto fin = co_await next_message(true);
    if (!fin) co_return fin.error();
    if ((*fin)[0] != tls13::msg_finished) co_return Error("reality: expected finished");
    // Covers everything up to CertificateVerify, so it too comes before its own message is added.
    // With SHA-256 the message must be 4 + 32 = 36 bytes, with SHA-384 it must be 52.
    Bytes expected = schedule_.finished(schedule_.server_handshake, transcript_->hash());
    bool finished_good = fin->size() == 4 + expected.size() &&
                         CRYPTO_memcmp(fin->data() + 4, expected.data(), expected.size()) == 0;
    transcript_->add(*fin);

    // A foreign certificate whose signature and Finished both hold sets refusal_ and still returns
    // ok, which lets run send the client's Finished before it reports the refusal. If either check
    // fails, the handshake stops here.
    if (!temporary) {
      if (!signature_good || !finished_good)
        co_return Error(
            "reality: the server's certificate is not REALITY's and its handshake "
            "doesn't verify");
      refusal_ = real_certificate(*chain);
      schedule_.set_application(transcript_->hash());
      co_return ok();
    }
    if (!signature_good)
      co_return Error("reality: the server's certificate verify signature is wrong");
    if (!finished_good) co_return Error("reality: the server's finished message is wrong");
    schedule_.set_application(transcript_->hash());
    co_return ok();
  }

  // The server answered as the site it borrows, not as REALITY: the key or the shortId did
  // not match, or the address is no REALITY server. Never a usable tunnel.
  Error real_certificate(const std::vector<Bytes>& chain) {
    // Both outcomes are errors. The chain check against the trust store and the name only decides
    // which explanation the user gets.
    auto verified = tls13::verify_chain(chain, SSL_CTX_get_cert_store(ctx_.trust()), name_);
    if (verified)
      return Error("reality: " + quote(name_) +
                   " answered with its real, valid certificate: the server didn't accept the "
                   "REALITY key or shortId");
    return Error("reality: the server's certificate is neither REALITY's nor valid for " +
                 quote(name_) + ": " + verified.error().text());
  }

  // Refers to the object that run's owned pointer holds. Moving that pointer into the new stream
  // does not move the object.
  Stream& inner_;
  const RealityClientContext& ctx_;
  std::string name_;
  reality::SealedHello hello_;
  tls13::RecordReader reader_;
  tls13::HandshakeReader messages_;
  tls13::Suite suite_ = tls13::Suite::aes_128_gcm_sha256;
  // Empty until the ServerHello names the suite; the same holds for read_hs_.
  std::optional<tls13::Transcript> transcript_;
  tls13::KeySchedule schedule_;
  std::optional<tls13::RecordCipher> read_hs_;
  std::optional<Error> refusal_;  // set when the server answered as a real site
};

}  // namespace

asio::awaitable<Result<StreamPtr>> reality_connect(StreamPtr inner,
                                                   std::shared_ptr<RealityClientContext> context,
                                                   const std::string& server_name) {
  // The configured name wins over the caller's. One trailing dot is dropped, so "example.com." is
  // sent and verified as "example.com".
  std::string name = context->settings().serverName;
  if (name.empty()) name = server_name;
  if (!name.empty() && name.back() == '.') name.pop_back();
  Handshake h(*inner, *context, name);
  auto s = co_await h.run(inner);
  // inner is null once run has moved it into the finished stream, and on failure it is still set
  // and gets closed here.
  if (!s && inner) inner->close();
  co_return s;
}

}  // namespace kestrune::engine::transport
