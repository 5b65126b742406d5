/*
 * Turns the XHTTP part of a JSON configuration into an XhttpSettings, starting from the defaults
 * and overwriting a field for each key found. parse_xhttp_settings() runs apply() on the outer
 * object and then on its "extra" object, with the same output, so the second pass replaces what
 * the first one set. Values of the wrong kind, and settings this client can't honour, stop the
 * parse with an error. Ranges stay ranges here; XhttpRange::pick() draws a number later, at each
 * use.
 */
#include "core/engine/transport/xhttp/xhttp_settings.h"

#include <openssl/rand.h>

#include <cctype>
#include <charconv>

#include "core/common/quote.h"

namespace kestrune::engine::transport {

namespace {

using json = nlohmann::json;

// The cast matters: std::tolower is undefined for a negative char, which bytes above 0x7F can be.
std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The whole text must be digits: from_chars has to stop exactly at its end, so "", "5x" and " 5"
// fail, as does a number too large for 64 bits.
Result<std::int64_t> whole(std::string_view text, const std::string& key) {
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < 0)
    return Error("config: xhttp " + quote(key) + " isn't a number or a range");
  return v;
}

// A number, or a text "n" or "from-to".
Result<XhttpRange> range(const json& v, const std::string& key) {
  // "100-200" splits at the first dash into 100 and 200, and "5" gives 5 to 5. "-5" fails because
  // nothing stands before the dash, and "1-2-3" because "2-3" isn't a whole number. A successful
  // result has 0 <= from <= to, which the callers rely on.
  XhttpRange r;
  if (v.is_number_integer() || v.is_number_unsigned()) {
    if (v.is_number_integer() && v.get<std::int64_t>() < 0)
      return Error("config: xhttp " + quote(key) + " isn't a number or a range");
    r.from = r.to = v.get<std::int64_t>();
    return r;
  }
  if (!v.is_string()) return Error("config: xhttp " + quote(key) + " isn't a number or a range");
  std::string text = v.get<std::string>();
  auto dash = text.find('-');
  // Without a dash, find() gave npos and substr takes the whole text.
  auto from = whole(std::string_view(text).substr(0, dash), key);
  if (!from) return from.error();
  r.from = r.to = *from;
  if (dash != std::string::npos) {
    auto to = whole(std::string_view(text).substr(dash + 1), key);
    if (!to) return to.error();
    r.to = *to;
  }
  if (r.to < r.from) return Error("config: xhttp " + quote(key) + " isn't a number or a range");
  return r;
}

// A line break inside a value would end the header line early and let the rest pass for another
// header.
bool valid_header_text(const std::string& s) {
  for (char c : s)
    if (c == '\r' || c == '\n' || c == '\0') return false;
  return true;
}

// Keys the server alone uses, or that only bound how far connections are shared: read, checked
// for their kind, not used by this client (every XHTTP stream has its own connection, which is
// within every "xmux" limit).
constexpr const char* kServerOnly[] = {"noSSEHeader", "scMaxBufferedPosts", "scStreamUpServerSecs",
                                       "xmux", "serverMaxHeaderBytes"};

// Newer obfuscation keys: their default values are what this client sends; anything else is
// refused so the server never sees a request shape it does not expect.
struct Fixed {
  // The key is compared exactly, with letter case.
  const char* key;
  // Rows with two values leave the third pointer null, so a reader has to test it before
  // comparing.
  const char* accepted[3];
};
constexpr Fixed kFixed[] = {
    {"uplinkHTTPMethod", {"", "POST"}},
    {"sessionPlacement", {"", "path"}},
    {"sessionIDPlacement", {"", "path"}},
    {"seqPlacement", {"", "path"}},
    {"uplinkDataPlacement", {"", "body", "auto"}},
    {"xPaddingPlacement", {"", "queryInHeader"}},
    {"xPaddingMethod", {"", "repeat-x"}},
};

// Fields whose keys are absent keep what they had, which is what makes a second call act as a
// merge. Fields already written stay written when a later key fails, so the caller must drop out
// on an error.
Result<void> apply(const json& o, XhttpSettings& out) {
  for (const auto& [key, v] : o.items()) {
    // A null counts as absent: in "extra" it leaves the outer value in place.
    if (v.is_null()) continue;
    if (key == "host") {
      if (!v.is_string() || !valid_header_text(v.get<std::string>()))
        return Error("config: xhttp \"host\" isn't a host name");
      out.host = v.get<std::string>();
    } else if (key == "path") {
      if (!v.is_string()) return Error("config: xhttp \"path\" isn't a string");
      std::string path = v.get<std::string>();
      auto q = path.find('?');
      // The query is split off before the slashes are added: "a?x=1" becomes path "/a/" and query
      // "x=1". A path without "?" clears a query set by an earlier pass.
      out.query = q == std::string::npos ? "" : path.substr(q + 1);
      path = path.substr(0, q);
      // An empty path becomes "/", and the next test then adds no second slash. The closing slash
      // lets a session id be appended directly.
      if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
      if (path.back() != '/') path += '/';
      // Both parts end up in the request line, where a space or control character would break its
      // syntax; "#" would start a fragment, which isn't sent to a server.
      for (char c : path + out.query)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F || c == '#')
          return Error("config: xhttp path " + quote(v.get<std::string>()) + " isn't a valid path");
      out.path = path;
    } else if (key == "mode") {
      if (!v.is_string()) return Error("config: xhttp \"mode\" isn't a string");
      std::string m = v.get<std::string>();
      if (m.empty() || m == "auto")
        out.mode = XhttpMode::auto_;
      else if (m == "packet-up")
        out.mode = XhttpMode::packet_up;
      else if (m == "stream-up")
        out.mode = XhttpMode::stream_up;
      else if (m == "stream-one")
        out.mode = XhttpMode::stream_one;
      else
        return Error("config: xhttp mode " + quote(m) + " isn't supported");
    } else if (key == "headers") {
      if (!v.is_object()) return Error("config: xhttp \"headers\" isn't an object");
      // Headers are replaced as a set, not merged by name: a "headers" object in "extra" drops the
      // outer ones.
      out.headers.clear();
      for (const auto& [name, value] : v.items()) {
        if (!value.is_string())
          return Error("config: xhttp header " + quote(name) + " isn't a string");
        // A colon or space in the name would shift where the name ends on the wire.
        if (name.empty() || !valid_header_text(name) ||
            !valid_header_text(value.get<std::string>()) || name.find(':') != std::string::npos ||
            name.find(' ') != std::string::npos)
          return Error("config: xhttp header " + quote(name) + " isn't a valid header");
        // The Host header is made from the origin, so a second one here would conflict with it.
        if (lower(name) == "host") return Error("config: xhttp \"headers\" can't contain \"host\"");
        out.headers.emplace_back(name, value.get<std::string>());
      }
    } else if (key == "xPaddingBytes") {
      auto r = range(v, key);
      if (!r) return r.error();
      out.xPaddingBytes = *r;
    } else if (key == "noGRPCHeader") {
      if (!v.is_boolean()) return Error("config: xhttp \"noGRPCHeader\" isn't a boolean");
      out.noGRPCHeader = v.get<bool>();
    } else if (key == "scMaxEachPostBytes") {
      auto r = range(v, key);
      if (!r) return r.error();
      // Checking from is enough, since to is never below it. With 0 the sender could cut empty
      // batches, and a writer waiting for the buffer to fall below the limit would never go on.
      if (r->from < 1) return Error("config: xhttp \"scMaxEachPostBytes\" must be at least 1");
      out.scMaxEachPostBytes = *r;
    } else if (key == "scMinPostsIntervalMs") {
      auto r = range(v, key);
      if (!r) return r.error();
      out.scMinPostsIntervalMs = *r;
    } else if (key == "downloadSettings") {
      return Error(
          "config: xhttp \"downloadSettings\" (a separate download server) isn't supported");
    } else if (key == "xPaddingObfsMode") {
      if (!v.is_boolean()) return Error("config: xhttp \"xPaddingObfsMode\" isn't a boolean");
      if (v.get<bool>()) return Error("config: xhttp \"xPaddingObfsMode\" isn't supported");
    } else if (key == "uplinkChunkSize") {
      // Only the integer 0 is accepted; the text "0" is refused.
      if (!(v.is_number_integer() && v.get<std::int64_t>() == 0))
        return Error("config: xhttp \"uplinkChunkSize\" isn't supported");
    } else if (key == "extra") {
      continue;  // merged by the caller
    } else {
      bool known = false;
      for (const char* k : kServerOnly) known = known || key == k;
      for (const Fixed& f : kFixed) {
        if (key != f.key) continue;
        known = true;
        bool accepted = false;
        for (const char* a : f.accepted)
          accepted = accepted || (a && v.is_string() && v.get<std::string>() == a);
        if (!accepted)
          return Error("config: xhttp " + quote(key) + " " + v.dump() + " isn't supported");
      }
      if (key == "xmux" && !v.is_object()) return Error("config: xhttp \"xmux\" isn't an object");
      if (key == "scStreamUpServerSecs") {
        // Only the form is checked; the parsed range is dropped.
        if (auto r = range(v, key); !r) return r.error();
      }
      (void)known;  // other keys are ignored, as the reference engine ignores unknown ones
    }
  }
  return ok();
}

}  // namespace

