/*
 * Turns the JSON "streamSettings" of an outbound into a StreamSettings and refuses what the engine
 * can't run. parse_stream_settings chooses one network and one security and calls only the parsers
 * for those, so sections of unselected kinds are not looked at. The parsers fetch values through
 * object_member and string_member, which treat a missing key and null alike, and they stop at the
 * first error.
 */
#include "core/engine/transport/stream_settings.h"

#include <cctype>

#include "core/common/quote.h"
#include "core/engine/transport/reality/reality_auth.h"

namespace kestrune::engine::transport {

namespace {

using json = nlohmann::json;

// Has three outcomes: an error for a wrong type, a null pointer for a missing or null key, and
// otherwise a pointer into parent, which must outlive it. Callers therefore test twice, first the
// result and then the pointer inside it.
Result<const json*> object_member(const json& parent, const char* key) {
  auto it = parent.find(key);
  if (it == parent.end() || it->is_null()) return static_cast<const json*>(nullptr);
  if (!it->is_object()) return Error(std::string("config: \"") + key + "\" isn't an object");
  return &*it;
}

// The fallback stands in for a missing or null key only; an empty string is returned as it is, so
// callers that mind must check for it.
Result<std::string> string_member(const json& parent, const char* key, std::string fallback) {
  auto it = parent.find(key);
  if (it == parent.end() || it->is_null()) return fallback;
  if (!it->is_string()) return Error(std::string("config: \"") + key + "\" isn't a string");
  return it->get<std::string>();
}

// Stores nothing; it only makes sure that no header disguise is asked for, since the tcp network
// here sends bytes without one.
Result<void> parse_tcp(const json& s) {
  auto tcp = object_member(s, "tcpSettings");
  if (!tcp) return tcp.error();
  if (!*tcp) return ok();
  auto header = object_member(**tcp, "header");
  if (!header) return header.error();
  if (!*header) return ok();
  auto type = string_member(**header, "type", "none");
  if (!type) return type.error();
  if (*type != "none") return Error("config: tcp header type " + quote(*type) + " isn't supported");
  return ok();
}

// Providers write "?ed=2048" into the path to offer early data in the handshake; the engine
// sends none, so the parameter is taken out and the server sees a plain upgrade.
std::string strip_early_data(const std::string& path) {
  // Takes "/ws?ed=2048&a=1" apart at each '&', drops "ed=2048" and gives "/ws?a=1"; "/ws?ed=2048"
  // becomes "/ws", with no '?' left over.
  auto q = path.find('?');
  if (q == std::string::npos) return path;
  std::string kept;
  std::size_t pos = q + 1;
  // pos may equal the size, as for "/ws?", where substr still gives an empty string instead of
  // throwing.
  while (pos <= path.size()) {
    auto amp = path.find('&', pos);
    std::string param = path.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
    // The '=' is part of the prefix, so "edge=1" is kept. Empty parameters are dropped as well.
    if (param.rfind("ed=", 0) != 0 && !param.empty()) kept += (kept.empty() ? "" : "&") + param;
    if (amp == std::string::npos) break;
    pos = amp + 1;
  }
  return path.substr(0, q) + (kept.empty() ? "" : "?" + kept);
}

Result<void> parse_ws(const json& s, WsSettings& out) {
  auto ws = object_member(s, "wsSettings");
  if (!ws) return ws.error();
  if (!*ws) return ok();
  auto path = string_member(**ws, "path", "/");
  if (!path) return path.error();
  // An empty path has to become "/" before front() may be called. The slash is added before the
  // early data goes, so "?ed=2048" turns into "/?ed=2048" and then "/".
  out.path = path->empty() ? "/" : *path;
  if (out.path.front() != '/') out.path.insert(out.path.begin(), '/');
  out.path = strip_early_data(out.path);
  // A space or control character would break up the request line the path is written into. The
  // cast keeps bytes above 0x7F from counting as negative and being refused.
  for (char c : out.path)
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F)
      return Error("config: ws path " + quote(out.path) + " isn't a valid path");
  auto host = string_member(**ws, "host", "");
  if (!host) return host.error();
  out.host = *host;
  auto headers = object_member(**ws, "headers");
  if (!headers) return headers.error();
  if (*headers) {
    for (const auto& [name, value] : (*headers)->items()) {
      if (!value.is_string()) return Error("config: ws header " + quote(name) + " isn't a string");
      std::string v = value.get<std::string>();
      // A line break in a name or value would end the header early and start another one in the
      // request.
      for (char c : name + v)
        if (c == '\r' || c == '\n' || c == '\0')
          return Error("config: ws header " + quote(name) + " isn't a valid header");
      if (name.empty()) return Error("config: a ws header has no name");
      // Header names ignore case, so "Host", "host" and "HOST" all replace the "host" setting
      // instead of adding a second Host header. Other names keep their spelling.
      std::string lower;
      for (char c : name) lower += char(std::tolower(static_cast<unsigned char>(c)));
      if (lower == "host")
        out.host = v;
      else
        out.headers.emplace_back(name, v);
    }
  }
  return ok();
}

// A missing section is fine and leaves the defaults, so "security": "tls" is enough by itself.
Result<void> parse_tls(const json& s, TlsSettings& out) {
  auto tls = object_member(s, "tlsSettings");
  if (!tls) return tls.error();
  if (!*tls) return ok();
  const json& t = **tls;
  auto name = string_member(t, "serverName", "");
  if (!name) return name.error();
  out.serverName = *name;
  if (auto it = t.find("alpn"); it != t.end() && !it->is_null()) {
    if (!it->is_array()) return Error("config: \"alpn\" isn't a list");
    for (const auto& a : *it) {
      // On the wire a protocol name has a one-byte length and may not be empty, hence 1 to 255
      // bytes.
      if (!a.is_string() || a.get<std::string>().empty() || a.get<std::string>().size() > 255)
        return Error("config: an \"alpn\" entry isn't a protocol name");
      out.alpn.push_back(a.get<std::string>());
    }
  }
  if (auto it = t.find("allowInsecure"); it != t.end() && !it->is_null()) {
    if (!it->is_boolean()) return Error("config: \"allowInsecure\" isn't a boolean");
    out.allowInsecure = it->get<bool>();
  }
  auto fp = string_member(t, "fingerprint", "");
  if (!fp) return fp.error();
  out.fingerprint = *fp;
  return ok();
}

Result<std::array<std::uint8_t, 3>> parse_version(const std::string& text) {
  std::array<std::uint8_t, 3> v{};
  std::size_t part = 0, digits = 0;
  unsigned value = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '.') {
      if (digits == 0 || part >= 3 || value > 255) return Error("bad");
      v[part++] = std::uint8_t(value);
      value = 0;
      digits = 0;
    } else if (std::isdigit(static_cast<unsigned char>(text[i]))) {
      value = value * 10 + unsigned(text[i] - '0');
      // Three digits at most keep value within 999, so it can't overflow before the check against
      // 255.
      if (++digits > 3) return Error("bad");
    } else {
      return Error("bad");
    }
  }
  if (part != 3) return Error("bad");
  return v;
}

