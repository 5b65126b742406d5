/*
 * Builds and parses TLS 1.3 handshake messages as plain byte strings, with no socket or key
 * schedule of its own. Writer appends fields and patches lengths afterwards; Reader walks a view
 * and reports a short read as false, which the parsers turn into an error. Outgoing, the
 * ClientHello gathers its extensions in a list, shuffles them and then serialises them between two
 * GREASE entries. Incoming, HandshakeReader cuts the stream into whole messages with their header,
 * while the parse functions expect a body without the 4-byte header.
 */
#include "core/engine/transport/reality/handshake_codec.h"

#include <algorithm>
#include <asio/ip/address.hpp>
#include <cstring>
#include <functional>

namespace kestrune::engine::transport::tls13 {

namespace {

// Appends big-endian fields; length prefixes are patched when their block closes.
class Writer {
 public:
  // Holds a reference, so the buffer must outlive the Writer, and other code may append to the
  // same buffer between calls.
  explicit Writer(Bytes& out) : out_(out) {}
  void u8(unsigned v) { out_.push_back(std::uint8_t(v)); }
  void u16(unsigned v) {
    u8(v >> 8);
    u8(v);
  }
  void bytes(View b) { out_.insert(out_.end(), b.begin(), b.end()); }
  void text(const std::string& s) { out_.insert(out_.end(), s.begin(), s.end()); }
  // Opens a block with a length prefix of n bytes; close() fills it in.
  std::size_t open(int n) {
    std::size_t at = out_.size();
    out_.insert(out_.end(), std::size_t(n), 0);
    return at;
  }
  // Takes the position from open() and the same n. With open(2) at offset 10 and three bytes
  // written, the size is 15, so len is 15 - 10 - 2 = 3 and the prefix becomes 00 03. Positions
  // rather than pointers are kept because the vector may reallocate. A length too big for n bytes
  // would lose its high bits.
  void close(std::size_t at, int n) {
    std::size_t len = out_.size() - at - std::size_t(n);
    for (int i = 0; i < n; ++i) out_[at + std::size_t(i)] = std::uint8_t(len >> (8 * (n - 1 - i)));
  }
  std::size_t size() const { return out_.size(); }

 private:
  Bytes& out_;
};

// Reads big-endian fields; every read is checked.
class Reader {
 public:
  explicit Reader(View v) : v_(v) {}
  bool u8(unsigned& out) {
    if (left() < 1) return false;
    out = v_[pos_++];
    return true;
  }
  bool u16(unsigned& out) {
    if (left() < 2) return false;
    out = (unsigned(v_[pos_]) << 8) | v_[pos_ + 1];
    pos_ += 2;
    return true;
  }
  bool u24(std::size_t& out) {
    if (left() < 3) return false;
    out = (std::size_t(v_[pos_]) << 16) | (std::size_t(v_[pos_ + 1]) << 8) | v_[pos_ + 2];
    pos_ += 3;
    return true;
  }
  // out points into the input rather than copying it, so it is valid only as long as the input is.
  // Comparing n with what is left, instead of adding it to pos_, avoids overflow.
  bool take(std::size_t n, View& out) {
    if (left() < n) return false;
    out = v_.subspan(pos_, n);
    pos_ += n;
    return true;
  }
  std::size_t left() const { return v_.size() - pos_; }

