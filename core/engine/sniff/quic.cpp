/*
 * Finds the server name in a client's first QUIC datagrams by undoing their Initial packet
 * protection, whose keys follow from the connection id in the clear header. For each datagram,
 * sniff_quic has read_datagram walk the packets: derive keys, unmask the header, decrypt, and hand
 * the plaintext to read_frames. CRYPTO bytes gather by offset in one CryptoStream shared by the
 * datagrams, so pieces may come out of order. Once its gap-free start holds a whole ClientHello,
 * the body goes to client_hello_name, which TLS streams use too.
 */
#include "core/engine/sniff/quic.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/engine/sniff/tls.h"

namespace kestrune::engine::sniff {
namespace {

constexpr std::uint32_t kVersion1 = 0x00000001;
constexpr std::uint32_t kVersion2 = 0x6b3343cf;
constexpr std::uint8_t kSaltV1[] = {0x38, 0x76, 0x2c, 0xf7, 0xf5, 0x59, 0x34, 0xb3, 0x4d, 0x17,
                                    0x9a, 0xe6, 0xa4, 0xc8, 0x0c, 0xad, 0xcc, 0xbb, 0x7f, 0x0a};
constexpr std::uint8_t kSaltV2[] = {0x0d, 0xed, 0xe3, 0xde, 0xf7, 0x00, 0xa6, 0xdb, 0x81, 0x93,
                                    0x81, 0xbe, 0x6e, 0x26, 0x9d, 0xcb, 0xf9, 0xbd, 0x2e, 0xd9};
// Bounds offset plus length of CRYPTO data, and so the memory one session can make CryptoStream
// allocate.
constexpr std::size_t kMaxCrypto = 64 * 1024;

using Secret = std::array<std::uint8_t, 32>;

// One round of HKDF-Expand with SHA-256, cut to len bytes. For "quic key" and len 16, info is 00
// 10, 0e (6 + 8), "tls13 quic key", 00, 01.
bool hkdf_expand_label(const Secret& secret, std::string_view label, std::uint8_t* out,
                       std::size_t len) {
  // HkdfLabel: length (2), label "tls13 " + label (1-byte length), empty context (1).
  std::vector<std::uint8_t> info = {static_cast<std::uint8_t>(len >> 8),
                                    static_cast<std::uint8_t>(len),
                                    static_cast<std::uint8_t>(6 + label.size())};
  for (char c : std::string_view("tls13 ")) info.push_back(static_cast<std::uint8_t>(c));
  for (char c : label) info.push_back(static_cast<std::uint8_t>(c));
  info.push_back(0);
  info.push_back(1);  // HKDF-Expand's first block counter: len is at most one hash long
  std::uint8_t block[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (len > 32 ||
      !HMAC(EVP_sha256(), secret.data(), secret.size(), info.data(), info.size(), block, &n)) {
    return false;
  }
  std::copy(block, block + len, out);
  return true;
}

// Frees the context on every return path. p is null if allocation failed, so users test it first.
struct CipherCtx {
  EVP_CIPHER_CTX* p = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(p); }
};

bool header_mask(const InitialKeys& k, const std::uint8_t* sample, std::uint8_t mask[16]) {
  CipherCtx c;
  int n = 0;
  return c.p && EVP_EncryptInit_ex(c.p, EVP_aes_128_ecb(), nullptr, k.hp.data(), nullptr) == 1 &&
         EVP_CIPHER_CTX_set_padding(c.p, 0) == 1 &&
         EVP_EncryptUpdate(c.p, mask, &n, sample, 16) == 1 && n == 16;
}

// Decrypts with AES-128-GCM; the last 16 bytes of sealed are the tag. plain is filled before the
// tag is checked, so its contents count only when this returns true.
bool open_payload(const InitialKeys& k, std::uint64_t pn, Bytes aad, Bytes sealed,
                  std::vector<std::uint8_t>& plain) {
  if (sealed.size() < 16) return false;
  std::array<std::uint8_t, 12> nonce = k.iv;
  // The packet number is XORed big-endian into the last eight nonce bytes: pn 2 changes just
  // nonce[11], by 0x02.
  for (int i = 0; i < 8; ++i) nonce[11 - i] ^= static_cast<std::uint8_t>(pn >> (8 * i));
  CipherCtx c;
  plain.resize(sealed.size() - 16);
  int n = 0;
  auto* tag = const_cast<std::uint8_t*>(sealed.data() + sealed.size() - 16);
  // The order matters: nonce length before the nonce, header (null output) before ciphertext, and
  // tag before the final call, which does the verification.
  return c.p && EVP_DecryptInit_ex(c.p, EVP_aes_128_gcm(), nullptr, nullptr, nullptr) == 1 &&
         EVP_CIPHER_CTX_ctrl(c.p, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) == 1 &&
         EVP_DecryptInit_ex(c.p, nullptr, nullptr, k.key.data(), nonce.data()) == 1 &&
         EVP_DecryptUpdate(c.p, nullptr, &n, aad.data(), static_cast<int>(aad.size())) == 1 &&
         EVP_DecryptUpdate(c.p, plain.data(), &n, sealed.data(), static_cast<int>(plain.size())) ==
             1 &&
         EVP_CIPHER_CTX_ctrl(c.p, EVP_CTRL_GCM_SET_TAG, 16, tag) == 1 &&
         EVP_DecryptFinal_ex(c.p, plain.data() + n, &n) == 1;
}

// pos_ never passes the end, so size minus pos_ cannot wrap. A failed read leaves the position
// where it was.
class Cursor {
 public:
  explicit Cursor(Bytes b) : b_(b) {}
  bool u8(std::uint8_t& v) {
    if (pos_ >= b_.size()) return false;
    v = b_[pos_++];
    return true;
  }
  bool u32(std::uint32_t& v) {
    if (b_.size() - pos_ < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | b_[pos_++];
    return true;
  }
  bool varint(std::uint64_t& v) {
    if (pos_ >= b_.size()) return false;
    // The top two bits of the first byte give a length of 1, 2, 4 or 8. Bytes 44 9e: length 2,
    // value 0x049e = 1182.
    std::size_t len = std::size_t{1} << (b_[pos_] >> 6);
    if (b_.size() - pos_ < len) return false;
    v = b_[pos_++] & 0x3f;
    for (std::size_t i = 1; i < len; ++i) v = (v << 8) | b_[pos_++];
    return true;
  }
  // k may be a 64-bit length from the wire, so it is compared with what is left before it is
  // narrowed.
  bool take(std::uint64_t k, Bytes& out) {
    if (b_.size() - pos_ < k) return false;
    out = b_.subspan(pos_, static_cast<std::size_t>(k));
    pos_ += static_cast<std::size_t>(k);
    return true;
  }
  std::size_t pos() const { return pos_; }
  bool done() const { return pos_ >= b_.size(); }

 private:
  Bytes b_;
  std::size_t pos_ = 0;
};

// CRYPTO data of the Initial packets, placed by offset.
class CryptoStream {
 public:
  bool add(std::uint64_t offset, Bytes data) {
    // Testing offset first keeps the subtraction from wrapping.
    if (offset > kMaxCrypto || data.size() > kMaxCrypto - offset) return false;
    std::size_t end = static_cast<std::size_t>(offset) + data.size();
    if (buf_.size() < end) {
      buf_.resize(end);
      have_.resize(end);
    }
    std::copy(data.begin(), data.end(), buf_.begin() + static_cast<std::ptrdiff_t>(offset));
    std::fill(have_.begin() + static_cast<std::ptrdiff_t>(offset),
              have_.begin() + static_cast<std::ptrdiff_t>(end), true);
    return true;
  }
  // The bytes from offset 0 up to the first gap.
  Bytes contiguous() const {
    // The returned view points into buf_, so a later add may invalidate it.
    std::size_t n = std::find(have_.begin(), have_.end(), false) - have_.begin();
    return Bytes(buf_.data(), n);
  }