Result<void> parse_reality(const json& s, RealitySettings& out) {
  auto rs = object_member(s, "realitySettings");
  if (!rs) return rs.error();
  // Unlike the other sections this one is required, as the server's key has no default.
  if (!*rs) return Error("config: security \"reality\" needs \"realitySettings\"");
  const json& r = **rs;
  auto name = string_member(r, "serverName", "");
  if (!name) return name.error();
  out.serverName = *name;
  auto fp = string_member(r, "fingerprint", "");
  if (!fp) return fp.error();
  out.fingerprint = *fp;
  auto key = string_member(r, "publicKey", "");
  if (!key) return key.error();
  // An empty "publicKey" counts as missing; when both keys are set, "publicKey" wins.
  if (key->empty()) {
    key = string_member(r, "password", "");
    if (!key) return key.error();
  }
  if (key->empty()) return Error("config: reality needs \"publicKey\"");
  auto raw = reality::decode_key(*key);
  // The exact size matters for the copy below, which writes as many bytes as were decoded into a
  // 32-byte array.
  if (!raw || raw->size() != 32)
    return Error("config: reality publicKey " + quote(*key) + " isn't an X25519 key");
  std::copy(raw->begin(), raw->end(), out.publicKey.begin());
  auto sid = string_member(r, "shortId", "");
  if (!sid) return sid.error();
  if (sid->size() > 16) return Error("config: reality shortId " + quote(*sid) + " is too long");
  if (sid->size() % 2)
    return Error("config: reality shortId " + quote(*sid) + " isn't hexadecimal bytes");
  // Two digits make a byte, the high half first: "a1b2" gives 0xA1, 0xB2 and six zero bytes. The
  // limit of 16 digits keeps i / 2 within the array's 8 bytes, and the |= relies on the array
  // starting as zeros.
  for (std::size_t i = 0; i < sid->size(); ++i) {
    int d = std::isxdigit(static_cast<unsigned char>((*sid)[i]))
                ? std::stoi(std::string(1, (*sid)[i]), nullptr, 16)
                : -1;
    if (d < 0) return Error("config: reality shortId " + quote(*sid) + " isn't hexadecimal");
    out.shortId[i / 2] |= std::uint8_t(i % 2 ? d : d << 4);
  }
  auto spider = string_member(r, "spiderX", "");
  if (!spider) return spider.error();
  out.spiderX = *spider;
  auto mldsa = string_member(r, "mldsa65Verify", "");
  if (!mldsa) return mldsa.error();
  // Refused instead of ignored, since ignoring it would silently leave out a check the
  // configuration asks for.
  if (!mldsa->empty()) return Error("config: reality mldsa65Verify isn't supported");
  auto version = string_member(r, "clientVersion", "");
  if (!version) return version.error();
  // An empty version keeps the default that RealitySettings starts with.
  if (!version->empty()) {
    auto v = parse_version(*version);
    if (!v) return Error("config: reality clientVersion " + quote(*version) + " isn't x.y.z");
    out.clientVersion = *v;
  }
  return ok();
}

}  // namespace