// Both ends are included: for 100 to 1000 the remainder modulo 901 is 0 to 900, giving 100 to
// 1000. An empty or single-value range returns from without drawing random bytes.
std::int64_t XhttpRange::pick() const {
  if (to <= from) return from;
  std::uint64_t r = 0;
  RAND_bytes(reinterpret_cast<unsigned char*>(&r), sizeof r);
  return from + std::int64_t(r % std::uint64_t(to - from + 1));
}

const char* xhttp_mode_name(XhttpMode mode) {
  switch (mode) {
    case XhttpMode::auto_:
      return "auto";
    case XhttpMode::packet_up:
      return "packet-up";
    case XhttpMode::stream_up:
      return "stream-up";
    case XhttpMode::stream_one:
      return "stream-one";
  }
  return "auto";
}

// With neither key present, or both null, the result is the defaults and not an error. The older
// name is looked at only when the newer one is absent or null.
Result<XhttpSettings> parse_xhttp_settings(const json& s) {
  XhttpSettings out;
  auto it = s.find("xhttpSettings");
  if (it == s.end() || it->is_null()) it = s.find("splithttpSettings");
  if (it == s.end() || it->is_null()) return out;
  if (!it->is_object()) return Error("config: \"xhttpSettings\" isn't an object");
  if (auto r = apply(*it, out); !r) return r.error();
  // "extra" carries the same keys (as the share links write them) and wins over the outer ones.
  if (auto e = it->find("extra"); e != it->end() && !e->is_null()) {
    if (!e->is_object()) return Error("config: xhttp \"extra\" isn't an object");
    if (auto r = apply(*e, out); !r) return r.error();
  }
  return out;
}

}  // namespace kestrune::engine::transport
