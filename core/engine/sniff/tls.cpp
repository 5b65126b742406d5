/*
 * Reads the server name from a TLS ClientHello. sniff_tls strips the record headers and joins the
 * handshake bytes until the message is whole, answering need_more while it is still a plausible
 * prefix. client_hello_name then walks the complete body with nested cursors, from extensions to
 * server_name to the name itself, where running out of bytes means a malformed message and so
 * no_match.
 */
#include "core/engine/sniff/tls.h"

#include <vector>

namespace kestrune::engine::sniff {
namespace {

// A bounds-checked cursor over bytes.
class Cursor {
 public:
  explicit Cursor(Bytes b) : b_(b) {}
  bool u8(std::uint32_t& v) { return n(1, v); }
  bool u16(std::uint32_t& v) { return n(2, v); }
  bool u24(std::uint32_t& v) { return n(3, v); }
  bool skip(std::size_t k) {
    if (b_.size() - pos_ < k) return false;
    pos_ += k;
    return true;
  }
  bool take(std::size_t k, Bytes& out) {
    if (b_.size() - pos_ < k) return false;
    out = b_.subspan(pos_, k);
    pos_ += k;
    return true;
  }
  // A vector with a length prefix of w bytes.
  bool vec(int w, Bytes& out) {
    // If take fails, the length prefix is already consumed; callers give up on failure rather than
    // retry.
    std::uint32_t len = 0;
    return n(w, len) && take(len, out);
  }
  bool done() const { return pos_ == b_.size(); }

 private:
  bool n(int w, std::uint32_t& v) {
    if (b_.size() - pos_ < static_cast<std::size_t>(w)) return false;
    v = 0;
    for (int i = 0; i < w; ++i) v = (v << 8) | b_[pos_++];
    return true;
  }
  Bytes b_;
  std::size_t pos_ = 0;
};

constexpr std::size_t kMaxHello = 64 * 1024;

}  // namespace

Outcome client_hello_name(Bytes body) {
  Cursor c(body);
  std::uint32_t version = 0;
  Bytes skip;
  // Steps over the fields before the extensions: version (major 3), 32 random bytes, session id,
  // cipher suites and compression methods.
  if (!c.u16(version) || (version >> 8) != 3 || !c.skip(32) || !c.vec(1, skip) || !c.vec(2, skip) ||
      !c.vec(1, skip)) {
    return Outcome::no_match();
  }
  Bytes extensions;
  if (!c.vec(2, extensions)) return Outcome::no_match();  // no extensions: no name
  Cursor e(extensions);
  while (!e.done()) {
    std::uint32_t type = 0;
    Bytes ext;
    if (!e.u16(type) || !e.vec(2, ext)) return Outcome::no_match();
    if (type != 0) continue;  // server_name
    Cursor sni(ext);
    Bytes list;
    if (!sni.vec(2, list)) return Outcome::no_match();
    Cursor l(list);
    while (!l.done()) {
      std::uint32_t name_type = 0;
      Bytes name;
      if (!l.u8(name_type) || !l.vec(2, name)) return Outcome::no_match();
      if (name_type != 0) continue;  // host_name
      std::string n =
          routable_name(std::string_view(reinterpret_cast<const char*>(name.data()), name.size()));
      // The first host_name decides: if it is not routable, later entries are not tried.
      if (n.empty()) return Outcome::no_match();
      return Outcome::found(std::move(n), "tls");
    }
    return Outcome::no_match();
  }
  return Outcome::no_match();
}

Outcome sniff_tls(Bytes data) {
  // Gather the handshake bytes of consecutive handshake records until the ClientHello is whole.
  std::vector<std::uint8_t> handshake;
  std::size_t pos = 0;
  while (true) {
    if (data.size() - pos < 5) break;
    std::uint8_t type = data[pos];
    std::uint8_t major = data[pos + 1];
    std::size_t len = (std::size_t{data[pos + 3]} << 8) | data[pos + 4];
    if (type != 0x16 || major != 3 || len == 0 || len > 16384 + 2048) return Outcome::no_match();
    if (data.size() - pos - 5 < len) {
      // Take what there is of this record: enough to refuse a wrong handshake type early.
      handshake.insert(handshake.end(), data.begin() + pos + 5, data.end());
      pos = data.size();
      break;
    }
    handshake.insert(handshake.end(), data.begin() + pos + 5, data.begin() + pos + 5 + len);
    pos += 5 + len;
    if (handshake.size() >= 4) {
      std::size_t hello_len =
          (std::size_t{handshake[1]} << 16) | (handshake[2] << 8) | handshake[3];
      // Stopping here leaves records after the ClientHello unexamined, whatever their type. A
      // 241-byte message in 50-byte records ends the loop after the fifth.
      if (handshake.size() >= 4 + hello_len) break;
    }
    if (handshake.size() > kMaxHello) return Outcome::no_match();
  }
  // pos is still 0 only if not even the first record header was complete.
  if (pos == 0 && !data.empty()) {
    // Fewer than five bytes: a prefix of a record header?
    if (data[0] != 0x16 || (data.size() > 1 && data[1] != 3)) return Outcome::no_match();
    return Outcome::need_more();
  }
  if (handshake.empty()) return Outcome::need_more();  // a whole record header, no body yet
  // Checked before the length, so a single handshake byte is enough to refuse another message
  // type.
  if (handshake[0] != 1) return Outcome::no_match();   // not a ClientHello
  if (handshake.size() < 4) return Outcome::need_more();
  std::size_t hello_len = (std::size_t{handshake[1]} << 16) | (handshake[2] << 8) | handshake[3];
  // Refused at once instead of asking for more data up to a length that is over the limit.
  if (hello_len > kMaxHello) return Outcome::no_match();
  if (handshake.size() < 4 + hello_len) return Outcome::need_more();
  // The record may carry bytes after the ClientHello; the subspan cuts them off.
  return client_hello_name(Bytes(handshake).subspan(4, hello_len));
}

}  // namespace kestrune::engine::sniff