Result<StreamSettings> parse_stream_settings(const json& s) {
  StreamSettings out;
  // No settings at all mean plain tcp without a security layer.
  if (s.is_null()) return out;
  if (!s.is_object()) return Error("config: \"streamSettings\" isn't an object");
  auto network = string_member(s, "network", "tcp");
  if (!network) return network.error();
  if (*network == "tcp" || *network == "raw") {
    out.network = NetworkKind::tcp;
    if (auto r = parse_tcp(s); !r) return r.error();
  } else if (*network == "ws" || *network == "websocket") {
    out.network = NetworkKind::ws;
    if (auto r = parse_ws(s, out.wsSettings); !r) return r.error();
  } else if (*network == "xhttp" || *network == "splithttp") {
    out.network = NetworkKind::xhttp;
    auto x = parse_xhttp_settings(s);
    if (!x) return x.error();
    out.xhttpSettings = std::move(*x);
  } else {
    return Error("config: network " + quote(*network) + " isn't supported");
  }
  auto security = string_member(s, "security", "none");
  if (!security) return security.error();
  if (*security == "tls") {
    out.tls = true;
    if (auto r = parse_tls(s, out.tlsSettings); !r) return r.error();
  } else if (*security == "reality") {
    out.reality = true;
    if (auto r = parse_reality(s, out.realitySettings); !r) return r.error();
  } else if (!security->empty() && *security != "none") {
    return Error("config: security " + quote(*security) + " isn't supported");
  }
  return out;
}

}  // namespace kestrune::engine::transport
