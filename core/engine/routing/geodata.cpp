/*
 * Decodes and encodes routing lists in protobuf wire form. Reading is layered: for_fields walks
 * one message, for_entries applies it to the top level, and for_matching passes on just the
 * entries with the wanted code, whose fields read_domain or read_cidr then decode. Errors travel
 * back up through the callbacks' Result and end the walk. The write functions build the same
 * layout from the innermost message outwards.
 */
#include "core/engine/routing/geodata.h"

#include <type_traits>

#include "core/engine/routing/protobuf_wire.h"

namespace kestrune::engine::routing {
namespace {

using wire::Field;
using wire::Reader;
using wire::WireType;

Error malformed(std::string_view what) { return Error(std::string(what) + ": malformed list"); }

// Calls each(field) for every field of one message and stops at the first error it gives (it may
// give nothing); a message that doesn't parse is a malformed `what`.
template <typename Each>
Result<void> for_fields(std::string_view message, std::string_view what, Each each) {
  Reader r(message);
  Field f;
  // next gives false both at the end and on bad input; failed() below tells them apart. Fields
  // before the bad spot have by then been handed to each.
  while (r.next(f)) {
    // A void callback has no result to test, so the branch must be chosen at compile time.
    if constexpr (std::is_void_v<std::invoke_result_t<Each&, const Field&>>) {
      each(f);
    } else if (auto done = each(f); !done) {
      return done.error();
    }
  }
  if (r.failed()) return malformed(what);
  return ok();
}

// The code (field 1) of an entry, without decoding the rest.
Result<std::string_view> entry_code(std::string_view entry) {
  std::string_view code;
  auto read = for_fields(entry, "entry", [&](const Field& f) {
    // The walk goes on past the code, so broken framing among the entry's own fields is an error
    // even for a list that wasn't asked for; nested messages stay unopened. A repeated code field
    // overrides the earlier one, and a missing one leaves the code empty.
    if (f.number == 1 && f.type == WireType::length) code = f.bytes;
  });
  if (!read) return read.error();
  return code;
}

// Only a is folded, so upper_b must come in upper case: category-ads matches CATEGORY-ADS, but
// with the arguments swapped it would not.
bool same_code(std::string_view a, std::string_view upper_b) {
  if (a.size() != upper_b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != upper_b[i]) return false;
  }
  return true;
}

// Calls each(code, entry) for every top-level entry (field 1) of a list file.
template <typename Each>
Result<void> for_entries(std::string_view file, Each each) {
  return for_fields(file, "list", [&](const Field& f) -> Result<void> {
    if (f.number != 1 || f.type != WireType::length) return ok();
    auto c = entry_code(f.bytes);
    if (!c) return c.error();
    return each(*c, f.bytes);
  });
}

// Calls each(entry) for every top-level entry (field 1) whose code matches.
template <typename Each>
Result<bool> for_matching(std::string_view file, std::string_view code, Each each) {
  const std::string want = upper_code(code);
  bool found = false;
  auto read = for_entries(file, [&](std::string_view c, std::string_view entry) -> Result<void> {
    if (!same_code(c, want)) return ok();
    // Set on the code alone, so a list without domains or blocks still counts as found.
    found = true;
    return each(entry);
  });
  if (!read) return read.error();
  return found;
}

Result<GeoDomain> read_domain(std::string_view data) {
  GeoDomain d;
  auto read = for_fields(data, "domain", [&](const Field& f) -> Result<void> {
    if (f.number == 1 && f.type == WireType::varint) {
      // Checked before the cast, so kind can only be one of the four DomainKind values. Without
      // this field it stays substring, number 0.
      if (f.varint > 3) return Error("domain type " + std::to_string(f.varint) + " is unknown");
      d.kind = static_cast<DomainKind>(f.varint);
    } else if (f.number == 2 && f.type == WireType::length) {
      d.value = std::string(f.bytes);
    } else if (f.number == 3 && f.type == WireType::length) {
      std::string key;
      bool set = true;  // an attribute without a value counts as set
      auto attribute = for_fields(f.bytes, "attribute", [&](const Field& af) {
        if (af.number == 1 && af.type == WireType::length) key = std::string(af.bytes);
        if (af.number == 2 && af.type == WireType::varint) set = af.varint != 0;
      });
      if (!attribute) return attribute.error();
      // An int_value (field 3) isn't looked at, so such an attribute counts as set; a bool_value
      // of 0 drops it.
      if (set && !key.empty()) d.attributes.push_back(std::move(key));
    }
    return ok();
  });
  if (!read) return read.error();
  return d;
}

Result<GeoCidr> read_cidr(std::string_view data) {
  GeoCidr c;
  auto read = for_fields(data, "cidr", [&](const Field& f) -> Result<void> {
    if (f.number == 1 && f.type == WireType::length) c.ip = std::string(f.bytes);
    if (f.number == 2 && f.type == WireType::varint) {
      // Tested on the full varint, because the cast narrows it: with a 32-bit unsigned, 4294967304
      // would become 8 and pass.
      if (f.varint > 128) return malformed("prefix");
      c.prefix = static_cast<unsigned>(f.varint);
    }
    return ok();
  });
  if (!read) return read.error();
  // Fields may come in any order, so address and prefix are compared only after the walk: 4 bytes
  // allow up to 32, 16 bytes up to 128.
  if (c.ip.size() != 4 && c.ip.size() != 16) return malformed("cidr address");
  if (c.prefix > c.ip.size() * 8) return malformed("prefix");
  return c;
}

}  // namespace