 private:
  std::vector<std::uint8_t> buf_;
  // As long as buf_; tells received zeros from the zeros resize puts into gaps.
  std::vector<bool> have_;
};

// ok goes on to the next packet or datagram, stop ends reading but keeps the CRYPTO data gathered
// so far, and not_quic makes the whole result no_match.
enum class Step { ok, not_quic, stop };

// Reads the frames of one decrypted Initial payload.
Step read_frames(Bytes plain, CryptoStream& crypto) {
  Cursor c(plain);
  while (!c.done()) {
    std::uint64_t type = 0;
    if (!c.varint(type)) return Step::not_quic;
    std::uint64_t a = 0, b = 0, count = 0;
    Bytes data;
    switch (type) {
      case 0x00:  // PADDING
      case 0x01:  // PING
        break;
      case 0x02:  // ACK
      case 0x03:
        if (!c.varint(a) || !c.varint(a) || !c.varint(count) || !c.varint(a)) return Step::not_quic;
        // A range takes at least two bytes, so a count above the payload size cannot be genuine.
        if (count > plain.size()) return Step::not_quic;
        for (std::uint64_t i = 0; i < count; ++i) {
          if (!c.varint(a) || !c.varint(b)) return Step::not_quic;
        }
        if (type == 0x03 && (!c.varint(a) || !c.varint(a) || !c.varint(a))) return Step::not_quic;
        break;
      case 0x06:  // CRYPTO
        if (!c.varint(a) || !c.varint(b) || !c.take(b, data) || !crypto.add(a, data)) {
          return Step::not_quic;
        }
        break;
      case 0x1c:  // CONNECTION_CLOSE: nothing more worth reading
        return Step::stop;
      default:  // no other frame may travel in an Initial packet
        return Step::not_quic;
    }
  }
  return Step::ok;
}

// Reads the client Initial packets of one datagram; opened tells whether any was ever opened.
Step read_datagram(Bytes datagram, CryptoStream& crypto, bool& opened) {
  std::size_t start = 0;
  std::vector<std::uint8_t> header;
  std::vector<std::uint8_t> plain;
  // Set per datagram, while opened lasts for the session: unreadable bytes after an opened packet
  // are skipped, but a later datagram that starts with them yields stop.
  bool opened_here = false;
  // What follows the Initial packets of a datagram (other packets, padding) is not read; a
  // datagram that does not start with one ends the sniffing.
  auto other = [&] { return opened_here ? Step::ok : (opened ? Step::stop : Step::not_quic); };
  while (start < datagram.size()) {
    Bytes packet = datagram.subspan(start);
    Cursor c(packet);
    std::uint8_t first = 0;
    std::uint32_t version = 0;
    if (!c.u8(first) || !(first & 0x80) || !c.u32(version)) return other();
    if (version != kVersion1 && version != kVersion2) return other();
    std::uint8_t type = (first >> 4) & 3;
    // The two versions number the Initial type differently: first byte 0xc3 has type 0 (version
    // 1), 0xd3 type 1 (version 2).
    bool initial = version == kVersion1 ? type == 0 : type == 1;
    std::uint8_t dcid_len = 0, scid_len = 0;
    Bytes dcid, scid, token;
    std::uint64_t token_len = 0, length = 0;
    if (!c.u8(dcid_len) || dcid_len > 20 || !c.take(dcid_len, dcid) || !c.u8(scid_len) ||
        scid_len > 20 || !c.take(scid_len, scid)) {
      return other();
    }
    if (!initial) return other();
    if (!c.varint(token_len) || !c.take(token_len, token) || !c.varint(length)) {
      return other();
    }
    std::size_t pn_offset = c.pos();
    // length covers packet number, ciphertext and tag. At least 20 keeps the 16-byte sample, taken
    // 4 bytes in, inside the packet, and leaves sealed room for its tag even after a 4-byte packet
    // number.
    if (length < 20 || length > packet.size() - pn_offset) return other();
    std::size_t end = pn_offset + static_cast<std::size_t>(length);

    auto keys = client_initial_keys(dcid, version);
    std::uint8_t mask[16];
    if (!keys || !header_mask(*keys, packet.data() + pn_offset + 4, mask)) return other();
    // The authenticated data is the header as it was before masking, so a copy is unmasked and the
    // packet number appended to it.
    header.assign(packet.begin(), packet.begin() + static_cast<std::ptrdiff_t>(pn_offset));
    header[0] ^= mask[0] & 0x0f;
    if (header[0] & 0x0c) return other();  // reserved bits must be zero
    // The low two bits are readable only after unmasking; they hold the length minus one, so 1 to
    // 4 bytes.
    std::size_t pn_len = (header[0] & 3) + 1;
    std::uint64_t pn = 0;
    for (std::size_t i = 0; i < pn_len; ++i) {
      std::uint8_t byte = packet[pn_offset + i] ^ mask[1 + i];
      header.push_back(byte);
      pn = (pn << 8) | byte;
    }
    Bytes sealed = packet.subspan(pn_offset + pn_len, end - pn_offset - pn_len);
    if (!open_payload(*keys, pn, header, sealed, plain)) return other();
    // Set before the frames are read, so a packet holding just CONNECTION_CLOSE still counts as
    // opened.
    opened = opened_here = true;
    Step s = read_frames(plain, crypto);
    if (s != Step::ok) return s;
    // end is relative to this packet, not to the datagram.
    start += end;
  }
  return Step::ok;
}

}  // namespace

// Extracts a secret from dcid with the version's salt, expands it to the client secret, and that
// to key, iv and hp. A version other than 2 gets the version 1 salt and labels, so read_datagram
// checks the version first.
std::optional<InitialKeys> client_initial_keys(Bytes dcid, std::uint32_t version) {
  const std::uint8_t* salt = version == kVersion2 ? kSaltV2 : kSaltV1;
  const bool v2 = version == kVersion2;
  Secret initial{}, client{};
  unsigned int n = 0;
  // HKDF-Extract: the salt is the HMAC key and dcid the message. Both salts are 20 bytes, so one
  // sizeof serves for either.
  if (!HMAC(EVP_sha256(), salt, sizeof(kSaltV1), dcid.data(), dcid.size(), initial.data(), &n) ||
      n != 32) {
    return std::nullopt;
  }
  InitialKeys k;
  if (!hkdf_expand_label(initial, "client in", client.data(), client.size()) ||
      !hkdf_expand_label(client, v2 ? "quicv2 key" : "quic key", k.key.data(), k.key.size()) ||
      !hkdf_expand_label(client, v2 ? "quicv2 iv" : "quic iv", k.iv.data(), k.iv.size()) ||
      !hkdf_expand_label(client, v2 ? "quicv2 hp" : "quic hp", k.hp.data(), k.hp.size())) {
    return std::nullopt;
  }
  return k;
}

Outcome sniff_quic(std::span<const Bytes> datagrams) {
  CryptoStream crypto;
  bool opened = false;
  for (Bytes d : datagrams) {
    Step s = read_datagram(d, crypto, opened);
    if (s == Step::not_quic) return Outcome::no_match();
    if (s == Step::stop) break;
  }
  if (!opened) return Outcome::no_match();
  Bytes hs = crypto.contiguous();
  if (hs.size() < 4) return Outcome::need_more();
  if (hs[0] != 1) return Outcome::no_match();
  // A handshake header is a type byte and a 3-byte length: 01 00 00 ed announces 237 body bytes,
  // so 241 must be contiguous.
  std::size_t len = (std::size_t{hs[1]} << 16) | (std::size_t{hs[2]} << 8) | hs[3];
  // A message that cannot fit in kMaxCrypto would never complete, so waiting for it is pointless.
  if (hs.size() < 4 + len) return len + 4 > kMaxCrypto ? Outcome::no_match() : Outcome::need_more();
  Outcome o = client_hello_name(hs.subspan(4, len));
  // client_hello_name labels what it finds "tls".
  if (o.status == Status::found) o.protocol = "quic";
  return o;
}

}  // namespace kestrune::engine::sniff