 private:
  View v_;
  std::size_t pos_ = 0;
};

// Makes a GREASE value, two equal bytes ending in the nibble a: seed 0x3c gives 0x3a and so
// 0x3a3a.
std::uint16_t grease(std::uint8_t seed) {
  unsigned v = (seed & 0xf0) | 0x0a;
  return std::uint16_t((v << 8) | v);
}

bool is_ip_literal(const std::string& name) {
  asio::error_code ec;
  (void)asio::ip::make_address(name, ec);
  return !ec;
}

using Extension = std::pair<std::uint16_t, Bytes>;

// The body is written to its own buffer, without type and length, so that the extensions can be
// reordered before they are serialised.
Extension extension(std::uint16_t type, const std::function<void(Writer&)>& body) {
  Bytes b;
  Writer w(b);
  body(w);
  return {type, std::move(b)};
}

}  // namespace

Bytes placeholder_hybrid_share() {
  Bytes share;
  share.reserve(mlkem768_share_size);
  // 3 x 256 coefficients below q = 3329, two to every three bytes (FIPS 203 ByteEncode12).
  std::array<std::uint8_t, 2 * 768> raw{};
  random_fill(raw);
  // Takes four random bytes for two 12-bit values and packs them into three bytes, low bits first.
  // With a = 0x123 and b = 0x456 the output is 23 61 45. The 768 coefficients give 1152 bytes; the
  // 32 bytes of rho and the 32 of X25519 bring the share to 1216.
  for (std::size_t i = 0; i < 768; i += 2) {
    unsigned a = ((unsigned(raw[2 * i]) << 8) | raw[2 * i + 1]) % 3329;
    unsigned b = ((unsigned(raw[2 * i + 2]) << 8) | raw[2 * i + 3]) % 3329;
    share.push_back(std::uint8_t(a));
    share.push_back(std::uint8_t((a >> 8) | (b << 4)));
    share.push_back(std::uint8_t(b >> 4));
  }
  std::array<std::uint8_t, 32> rho{};
  random_fill(rho);
  share.insert(share.end(), rho.begin(), rho.end());
  X25519Key k = X25519Key::generate();
  share.insert(share.end(), k.pub.begin(), k.pub.end());
  return share;
}

ClientHello build_chrome_hello(const ClientHelloInput& in) {
  std::array<std::uint8_t, 8> seeds{};
  random_fill(seeds);
  const std::uint16_t g_cipher = grease(seeds[0]), g_group = grease(seeds[1]),
                      g_version = grease(seeds[2]), g_first = grease(seeds[3]);
  std::uint16_t g_last = grease(seeds[4]);
  // An extension type may appear only once in a hello. The xor flips one bit in both bytes, so
  // 0x3a3a becomes 0x2a2a, which still has the GREASE form.
  if (g_last == g_first) g_last ^= 0x1010;

  std::vector<Extension> middle;
  middle.push_back(extension(0x002b, [&](Writer& w) {  // supported_versions
    w.u8(6);
    w.u16(g_version);
    w.u16(0x0304);
    w.u16(0x0303);
  }));
  middle.push_back(extension(0x000b, [](Writer& w) {  // ec_point_formats: uncompressed
    w.u8(1);
    w.u8(0);
  }));
  middle.push_back(extension(0xff01, [](Writer& w) { w.u8(0); }));  // renegotiation_info
  middle.push_back(extension(0x0023, [](Writer&) {}));              // session_ticket
  middle.push_back(extension(0x0017, [](Writer&) {}));              // extended_master_secret
  middle.push_back(extension(0x0005, [](Writer& w) {                // status_request: OCSP
    w.u8(1);
    w.u16(0);
    w.u16(0);
  }));
  middle.push_back(extension(0x002d, [](Writer& w) {  // psk_key_exchange_modes: psk_dhe_ke
    w.u8(1);
    w.u8(1);
  }));
  middle.push_back(extension(0x0033, [&](Writer& w) {  // key_share
    auto list = w.open(2);
    w.u16(g_group);
    w.u16(1);
    // The GREASE group carries a single zero byte as its share, and g_group is listed again in
    // supported_groups, since a share must belong to an offered group.
    w.u8(0);
    if (!in.hybrid_share.empty()) {
      w.u16(group_x25519_mlkem768);
      w.u16(unsigned(in.hybrid_share.size()));
      w.bytes(in.hybrid_share);
    }
    w.u16(group_x25519);
    w.u16(32);
    w.bytes(in.x25519_share);
    w.close(list, 2);
  }));
  middle.push_back(extension(0x0012, [](Writer&) {}));  // signed_certificate_timestamp
  middle.push_back(extension(0xfe0d, [&](Writer& w) {   // encrypted_client_hello, GREASE
    static constexpr unsigned payloads[] = {144, 176, 208, 240};
    // One random block serves three fields: byte 0 is the config id, bytes 1 to 32 the
    // encapsulated key, and the rest the payload. It is sized for the longest payload, 240 bytes,
    // of which the first n are sent.
    Bytes random(1 + 32 + 240);
    random_fill(random);
    w.u8(0);   // outer
    w.u16(1);  // HKDF-SHA256
    w.u16(1);  // AES-128-GCM
    w.u8(random[0]);
    w.u16(32);
    w.bytes(View(random).subspan(1, 32));
    unsigned n = payloads[seeds[5] % 4];
    w.u16(n);
    w.bytes(View(random).subspan(33, n));
  }));
  if (!in.alpn.empty()) {
    middle.push_back(extension(0x0010, [&](Writer& w) {  // ALPN
      auto list = w.open(2);
      // Each protocol name has a one-byte length, so names must be 1 to 255 bytes long.
      for (const auto& p : in.alpn) {
        w.u8(unsigned(p.size()));
        w.text(p);
      }
      w.close(list, 2);
    }));
  }
  if (!in.server_name.empty() && !is_ip_literal(in.server_name)) {
    middle.push_back(extension(0x0000, [&](Writer& w) {  // server_name
      auto list = w.open(2);
      w.u8(0);
      w.u16(unsigned(in.server_name.size()));
      w.text(in.server_name);
      w.close(list, 2);
    }));
  }
  middle.push_back(extension(0x001b, [](Writer& w) {  // compress_certificate: brotli
    w.u8(2);
    w.u16(2);
  }));
  middle.push_back(extension(0x000a, [&](Writer& w) {  // supported_groups
    auto list = w.open(2);
    w.u16(g_group);
    // The hybrid group is offered only together with its share, matching the key_share extension
    // above.
    if (!in.hybrid_share.empty()) w.u16(group_x25519_mlkem768);
    w.u16(group_x25519);
    w.u16(0x0017);
    w.u16(0x0018);
    w.close(list, 2);
  }));
  if (!in.alpn.empty()) {
    middle.push_back(extension(0x44cd, [](Writer& w) {  // application_settings (ALPS): h2
      auto list = w.open(2);
      w.u8(2);
      w.text("h2");
      w.close(list, 2);
    }));
  }
  middle.push_back(extension(0x000d, [](Writer& w) {  // signature_algorithms
    static constexpr std::uint16_t schemes[] = {0x0403, 0x0804, 0x0401, 0x0503,
                                                0x0805, 0x0501, 0x0806, 0x0601};
    auto list = w.open(2);
    for (auto s : schemes) w.u16(s);
    w.close(list, 2);
  }));
  // Chrome sends its extensions in a random order, GREASE first and last.
  for (std::size_t i = middle.size() - 1; i > 0; --i) {
    std::array<std::uint8_t, 2> r{};
    random_fill(r);
    // This is a Fisher-Yates step: j runs from 0 to i inclusive, so an entry may stay where it is.
    // The list is never empty here, because most extensions are added unconditionally, so size() -
    // 1 doesn't wrap.
    std::size_t j = ((std::size_t(r[0]) << 8) | r[1]) % (i + 1);
    std::swap(middle[i], middle[j]);
  }

  ClientHello out;
  Bytes& m = out.message;
  Writer w(m);
  w.u8(msg_client_hello);
  auto body = w.open(3);
  w.u16(0x0303);
  w.bytes(in.random);
  w.u8(32);
  // The offset counts from the start of the message, header included: 4 + 2 + 32 + 1 = 39. Code
  // that seals the session id in place depends on it.
  out.session_id_offset = w.size();
  w.bytes(in.session_id);
  static constexpr std::uint16_t suites[] = {0x1301, 0x1302, 0x1303, 0xc02b, 0xc02f,
                                             0xc02c, 0xc030, 0xcca9, 0xcca8, 0xc013,
                                             0xc014, 0x009c, 0x009d, 0x002f, 0x0035};
  auto cs = w.open(2);
  w.u16(g_cipher);
  for (auto s : suites) w.u16(s);
  w.close(cs, 2);
  w.u8(1);
  w.u8(0);
  auto exts = w.open(2);
  w.u16(g_first);
  w.u16(0);
  for (const auto& [type, data] : middle) {
    w.u16(type);
    w.u16(unsigned(data.size()));
    w.bytes(data);
  }
  w.u16(g_last);
  w.u16(1);
  w.u8(0);
  // BoringSSL pads hellos of 256..511 bytes to 512 (a middlebox bug workaround).
  std::size_t unpadded = m.size();
  if (unpadded > 0xff && unpadded < 0x200) {
    // The open length prefixes already occupy their bytes, so m.size() is the real length. The
    // padding extension has a 4-byte header of its own: at 500 bytes pad is 12, then 8, and 500 +
    // 4 + 8 = 512. At 510 there is no room for that, so one byte of padding is used and the hello
    // ends at 515.
    std::size_t pad = 0x200 - unpadded;
    pad = pad >= 4 + 1 ? pad - 4 : 1;
    w.u16(0x0015);
    w.u16(unsigned(pad));
    m.insert(m.end(), pad, 0);
  }
  // Both blocks are closed only after the padding, so that their lengths include it.
  w.close(exts, 2);
  w.close(body, 3);
  return out;
}

Result<ServerHello> parse_server_hello(View body) {
  static constexpr std::uint8_t hrr_random[32] = {0xCF, 0x21, 0xAD, 0x74, 0xE5, 0x9A, 0x61, 0x11,
                                                  0xBE, 0x1D, 0x8C, 0x02, 0x1E, 0x65, 0xB8, 0x91,
                                                  0xC2, 0xA2, 0x11, 0x16, 0x7A, 0xBB, 0x8C, 0x5E,
                                                  0x07, 0x9E, 0x09, 0xE2, 0xC8, 0xA8, 0x33, 0x9C};
  const Error bad("tls: malformed server hello");
  Reader r(body);
  ServerHello sh;
  unsigned legacy = 0, sid_len = 0, suite = 0, compression = 0;
  View random, sid;
  if (!r.u16(legacy) || !r.take(32, random) || !r.u8(sid_len) || sid_len > 32 ||
      !r.take(sid_len, sid) || !r.u16(suite) || !r.u8(compression))
    return bad;
  std::copy(random.begin(), random.end(), sh.random.begin());
  sh.session_id.assign(sid.begin(), sid.end());
  sh.suite = std::uint16_t(suite);
  // A HelloRetryRequest has the same message type as a ServerHello and is told apart only by this
  // fixed random value.
  sh.retry_request = std::memcmp(random.data(), hrr_random, 32) == 0;
  if (r.left() == 0) return sh;  // no extensions: TLS 1.2 or older
  unsigned ext_len = 0;
  View exts;
  if (!r.u16(ext_len) || !r.take(ext_len, exts) || r.left() != 0) return bad;
  Reader e(exts);
  // Unknown extensions are skipped. If a known one is repeated, the last one wins.
  while (e.left() > 0) {
    unsigned type = 0, len = 0;
    View data;
    if (!e.u16(type) || !e.u16(len) || !e.take(len, data)) return bad;
    Reader d(data);
    if (type == 0x002b) {
      unsigned v = 0;
      if (!d.u16(v) || d.left() != 0) return bad;
      sh.version = std::uint16_t(v);
    } else if (type == 0x0033) {
      unsigned group = 0, klen = 0;
      View key;
      if (!d.u16(group)) return bad;
      // A HelloRetryRequest names only the group, so a key_share that ends after two bytes is
      // accepted and leaves the key empty. The caller must check the key's length before using it.
      if (d.left() > 0 && (!d.u16(klen) || !d.take(klen, key) || d.left() != 0)) return bad;
      sh.group = std::uint16_t(group);
      sh.key_share.assign(key.begin(), key.end());
    }
  }
  return sh;
}

void HandshakeReader::add(View bytes) { buf_.insert(buf_.end(), bytes.begin(), bytes.end()); }

Result<std::optional<Bytes>> HandshakeReader::next() {
  // An empty optional means that more bytes are needed, which is not an error; the partial message
  // stays in buf_ for the next add().
  if (buf_.size() < 4) return std::optional<Bytes>();
  std::size_t len = (std::size_t(buf_[1]) << 16) | (std::size_t(buf_[2]) << 8) | buf_[3];
  // The limit is checked as soon as the header is there, so an announced length above 65536 fails
  // at once instead of letting buf_ grow towards 16 MiB.
  if (len > (1u << 16)) return Error("tls: handshake message too large");
  if (buf_.size() < 4 + len) return std::optional<Bytes>();
  Bytes msg(buf_.begin(), buf_.begin() + std::ptrdiff_t(4 + len));
  // Only this message is removed; bytes of a following one stay for the next call.
  buf_.erase(buf_.begin(), buf_.begin() + std::ptrdiff_t(4 + len));
  return std::optional<Bytes>(std::move(msg));
}

Result<std::vector<Bytes>> parse_certificate(View body) {
  const Error bad("tls: malformed certificate message");
  Reader r(body);
  unsigned ctx_len = 0;
  View ctx, list;
  std::size_t list_len = 0;
  if (!r.u8(ctx_len) || !r.take(ctx_len, ctx) || !r.u24(list_len) || !r.take(list_len, list) ||
      r.left() != 0)
    return bad;
  std::vector<Bytes> out;
  Reader l(list);
  while (l.left() > 0) {
    std::size_t cert_len = 0;
    unsigned ext_len = 0;
    View cert, exts;
    // Each entry is a 24-bit length, the DER and a block of extensions. The extensions are stepped
    // over, but must fit in the list; an entry with no certificate bytes is malformed.
    if (!l.u24(cert_len) || cert_len == 0 || !l.take(cert_len, cert) || !l.u16(ext_len) ||
        !l.take(ext_len, exts))
      return bad;
    out.emplace_back(cert.begin(), cert.end());
  }
  if (out.empty()) return Error("tls: the server sent no certificate");
  return out;
}

Result<CertificateVerify> parse_certificate_verify(View body) {
  Reader r(body);
  CertificateVerify cv;
  unsigned scheme = 0, len = 0;
  View sig;
  if (!r.u16(scheme) || !r.u16(len) || !r.take(len, sig) || r.left() != 0)
    return Error("tls: malformed certificate verify");
  cv.scheme = std::uint16_t(scheme);
  cv.signature.assign(sig.begin(), sig.end());
  return cv;
}

// The result is 64 spaces, the 33-character context, a zero byte and the hash, so a 32-byte hash
// gives 130 bytes. The context string keeps a server's signature from being valid for another
// purpose.
Bytes certificate_verify_input(View transcript_hash) {
  Bytes out(64, 0x20);
  const char* context = "TLS 1.3, server CertificateVerify";
  out.insert(out.end(), context, context + std::strlen(context));
  out.push_back(0);
  out.insert(out.end(), transcript_hash.begin(), transcript_hash.end());
  return out;
}

Bytes handshake_message(std::uint8_t type, View body) {
  Bytes out;
  out.push_back(type);
  // The length is 24 bits, big-endian: a body of 300 bytes gives 00 01 2c. Body sizes must stay
  // below 2^24.
  out.push_back(std::uint8_t(body.size() >> 16));
  out.push_back(std::uint8_t(body.size() >> 8));
  out.push_back(std::uint8_t(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace kestrune::engine::transport::tls13