std::string upper_code(std::string_view code) {
  std::string out(code);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

Result<std::optional<GeoSite>> read_geosite(std::string_view file, std::string_view code) {
  GeoSite site{upper_code(code), {}};
  auto found = for_matching(file, code, [&](std::string_view entry) {
    // Runs once per matching entry and appends to the same site, which is how entries sharing a
    // code are merged.
    return for_fields(entry, "site", [&](const Field& f) -> Result<void> {
      if (f.number != 2 || f.type != WireType::length) return ok();
      auto d = read_domain(f.bytes);
      if (!d) return d.error();
      site.domains.push_back(std::move(*d));
      return ok();
    });
  });
  if (!found) return found.error();
  if (!*found) return std::optional<GeoSite>{};
  return std::optional<GeoSite>(std::move(site));
}

Result<std::optional<GeoIp>> read_geoip(std::string_view file, std::string_view code) {
  GeoIp ip{upper_code(code), {}, false};
  auto found = for_matching(file, code, [&](std::string_view entry) {
    return for_fields(entry, "geoip", [&](const Field& f) -> Result<void> {
      if (f.number == 2 && f.type == WireType::length) {
        auto c = read_cidr(f.bytes);
        if (!c) return c.error();
        ip.cidrs.push_back(std::move(*c));
      } else if (f.number == 3 && f.type == WireType::varint) {
        // Merged entries share one flag: the last field seen decides, and an entry without it
        // changes nothing.
        ip.reverse_match = f.varint != 0;
      }
      return ok();
    });
  });
  if (!found) return found.error();
  if (!*found) return std::optional<GeoIp>{};
  return std::optional<GeoIp>(std::move(ip));
}

Result<std::vector<std::string>> read_codes(std::string_view file) {
  std::vector<std::string> codes;
  auto read = for_entries(file, [&](std::string_view code, std::string_view) -> Result<void> {
    codes.emplace_back(code);
    return ok();
  });
  if (!read) return read.error();
  return codes;
}

std::string write_geosite(const GeoSite& site) {
  std::string entry;
  wire::put_bytes(entry, 1, site.code);
  for (const auto& d : site.domains) {
    std::string dom;
    // Number 0 is left out because read_domain starts from substring anyway.
    if (d.kind != DomainKind::substring) wire::put_uint(dom, 1, static_cast<std::uint8_t>(d.kind));
    wire::put_bytes(dom, 2, d.value);
    for (const auto& a : d.attributes) {
      std::string attr;
      wire::put_bytes(attr, 1, a);
      wire::put_uint(attr, 2, 1);
      wire::put_bytes(dom, 3, attr);
    }
    wire::put_bytes(entry, 2, dom);
  }
  std::string out;
  wire::put_bytes(out, 1, entry);
  return out;
}

std::string write_geoip(const GeoIp& ip) {
  std::string entry;
  wire::put_bytes(entry, 1, ip.code);
  for (const auto& c : ip.cidrs) {
    std::string cidr;
    wire::put_bytes(cidr, 1, c.ip);
    wire::put_uint(cidr, 2, c.prefix);
    wire::put_bytes(entry, 2, cidr);
  }
  // Left out when false, the value read_geoip starts from.
  if (ip.reverse_match) wire::put_uint(entry, 3, 1);
  std::string out;
  wire::put_bytes(out, 1, entry);
  return out;
}

}  // namespace kestrune::engine::routing
