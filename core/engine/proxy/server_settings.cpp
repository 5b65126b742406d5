/*
 * Turns the server part of an outbound's JSON settings into a ServerEntry and user ids into 16
 * bytes. first_vnext and first_server pick the first element of their list and share server_of for
 * the address and port; only first_vnext also fills in user. The results point into the JSON that
 * was passed in instead of copying it, so that JSON must stay alive and unchanged while they are
 * used. Bad input comes back as a "config: ..." error.
 */
#include "core/engine/proxy/server_settings.h"

#include <asio/ip/address.hpp>

#include "core/common/quote.h"
#include "core/engine/proxy/crypto.h"

namespace kestrune::engine::proxy {

namespace {

using json = nlohmann::json;

Result<ServerEntry> server_of(const json& s, const std::string& protocol) {
  if (!s.is_object()) return Error("config: " + protocol + " server isn't an object");
  ServerEntry out;
  out.entry = &s;
  auto a = s.find("address");
  if (a == s.end() || !a->is_string() || a->get<std::string>().empty())
    return Error("config: " + protocol + " server has no address");
  std::string host = a->get<std::string>();
  // Brackets around an IPv6 literal are removed, so "[::1]" parses as "::1". The size test keeps
  // host from becoming empty, which back() below relies on.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  asio::error_code ec;
  auto ip = asio::ip::make_address(host, ec);
  if (!ec) {
    out.address = Address::of_ip(ip);
  } else {
    // A fully qualified "example.com." is stored as "example.com", while a lone "." becomes empty
    // and is refused. 253 is the longest DNS name in text form.
    if (host.back() == '.') host.pop_back();
    if (host.empty() || host.size() > 253)
      return Error("config: " + quote(a->get<std::string>()) + " isn't a server address");
    out.address = Address::of_domain(host);
  }
  auto p = s.find("port");
  // The range is checked on the 64-bit value before narrowing; otherwise 65979 would pass as 443.
  // Strings and values such as 443.0 are refused too.
  if (p == s.end() || !p->is_number_integer() || p->get<std::int64_t>() < 1 ||
      p->get<std::int64_t>() > 65535)
    return Error("config: " + protocol + " server port isn't a number from 1 to 65535");
  out.port = std::uint16_t(p->get<std::int64_t>());
  return out;
}

Result<const json*> first_of(const json& settings, const char* key, const std::string& protocol) {
  if (!settings.is_object()) return Error("config: " + protocol + " settings aren't an object");
  auto it = settings.find(key);
  if (it == settings.end() || !it->is_array() || it->empty())
    return Error("config: " + protocol + " settings need a \"" + key + "\" list");
  return &(*it)[0];
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Accepts 36 characters with dashes at the four usual places, or 32 digits without dashes. Either
// way digits holds 32 characters for the loop below. On failure out may already be partly written.
bool parse_uuid_text(const std::string& s, Uuid& out) {
  std::string digits;
  if (s.size() == 36) {
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (i == 8 || i == 13 || i == 18 || i == 23) {
        if (s[i] != '-') return false;
      } else {
        digits += s[i];
      }
    }
  } else if (s.size() == 32) {
    digits = s;
  } else {
    return false;
  }
  for (std::size_t i = 0; i < 16; ++i) {
    int hi = hex(digits[2 * i]), lo = hex(digits[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    // The first digit is the high half of the byte: "4f" gives 4 << 4 | 15 = 0x4F.
    out[i] = std::uint8_t(hi << 4 | lo);
  }
  return true;
}

}  // namespace

Result<ServerEntry> first_vnext(const json& settings, const std::string& protocol) {
  auto v = first_of(settings, "vnext", protocol);
  if (!v) return v.error();
  auto s = server_of(**v, protocol);
  if (!s) return s.error();
  auto users = (*v)->find("users");
  if (users == (*v)->end() || !users->is_array() || users->empty() || !(*users)[0].is_object())
    return Error("config: " + protocol + " server needs a \"users\" list");
  s->user = &(*users)[0];
  return s;
}

Result<ServerEntry> first_server(const json& settings, const std::string& protocol) {
  auto v = first_of(settings, "servers", protocol);
  if (!v) return v.error();
  return server_of(**v, protocol);
}

Result<std::string> string_field(const json& o, const char* key, const std::string& protocol,
                                 std::string fallback) {
  auto it = o.find(key);
  // An explicit null counts as a missing member.
  if (it == o.end() || it->is_null()) return fallback;
  if (!it->is_string()) return Error("config: " + protocol + " \"" + key + "\" isn't a string");
  return it->get<std::string>();
}

Result<Uuid> parse_user_id(const std::string& id, const std::string& protocol) {
  Uuid out{};
  if (parse_uuid_text(id, out)) return out;
  // Text that failed as a UUID gets here. A mistyped one of 32 or 36 characters is too long for
  // the text form, so it is reported rather than hashed into another id.
  if (id.empty() || id.size() > 30)
    return Error("config: " + protocol + " user id isn't a UUID or a text of 1 to 30 characters");
  std::string input(16, '\0');
  input += id;
  auto digest = crypto::sha1(crypto::bytes_of(input));
  std::copy_n(digest.begin(), 16, out.begin());
  // Sets the version to 5 and the variant bits to binary 10, keeping the other hash bits: 0xAB in
  // byte 6 becomes 0x5B, and 0xC3 in byte 8 becomes 0x83.
  out[6] = std::uint8_t((out[6] & 0x0F) | 0x50);
  out[8] = std::uint8_t((out[8] & 0x3F) | 0x80);
  return out;
}

}  // namespace kestrune::engine::proxy
